#pragma once

#include <gtest/gtest.h>

#include "testing/foundation/ManualRunLoop.h"
#include "uikit/Window.h"

namespace orbisend::ui {

// A phone window on a manual run loop: tests move time with advance() and press with the
// window's touch methods.
class UIKitTest : public testing::Test {
protected:
    UIKitTest()
        : m_installed(m_loop)
        , m_window(Idiom::Phone)
    {
        m_window.makeKeyAndVisible();
    }

    // Running animations live in a process-wide list whose timers name this loop: let them end.
    ~UIKitTest() override
    {
        m_loop.advance(10);
        m_loop.runUntilIdle();
    }

    void advance(double seconds) { m_loop.advance(seconds); }
    void settle() { m_loop.runUntilIdle(); }

    ManualRunLoop m_loop;
    ScopedMainRunLoop m_installed;
    Window m_window;
};

} // namespace orbisend::ui
