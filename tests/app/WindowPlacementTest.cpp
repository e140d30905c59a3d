#include <gtest/gtest.h>

#include <fstream>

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
