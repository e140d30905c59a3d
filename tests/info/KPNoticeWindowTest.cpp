/*
 * Runs a notice end to end against a local HTTP fixture server. KPNotifications fetches a
 * seven-field notice text and its PNG picture and hands them to KPNoticeAlertPresenter. The
 * resulting MBAlertView is then inspected in a real phone window on a Qt run loop. Each table row
 * changes only the first button's address, so the layout, picture and shown-flag checks run three
 * times while the opened addresses show which schemes reach the URL opener.
 */
#include <gtest/gtest.h>

#include "foundation/UserDefaults.h"
#include "info/KPNotifications.h"
#include "info/screens/KPNoticeAlertPresenter.h"
#include "platform/media/Image.h"
#include "platform/net/URLLoader.h"
#include "platform/qt/QtRunLoop.h"
#include "testing/platform/device/FakeURLOpener.h"
#include "tests/support/FixtureHttpServer.h"
#include "tests/support/QtWait.h"
#include "tests/support/TemporaryFolder.h"
#include "uikit/MBAlertView.h"
#include "uikit/Window.h"

namespace orbisend {
namespace {

// Encodes a solid image of the given size as PNG bytes; every RGBA byte is 200, so a 120 by 60
// picture holds 28,800 bytes before encoding.
std::string png(int width, int height)
{
    Image image;
    image.width = width;
    image.height = height;
    image.rgba.assign(static_cast<std::size_t>(width) * height * 4, 200);
    const Data bytes = encodePNG(image);
    return std::string(bytes.begin(), bytes.end());
}

// A notice from a content server on 127.0.0.1 shows in the window's queued alert with its
// picture, is marked as shown, and its buttons open web addresses only.
TEST(KPNoticeWindowTest, ANoticeFromTheContentServerShowsWithItsPicture)
{
    struct Case {
        const char* identifier;
        std::string firstAddress;
        std::vector<std::string> opened;
    };
    QtRunLoop loop;
    ScopedMainRunLoop installed(loop);
    ui::Window window(ui::Idiom::Phone);
    window.makeKeyAndVisible();
    FixtureHttpServer server;
    server.setBody("/picture.png", png(120, 60));
    TemporaryFolder folder;
    NotificationCenter center;
    UserDefaults defaults(folder.path() / "defaults.plist", center);
    FakeURLOpener opener;
    KPNotifications poller({URLLoader::sharedLoader(), opener, &defaults, center, loop}, server.url(),
        std::make_shared<KPNoticeAlertPresenter>());
    const Case cases[] = {
        {"notice-web", server.url("/news"), {server.url("/news")}},
        {"notice-file", "file:///etc/passwd", {}},
        {"notice-program", "x-scheme-handler://run", {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.identifier);
        opener.opened.clear();
        // Each row serves its notice at its own path and carries its own identifier, so no row is
        // skipped as already shown by an earlier one.
        const std::string path = "/" + std::string(row.identifier) + ".txt";
        server.setBody(path,
            "Fresh albums;" + server.url("/picture.png") + ";Go;" + row.firstAddress + ";Later;none;" + row.identifier);
        // Fetches the notice directly instead of waiting for a reachability-triggered poll.
        poller.createUrlConnectionFromURL(server.url(path));
        ASSERT_TRUE(waitUntil([] { return ui::MBAlertView::currentAlert() != nullptr; }));
        ui::MBAlertView* alert = ui::MBAlertView::currentAlert();
        EXPECT_EQ(alert->body(), "Fresh albums");
        ASSERT_FALSE(alert->imageView()->image().isNull());
        EXPECT_FALSE(alert->imageView()->isHidden());
        EXPECT_GT(alert->imageView()->frame().height, 0);
        EXPECT_LT(alert->imageView()->frame().maxY(), alert->bodyLabel()->frame().y) << "the picture above the body";
        EXPECT_TRUE(defaults.boolForKey(row.identifier)) << "marked once shown";
        ASSERT_EQ(alert->buttons().size(), 2u);
        ui::Window::tapView(*alert->buttonWithText("Go"));
        ASSERT_TRUE(waitUntil([] { return ui::MBAlertView::currentAlert() == nullptr; }));
        EXPECT_EQ(opener.opened, row.opened);
    }
    // The alert queue is shared across tests, and this test has no fixture teardown, so it is
    // emptied here.
    ui::MBAlertView::clearQueue();
}

} // namespace
} // namespace orbisend
