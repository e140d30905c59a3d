/*
 * Shows alert panels one at a time from a process-wide FIFO. addToDisplayQueue appends an alert,
 * and showNext moves the front one into the current slot and presents it. present builds the
 * buttons, assigns Escape and Return, sizes the panel from the picture, body text and button
 * count, and adds a dimming backdrop and the panel to the main window. A button tap or dismiss
 * closes the alert and schedules showNext for a later run-loop turn. Destruction drops the alert
 * from the queue and the current slot.
 */
#include "uikit/MBAlertView.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <deque>

#include "foundation/RunLoop.h"
#include "uikit/GestureRecognizer.h"
#include "uikit/Window.h"

namespace orbisend::ui {

namespace {

// The panel is 280 wide, so with 15-point margins the picture, text and buttons are 250 wide.
constexpr double panelWidth = 280;
constexpr double margin = 15;
constexpr double buttonHeight = 40;
constexpr double tallestPicture = 160;

// Function-local statics give all alerts one queue and one current slot, created on first use.
std::deque<MBAlertView*>& waiting()
{
    static std::deque<MBAlertView*> queue;
    return queue;
}

MBAlertView*& current()
{
    static MBAlertView* alert = nullptr;
    return alert;
}

} // namespace

// Unknown types fall back to white like the default type, whose titles present draws in black.
Color MBAlertView::colorForItemType(int type)
{
    switch (type) {
    case MBAlertViewItemTypeDestructive:
        return Color::rgb(0.85, 0.1, 0.1);
    case MBAlertViewItemTypePositive:
        return Color::rgb(0.196, 0.608, 1.0);
    default:
        return Color::whiteColor();
    }
}

// Returns a raw pointer. In this file the alert is deleted only by clearQueue or by dismissing it
// before it is shown.
MBAlertView* MBAlertView::alertWithBody(const std::string& body, const std::string& cancelTitle, Block cancelBlock)
{
    return new MBAlertView(body, cancelTitle, std::move(cancelBlock));
}

MBAlertView::MBAlertView(const std::string& body, const std::string& cancelTitle, Block cancelBlock)
    : View({0, 0, panelWidth, 100})
    , m_body(body)
{
    m_bodyLabel = new Label;
    m_bodyLabel->setText(body);
    m_bodyLabel->setFont(Font::boldSystemFontOfSize(17));
    m_bodyLabel->setTextColor(Color::whiteColor());
    m_bodyLabel->setTextAlignment(TextAlignment::Center);
    // Zero lines with word wrap lets the body grow to any height. layoutSubviews sets its frame
    // from the measured text.
    m_bodyLabel->setNumberOfLines(0);
    m_bodyLabel->setLineBreakMode(LineBreakMode::WordWrap);
    addSubview(m_bodyLabel);
    m_imageView = new ImageView;
    m_imageView->setContentMode(ContentMode::ScaleAspectFit);
    addSubview(m_imageView);
    // Only a non-empty cancel title adds the cancel item, which is then kept last.
    if (!cancelTitle.empty()) {
        m_items.push_back({cancelTitle, MBAlertViewItemTypeDefault, std::move(cancelBlock)});
        m_cancelItems = 1;
    }
}

MBAlertView::~MBAlertView()
{
    // Clears every shared reference to this alert so neither static holds a dangling pointer.
    std::erase(waiting(), this);
    if (current() == this)
        current() = nullptr;
    if (View* backdrop = m_backdrop.get())
        backdrop->removeFromSuperview();
}

void MBAlertView::addButtonWithText(const std::string& text, int type, Block block)
{
    // Added buttons go before the cancel button.
    m_items.insert(m_items.end() - static_cast<std::ptrdiff_t>(m_cancelItems), Item {text, type, std::move(block)});
}

std::vector<Button*> MBAlertView::buttons() const
{
    std::vector<Button*> list;
    for (const Item& item : m_items)
        if (item.button != nullptr)
            list.push_back(item.button);
    return list;
}

// Returns the first item with matching text. Its button is null until the alert has been
// presented.
Button* MBAlertView::buttonWithText(const std::string& text) const
{
    for (const Item& item : m_items)
        if (item.text == text)
            return item.button;
    return nullptr;
}

MBAlertView* MBAlertView::currentAlert() { return current(); }

std::size_t MBAlertView::queuedCount() { return waiting().size(); }

void MBAlertView::clearQueue()
{
    // Each alert is popped before it is deleted, and the current slot is cleared before its alert
    // is deleted, so destructors find nothing left to erase.
    while (!waiting().empty()) {
        MBAlertView* alert = waiting().front();
        waiting().pop_front();
        delete alert;
    }
    if (MBAlertView* alert = current()) {
        current() = nullptr;
        delete alert;
    }
}

void MBAlertView::addToDisplayQueue()
{
    // An alert already showing or waiting is not queued twice.
    if (current() == this || std::find(waiting().begin(), waiting().end(), this) != waiting().end())
        return;
    waiting().push_back(this);
    // Shown from the loop, so alerts queued in one turn keep their order whatever else happens.
    if (RunLoop::hasMain())
        RunLoop::main().post([] { showNext(); });
    else
        showNext();
}

void MBAlertView::showNext()
{
    // Does nothing while an alert is on screen, when the queue is empty, or without a main window.
    // The alert then waits for a later showNext from close or another enqueue.
    if (current() != nullptr || waiting().empty() || Window::mainWindow() == nullptr)
        return;
    MBAlertView* next = waiting().front();
    waiting().pop_front();
    current() = next;
    next->present();
}

void MBAlertView::setLastButtonAnswersEscape()
{
    // Points Escape at the last added button. present uses it only when there is no cancel button.
    const std::size_t added = m_items.size() - m_cancelItems;
    if (added > 0)
        m_escapeItem = added - 1;
}

void MBAlertView::present()
{
    Window* window = Window::mainWindow();
    // Buttons exist only once presented. Each captures its index so a tap maps back to its item.
    for (std::size_t index = 0; index < m_items.size(); ++index) {
        Item& item = m_items[index];
        auto* button = new Button(ButtonType::Custom);
        button->setTitle(item.text);
        const Color fill = colorForItemType(item.type);
        button->setBackgroundColor(fill);
        button->setCornerRadius(6);
        button->setTitleColor(item.type == MBAlertViewItemTypeDefault ? Color::blackColor() : Color::whiteColor());
        button->titleLabel()->setFont(Font::boldSystemFontOfSize(16));
        button->addTarget(TouchUpInside, [this, index](Control&) { itemTapped(index); });
        addSubview(button);
        item.button = button;
    }
    // Escape is the cancel button; Return the first positive button, else the first added one,
    // else the cancel button.
    const std::size_t added = m_items.size() - m_cancelItems;
    if (m_cancelItems > 0)
        m_items.back().button->addKeyEquivalent(KeyEquivalent::Escape);
    else if (m_escapeItem && *m_escapeItem < m_items.size())
        m_items[*m_escapeItem].button->addKeyEquivalent(KeyEquivalent::Escape);
    // Picks the Return button. [Delete, Save (positive), Cancel] gives Save. [A, B, Cancel] gives
    // A. [Cancel] alone gives Cancel.
    Item* preferred = nullptr;
    for (std::size_t index = 0; index < added && preferred == nullptr; ++index)
        if (m_items[index].type == MBAlertViewItemTypePositive)
            preferred = &m_items[index];
    if (preferred == nullptr && !m_items.empty())
        preferred = added > 0 ? &m_items.front() : &m_items.back();
    if (preferred != nullptr)
        preferred->button->addKeyEquivalent(KeyEquivalent::Return);
    // With no picture, 40 points of text and two buttons, the height is 15 + 40 + 15 + 2 × 48 + 15
    // = 181.
    const double textHeight = sizeWithFont(m_body, m_bodyLabel->font(), {panelWidth - 2 * margin, 1000}).height;
    const double picture = pictureHeight(panelWidth - 2 * margin);
    const double height = margin + (picture > 0 ? picture + margin : 0) + textHeight + margin
        + static_cast<double>(m_items.size()) * (buttonHeight + 8) + margin;
    const Rect area = window->applicationFrame();
    // The backdrop covers the whole window, and its tap recogniser does nothing, so taps behind
    // the panel are swallowed.
    auto* backdrop = new View({{0, 0}, window->frame().size()});
    backdrop->setBackgroundColor(Color::blackColor().withAlpha(0.5));
    backdrop->setAutoresizingMask(FlexibleSize);
    backdrop->addGestureRecognizer(std::make_unique<TapGestureRecognizer>([](GestureRecognizer&) {}));
    // An alert without a cancel button leaves Escape unanswered rather than to the screen behind.
    backdrop->setHoldsKeysFromBehind(true);
    window->addSubview(backdrop);
    m_backdrop = backdrop;
    // Centred in the application frame. FlexibleMargins keeps it centred as the window resizes.
    applyFrame({area.midX() - panelWidth / 2, area.midY() - height / 2, panelWidth, height});
    setAutoresizingMask(FlexibleMargins);
    window->addSubview(this);
    m_onScreen = true;
}

double MBAlertView::pictureHeight(double width) const
{
    // Fits the picture to the width without enlarging it, capped at 160. A 500×400 image at width
    // 250 scales to 200 and is capped at 160, while a 100×50 image stays 50.
    const Size size = m_imageView->image().isNull() ? Size {} : m_imageView->image().size();
    if (size.width <= 0 || size.height <= 0)
        return 0;
    return std::min(tallestPicture, size.height * std::min(1.0, width / size.width));
}

// Stacks picture, body and buttons with the same margins and 8-point button gaps that present used
// for the height. Items without buttons are skipped before presentation.
void MBAlertView::layoutSubviews()
{
    const double textWidth = frame().width - 2 * margin;
    const double textHeight = sizeWithFont(m_body, m_bodyLabel->font(), {textWidth, 1000}).height;
    const double picture = pictureHeight(textWidth);
    m_imageView->setHidden(picture <= 0);
    m_imageView->applyFrame({margin, margin, textWidth, picture});
    const double bodyTop = picture > 0 ? margin + picture + margin : margin;
    m_bodyLabel->applyFrame({margin, bodyTop, textWidth, textHeight});
    double y = bodyTop + textHeight + margin;
    for (const Item& item : m_items) {
        if (item.button == nullptr)
            continue;
        item.button->applyFrame({margin, y, textWidth, buttonHeight});
        y += buttonHeight + 8;
    }
}

void MBAlertView::draw(QPainter& painter, const Rect& rect)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(rect.x, rect.y, rect.width, rect.height), 12, 12);
    painter.fillPath(path, QColor(20, 20, 20, 235));
    painter.strokePath(path, QPen(QColor(255, 255, 255, 60), 1));
}

