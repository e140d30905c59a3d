#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "testing/foundation/ManualRunLoop.h"
#include "tests/support/TemporaryFolder.h"
#include "uikit/Window.h"

namespace orbisend {

// A fresh home with its own settings store, a window of the chosen idiom made key, and a manual
// run loop: tests move time with advance().
class AppFixture {
public:
    explicit AppFixture(ui::Idiom idiom = ui::Idiom::Phone)
        : m_installed(m_loop)
    {
        Paths::setHome(m_home.path() / "home");
        UserDefaults::resetStandardUserDefaults();
        m_window = std::make_unique<ui::Window>(idiom);
        m_window->makeKeyAndVisible();
    }

    ~AppFixture()
    {
        // Animations and removed views are finished on this loop before it goes.
        m_loop.advance(10);
        m_loop.runUntilIdle();
    }

    UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }
    ui::Window& window() { return *m_window; }
    void advance(double seconds) { m_loop.advance(seconds); }
    void settle() { m_loop.runUntilIdle(); }

    TemporaryFolder m_home;
    ManualRunLoop m_loop;
    ScopedMainRunLoop m_installed;
    std::unique_ptr<ui::Window> m_window;
};

} // namespace orbisend
