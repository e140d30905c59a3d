/*
 * Desktop entry point: main looks for "--version", which prints and exits, or "--uikit-gallery",
 * which runs the toolkit gallery, and otherwise opens the application window. Both paths choose
 * the offscreen platform before QApplication is built, then keep a QtRunLoop installed as the main
 * run loop for the rest of the function and run it until quit is called with an exit code, which
 * becomes the process's exit code.
 */
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/screens/OrbisendWindow.h"
#include "platform/qt/QtRunLoop.h"
#include "uikit/NavigationController.h"
#include "uikit/Window.h"
#include "uikit/gallery/GalleryController.h"

namespace {

// The gallery's command line; after is the delay in seconds before the screenshot is taken.
struct Options {
    bool landscape = false;
    bool offscreen = false;
    orbisend::ui::Idiom idiom = orbisend::ui::Idiom::Phone;
    double scale = 1.0;
    std::string screenshot;
    double after = 0.5;
};

// Prints the problem and the usage line to stderr and returns 2, the exit code for a bad command
// line.
int usage(const char* problem)
{
    std::fprintf(stderr,
        "orbisend: %s\nusage: orbisend [--uikit-gallery] [--idiom phone|phone-tall|tablet] [--landscape] "
        "[--scale N] [--offscreen] [--screenshot FILE [--after SECONDS]]\n",
        problem);
    return 2;
}

} // namespace

// The toolkit gallery (--uikit-gallery): every widget on a screen of the chosen size.
static int runGallery(int argc, char** argv)
{
    Options options;
    // Each option that takes a value consumes the next argument through ++index; when that value
    // is missing, as with a trailing "--scale", the option falls through to "unknown option".
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        const bool hasValue = index + 1 < argc;
        if (argument == "--uikit-gallery") {
            continue;
        } else if (argument == "--landscape") {
            options.landscape = true;
        } else if (argument == "--offscreen") {
            options.offscreen = true;
        } else if (argument == "--idiom" && hasValue) {
            if (!orbisend::ui::parseIdiom(argv[++index], options.idiom))
                return usage("unknown idiom");
        } else if (argument == "--scale" && hasValue) {
            // atof gives 0 for text that is not a number, which the range check then refuses.
            options.scale = std::atof(argv[++index]);
            if (options.scale < 0.5 || options.scale > 4)
                return usage("the scale goes from 0.5 to 4");
        } else if (argument == "--screenshot" && hasValue) {
            options.screenshot = argv[++index];
        } else if (argument == "--after" && hasValue) {
            options.after = std::atof(argv[++index]);
        } else {
            return usage(("unknown option " + argument).c_str());
        }
    }
    // Before the application exists, which picks its platform.
    if (options.offscreen)
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication application(argc, argv);
    orbisend::QtRunLoop loop;
    orbisend::ScopedMainRunLoop installed(loop);

    using namespace orbisend::ui;
    Window window(
        options.idiom, options.landscape ? InterfaceOrientation::LandscapeRight : InterfaceOrientation::Portrait);
    window.setContentScale(options.scale);
    window.makeKeyAndVisible();
    window.setRootViewController(GalleryController::makeStack());

    if (!options.screenshot.empty()) {
        // Capturing by reference holds because loop.exec() runs inside this function; the exit
        // code is 0 when the file was written and 1 when it was not.
        loop.postAfter(options.after, [&] {
            const bool saved = window.saveScreenshot(options.screenshot);
            if (!saved)
                std::fprintf(stderr, "orbisend: could not write %s\n", options.screenshot.c_str());
            loop.quit(saved ? 0 : 1);
        });
    }
    return loop.exec();
}

namespace {

// The application window.
int runApplication(int argc, char** argv)
{
    // The arguments without the program name.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // Help needs no display.
    for (const std::string& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            std::fputs(orbisend::OrbisendWindow::usage().c_str(), stdout);
            return 0;
        }
    }
    // Before the application exists, which picks its platform.
    if (orbisend::OrbisendWindow::wantsOffscreen(arguments))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Ties the window to the desktop entry, whose icon and name the desktop then shows.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.orbisend.Orbisend"));
    orbisend::QtRunLoop loop;
    orbisend::ScopedMainRunLoop installed(loop);
    int code = 0;
    {
        // The window lives in this inner scope, so it is destroyed before the second run of the
        // loop.
        orbisend::OrbisendWindow window([&loop](int exitCode) { loop.quit(exitCode); });
        // When start already has an exit code, the run ends without entering the loop.
        if (const std::optional<int> done = window.start(std::move(arguments)))
            return *done;
        code = loop.exec();
    }
    // Animations still running hold timers on this loop: let them end before it goes.
    loop.postAfter(0.5, [&loop, code] { loop.quit(code); });
    return loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    // Whichever of the two options comes first wins; any other arguments are left for the chosen
    // path to parse.
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--version") == 0) {
            std::puts("Orbisend " ORBISEND_VERSION);
            return 0;
        }
        if (std::strcmp(argv[index], "--uikit-gallery") == 0)
            return runGallery(argc, argv);
    }
    return runApplication(argc, argv);
}