void MBAlertView::itemTapped(std::size_t index)
{
    // A second tap while closing must not run the action again.
    if (m_closing || !m_onScreen)
        return;
    m_closing = true;
    // The action is copied and runs only after close, so an alert it queues lines up behind the
    // ones already waiting.
    Block block = m_items[index].block;
    close();
    if (block)
        block();
}

void MBAlertView::dismiss()
{
    if (m_closing)
        return;
    m_closing = true;
    // An alert that was never shown is taken out of the queue and deleted on a later turn if it
    // still exists then. Without a main run loop it is only taken out of the queue.
    if (!m_onScreen) {
        std::erase(waiting(), this);
        if (RunLoop::hasMain())
            RunLoop::main().post([this, alive = lifetime()] {
                if (!alive.expired())
                    delete this;
            });
        return;
    }
    close();
}

void MBAlertView::close()
{
    // Marks the alert off screen first so itemTapped ignores further taps. The alert object is not
    // deleted here.
    m_onScreen = false;
    if (View* backdrop = m_backdrop.get())
        backdrop->removeFromSuperview();
    m_backdrop = {};
    if (current() == this)
        current() = nullptr;
    removeFromSuperview();
    // The next one appears once this turn is over, so an action that queues an alert of its own
    // lines it up behind those already waiting.
    if (RunLoop::hasMain())
        RunLoop::main().post([] { showNext(); });
    else
        showNext();
}

} // namespace orbisend::ui
