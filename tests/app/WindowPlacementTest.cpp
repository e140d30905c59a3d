#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "AppFixture.h"
#include "app/screens/WindowPlacement.h"

namespace orbisend {
namespace {

// Where a home's window comes back: its last place and size, unless that place is gone, the file
// is damaged, the window turned since, or its size was asked for.
TEST(WindowPlacementTest, ComesBackWhereItWasLeftUnlessThatCannotBe)
{
    AppFixture app;
    ui::Window& window = app.window();
    const std::filesystem::path file = Paths::library() / "window.plist";
    const ui::Rect fitted = window.desktopFrame();

    struct Case {
        const char* name;
        std::string contents;
        bool keepSize;
        bool restored;
        ui::Rect expected;
    };
    auto place = [](double x, double y, double width, double height, bool landscape = false) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>x</key><real>"
            + std::to_string(x) + "</real><key>y</key><real>" + std::to_string(y) + "</real><key>width</key><real>"
            + std::to_string(width) + "</real><key>height</key><real>" + std::to_string(height)
            + "</real><key>landscape</key>" + (landscape ? "<true/>" : "<false/>") + "</dict></plist>";
    };
    const Case cases[] = {
        {"where it was, larger", place(40, 30, 480, 720), false, true, {40, 30, 480, 720}},
        {"its size asked for", place(40, 30, 480, 720), true, true, {40, 30, fitted.width, fitted.height}},
        {"wider than the screen's shape", place(40, 30, 900, 720), false, true, {40, 30, 900, 720}},
        {"turned since", place(40, 30, 720, 480, true), false, true, {40, 30, fitted.width, fitted.height}},
        {"on a screen that is gone", place(5000, 4000, 320, 480), false, false, {}},
        {"damaged", "<plist><dict><key>x</key>", false, false, {}},
        {"none", "", false, false, {}},
    };
    for (const Case& row : cases) {
        window.setDesktopFrame({0, 0, fitted.width, fitted.height});
        std::filesystem::remove(file);
        if (!row.contents.empty())
            std::ofstream(file) << row.contents;
        EXPECT_EQ(WindowPlacement(file).restore(window, row.keepSize), row.restored) << row.name;
        if (row.restored)
            EXPECT_EQ(window.desktopFrame(), row.expected) << row.name;
        else
            EXPECT_EQ(window.desktopFrame().size(), fitted.size()) << row.name;
    }

    // What is saved comes back.
    window.setDesktopFrame({60, 70, 400, 600});
    WindowPlacement(file).save(window);
    window.setDesktopFrame({0, 0, fitted.width, fitted.height});
    EXPECT_TRUE(WindowPlacement(file).restore(window, false));
    EXPECT_EQ(window.desktopFrame(), (ui::Rect {60, 70, 400, 600}));
    EXPECT_DOUBLE_EQ(window.contentScale(), 1.25);
    window.setContentScale(1.0);
}

// A window of another home that is open keeps its place: the new window goes beside it when
// there is room on the screen, and a step below and right of it when there is none. Entries of
// windows whose process has ended are dropped.
TEST(WindowPlacementTest, ANewWindowKeepsClearOfTheOpenOnes)
{
    AppFixture app;
    ui::Window& window = app.window();
    const std::filesystem::path open = app.m_home.path() / "open";
    std::filesystem::create_directories(open);
    const ui::Rect area = ui::Window::desktopArea();
    const ui::Rect fitted = window.desktopFrame();
    auto openWindow = [&](int process, const ui::Rect& frame) {
        std::ofstream(open / (std::to_string(process) + ".plist"))
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>x</key><real>" << frame.x
            << "</real><key>y</key><real>" << frame.y << "</real><key>width</key><real>" << frame.width
            << "</real><key>height</key><real>" << frame.height << "</real></dict></plist>";
    };
    // The parent process stands for the other window: it runs as long as this test.
    const int other = static_cast<int>(::getppid());

    struct Row {
        const char* name;
        ui::Rect otherFrame;
        ui::Rect expected;
    };
    const Row rows[] = {
        {"room to the right", {area.x + 150, area.y, 250, fitted.height},
            {area.x + 400 + WindowPlacement::gap, area.y, fitted.width, fitted.height}},
        {"no room beside or below: a cascade", {area.x, area.y, area.width, area.height},
            {area.x + WindowPlacement::cascadeStep, area.y + WindowPlacement::cascadeStep, fitted.width,
                fitted.height}},
    };
    // The first row needs a screen wide enough for both side by side.
    ASSERT_LE(400 + WindowPlacement::gap + fitted.width, area.width);
    for (const Row& row : rows) {
        openWindow(other, row.otherFrame);
        openWindow(999999, fitted); // a window whose process is gone
        window.setDesktopFrame({0, 0, fitted.width, fitted.height});
        WindowPlacement(app.m_home.path() / "window.plist", open).restore(window, false);
        EXPECT_EQ(window.desktopFrame(), row.expected) << row.name;
        EXPECT_FALSE(std::filesystem::exists(open / "999999.plist")) << row.name;
        EXPECT_TRUE(std::filesystem::exists(open / (std::to_string(::getpid()) + ".plist"))) << row.name;
    }
    // Closing leaves the open windows.
    WindowPlacement(app.m_home.path() / "window.plist", open).save(window);
    EXPECT_FALSE(std::filesystem::exists(open / (std::to_string(::getpid()) + ".plist")));
}

// Body text stays readable: 14 points are at least 11 pixels whatever the screen.
TEST(WindowPlacementTest, EveryIdiomOpensAtAReadableScale)
{
    for (const ui::Idiom idiom : {ui::Idiom::Phone, ui::Idiom::PhoneTall, ui::Idiom::Tablet})
        for (const ui::InterfaceOrientation orientation :
            {ui::InterfaceOrientation::Portrait, ui::InterfaceOrientation::LandscapeLeft})
            EXPECT_GE(ui::Window::fittingContentScale(idiom, orientation) * 14, 11.0);
}

} // namespace
} // namespace orbisend
