/*
 * Drives the load-more control from table events that the client forwards. Scrolling moves it
 * between Idle and Pulled by how far the table is pulled past its end. A release from Pulled
 * enters Loading, reserves a bottom inset and calls the client, and tableViewReloadFinished
 * returns it to Idle. The table handlers do nothing once the table is gone, which they check
 * through a weak pointer to its lifetime.
 */
#include "uikit/MNMBottomPullToRefreshManager.h"

#include "foundation/Localization.h"

namespace orbisend::ui {

MNMBottomPullToRefreshManager::MNMBottomPullToRefreshManager(
    double height, TableView* table, MNMBottomPullToRefreshManagerClient* client)
    : m_height(height)
    , m_table(table)
    , m_client(client)
    , m_tableAlive(table != nullptr ? table->lifetime() : std::weak_ptr<int>())
{
    m_view = new View({0, 0, table != nullptr ? table->frame().width : 320, height});
    m_view->setAutoresizingMask(FlexibleWidth);
    m_label = new Label({0, 0, m_view->frame().width, height});
    m_label->setAutoresizingMask(FlexibleWidth);
    m_label->setTextAlignment(TextAlignment::Center);
    m_label->setFont(Font::boldSystemFontOfSize(14));
    m_label->setTextColor(Color::white(0.45));
    m_spinner = new ActivityIndicatorView(ActivityIndicatorStyle::Gray);
    m_spinner->applyFrame({20, (height - 20) / 2, 20, 20});
    m_view->addSubview(m_label);
    m_view->addSubview(m_spinner);
    if (table != nullptr)
        table->addSubview(m_view);
    setState(State::Idle);
    relocatePullToRefreshView();
}

MNMBottomPullToRefreshManager::~MNMBottomPullToRefreshManager()
{
    if (!m_tableAlive.expired())
        m_view->removeFromSuperview();
}

double MNMBottomPullToRefreshManager::pulledDistance() const
{
    // Reads the table unchecked; its callers test m_tableAlive first.
    const double end = std::max(m_table->contentSize().height, m_table->frame().height);
    // Example: content 1000 high in a 400-high table scrolled to 660 gives 660 + 400 − 1000 = 60,
    // which reaches a 60-high control; a table shorter than its frame counts from the frame's
    // bottom.
    return m_table->contentOffset().y + m_table->frame().height - end;
}

void MNMBottomPullToRefreshManager::setState(State state)
{
    m_state = state;
    switch (state) {
    case State::Idle:
        m_label->setText(localized("Pull to get more..."));
        m_spinner->stopAnimating();
        break;
    case State::Pulled:
        m_label->setText(localized("Release now!"));
        break;
    case State::Loading:
        m_label->setText(localized("Loading..."));
        m_spinner->startAnimating();
        break;
    }
}

void MNMBottomPullToRefreshManager::tableViewScrolled()
{
    // Scrolling is ignored while loading, so the label keeps "Loading..." until
    // tableViewReloadFinished.
    if (!m_visible || m_state == State::Loading || m_tableAlive.expired())
        return;
    setState(pulledDistance() >= m_height ? State::Pulled : State::Idle);
}

void MNMBottomPullToRefreshManager::tableViewReleased()
{
    if (!m_visible || m_state != State::Pulled || m_tableAlive.expired())
        return;
    setState(State::Loading);
    // Keep the control in sight while the client loads.
    EdgeInsets inset = m_table->contentInset();
    inset.bottom = m_height;
    m_table->setContentInset(inset);
    if (m_client != nullptr)
        m_client->bottomPullToRefreshTriggered(*this);
}

void MNMBottomPullToRefreshManager::tableViewWheeledPastEnd()
{
    if (!m_visible || m_state == State::Loading || m_tableAlive.expired())
        return;
    // Forcing Pulled lets the check in tableViewReleased pass.
    setState(State::Pulled);
    tableViewReleased();
}

void MNMBottomPullToRefreshManager::relocatePullToRefreshView()
{
    if (m_tableAlive.expired())
        return;
    const double y = std::max(m_table->contentSize().height, m_table->frame().height);
    m_view->applyFrame({0, y, m_table->frame().width, m_height});
}

void MNMBottomPullToRefreshManager::tableViewReloadFinished()
{
    if (m_tableAlive.expired())
        return;
    EdgeInsets inset = m_table->contentInset();
    inset.bottom = 0;
    m_table->setContentInset(inset);
    setState(State::Idle);
    // The content size changes with a reload, so the control moves to the new end.
    relocatePullToRefreshView();
}

void MNMBottomPullToRefreshManager::setPullToRefreshViewVisible(bool visible)
{
    m_visible = visible;
    m_view->setHidden(!visible);
}

} // namespace orbisend::ui
