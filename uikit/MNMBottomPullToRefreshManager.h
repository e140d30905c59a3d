#pragma once

#include "uikit/ActivityIndicatorView.h"
#include "uikit/Label.h"
#include "uikit/TableView.h"

namespace orbisend::ui {

class MNMBottomPullToRefreshManager;

// The screen that asks for more rows when the user pulls past the table's end.
class MNMBottomPullToRefreshManagerClient {
public:
    virtual ~MNMBottomPullToRefreshManagerClient() = default;
    virtual void bottomPullToRefreshTriggered(MNMBottomPullToRefreshManager& manager) = 0;
};

// The pull-to-load-more control under a table's last row. The client forwards the table's
// scrolling (tableViewScrolled), the end of a drag (tableViewReleased), the wheel turned past
// the end (tableViewWheeledPastEnd), layouts
// (relocatePullToRefreshView) and the end of loading (tableViewReloadFinished). It reads
// "Pull to get more...", then "Release now!" once pulled past its height, then "Loading..."
// after release, when it asks the client for more.
class MNMBottomPullToRefreshManager {
public:
    enum class State { Idle, Pulled, Loading };

    MNMBottomPullToRefreshManager(double height, TableView* table, MNMBottomPullToRefreshManagerClient* client);
    ~MNMBottomPullToRefreshManager();
    MNMBottomPullToRefreshManager(const MNMBottomPullToRefreshManager&) = delete;
    MNMBottomPullToRefreshManager& operator=(const MNMBottomPullToRefreshManager&) = delete;

    void tableViewScrolled();
    void tableViewReleased();
    // The wheel turned past the table's end: asks for more at once, as a pull and release would.
    void tableViewWheeledPastEnd();
    void relocatePullToRefreshView();
    void tableViewReloadFinished();
    void setPullToRefreshViewVisible(bool visible);

    State state() const { return m_state; }
    std::string text() const { return m_label->text(); }
    View* pullToRefreshView() const { return m_view; }
    bool isVisible() const { return m_visible; }

private:
    void setState(State state);
    double pulledDistance() const;
    double m_height;
    TableView* m_table;
    MNMBottomPullToRefreshManagerClient* m_client;
    View* m_view;
    Label* m_label;
    ActivityIndicatorView* m_spinner;
    std::weak_ptr<int> m_tableAlive;
    State m_state = State::Idle;
    bool m_visible = true;
};

} // namespace orbisend::ui
