#pragma once

#include <memory>
#include <string>
#include <vector>

#include "contacts/ContactItem.h"
#include "foundation/RunLoop.h"
#include "uikit/AlertView.h"
#include "uikit/TableView.h"

namespace orbisend {

// Hears the value chooser's answer: the chosen row and its text, "-1" for "Cancel" (no item),
// "-2" for "Uncheck" (no context). context is the table the chooser was opened from.
class AlertTableViewDelegate {
public:
    virtual ~AlertTableViewDelegate() = default;
    virtual void didSelectRowAtIndex(int row, int section, ui::TableView* withContext, const std::string& text,
        const std::shared_ptr<ContactItem>& andItem, int openedRow)
        = 0;
};

// The value chooser: an alert with a table of one person's values (phone numbers or e-mail
// addresses), "Cancel" and, when several people may be checked, "Uncheck". The chosen row is kept
// in the item's "rowSelected" and shows a check mark when the chooser opens again. The window
// owns it while it shows; the caller must outlive it.
class AlertTableView final : public ui::AlertView,
                             public ui::AlertViewDelegate,
                             public ui::TableViewDataSource,
                             public ui::TableViewDelegate {
public:
    AlertTableView(const std::string& title, AlertTableViewDelegate* caller, ui::TableView* context,
        std::vector<std::string> data, std::shared_ptr<ContactItem> itemValue, int sectionSelected, int selectedRow,
        bool isModal);
    ~AlertTableView() override;

    // Shows the alert hidden, then lets it appear after a second.
    void show();
    ui::TableView* tableView() const { return m_tableView; }
    const std::vector<std::string>& data() const { return m_data; }
    bool isModal() const { return m_isModal; }

    // "Cancel" and "Uncheck"; "Cancelar" and "Desmarcar" when the first preferred language is Spanish.
    static std::string cancelTitle();
    static std::string uncheckTitle();
    static constexpr double appearDelay = 1.0;

    void clickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex) override;
    int numberOfRowsInSection(ui::TableView&, int) override { return static_cast<int>(m_data.size()); }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) override;
    void layoutSubviews() override;

private:
    static std::string messageFor(std::size_t values);
    void answer(int row, ui::TableView* context, const std::string& text, std::shared_ptr<ContactItem> item);

    AlertTableViewDelegate* m_caller;
    ui::TableView* m_context;
    std::vector<std::string> m_data;
    std::shared_ptr<ContactItem> m_itemValue;
    int m_sectionSelected;
    int m_selectedRow;
    bool m_isModal;
    double m_tableHeight;
    ui::TableView* m_tableView;
    ui::ImageView* m_top;
    ui::ImageView* m_bottom;
    Timer m_appearTimer;
};

} // namespace orbisend
