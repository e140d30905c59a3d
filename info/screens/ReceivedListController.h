#pragma once

#include <filesystem>
#include <vector>

#include "transfer/ReceivedHistory.h"
#include "uikit/TableView.h"
#include "uikit/ViewController.h"

namespace orbisend {

// The "Received" list from the information screen: one section per transfer, newest first
// (when, from whom), one row per item (its name, and where it went). Read when it opens.
class ReceivedListController final : public ui::ViewController,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate {
public:
    explicit ReceivedListController(std::filesystem::path historyFile);
    ~ReceivedListController() override;

    void viewDidLoad() override;
    ui::TableView* tableView() const { return m_tableView; }

    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
    std::string titleForHeaderInSection(ui::TableView&, int section) override;

private:
    std::filesystem::path m_historyFile;
    std::vector<ReceivedHistory::Entry> m_entries;
    ui::TableView* m_tableView = nullptr;
};

} // namespace orbisend
