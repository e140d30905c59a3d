/*
 * Checks that KPNoticeAlertPresenter turns a NoticeAlert into the queued MBAlertView. The body
 * fills the body label, and each button takes the background colour MBAlertView gives its kind. A
 * tap runs that button's action once and dismisses the alert. The fixture's destructor empties the
 * alert queue so an alert left by one test cannot appear in the next.
 */
#include <gtest/gtest.h>

#include "info/screens/KPNoticeAlertPresenter.h"
#include "tests/uikit/UIKitFixture.h"
#include "uikit/MBAlertView.h"

namespace orbisend {
namespace {

class KPNoticeAlertPresenterTest : public ui::UIKitTest {
protected:
    ~KPNoticeAlertPresenterTest() override { ui::MBAlertView::clearQueue(); }
};

TEST_F(KPNoticeAlertPresenterTest, ANoticeBecomesAQueuedAlertWithItsTwoLinkButtons)
{
    std::vector<std::string> tapped;
    NoticeAlert notice;
    notice.body = "New albums";
    notice.buttons.push_back({"Open", 1, [&] { tapped.push_back("open"); }});
    notice.buttons.push_back({"Later", 2, [&] { tapped.push_back("later"); }});
    KPNoticeAlertPresenter().presentNotice(std::move(notice));
    // settle() lets the presenter's queued alert appear before currentAlert() is read.
    settle();

    ui::MBAlertView* alert = ui::MBAlertView::currentAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->bodyLabel()->text(), "New albums");
    ASSERT_EQ(alert->buttons().size(), 2u) << "no cancel button";
    EXPECT_EQ(alert->buttons()[0]->backgroundColor(), ui::MBAlertView::colorForItemType(1));
    EXPECT_EQ(alert->buttons()[1]->backgroundColor(), ui::MBAlertView::colorForItemType(2));

    ui::Window::tapView(*alert->buttonWithText("Open"));
    settle();
    EXPECT_EQ(tapped, std::vector<std::string> {"open"});
    EXPECT_EQ(ui::MBAlertView::currentAlert(), nullptr);
}

} // namespace
} // namespace orbisend
