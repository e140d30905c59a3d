#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/screens/PlinkarViewController.h"
#include "uikit/Window.h"

namespace orbisend {

class LWLoadingView;

// The application's delegate: starts the services in their order, owns the window, the main
// view controller and the one transfer overlay, counts launches and keeps the brightness that
// econom mode saved across the background. One per process; sharedDelegate() reaches it.
class PlinkarAppDelegate {
public:
    struct Options {
        ui::Idiom idiom = ui::Idiom::Phone;
        ui::InterfaceOrientation orientation = ui::InterfaceOrientation::Portrait;
        PlinkarServices services;
    };

    explicit PlinkarAppDelegate(Options options);
    ~PlinkarAppDelegate();
    PlinkarAppDelegate(const PlinkarAppDelegate&) = delete;
    PlinkarAppDelegate& operator=(const PlinkarAppDelegate&) = delete;

    // The application's delegate while one exists.
    static PlinkarAppDelegate* sharedDelegate();

    bool didFinishLaunchingWithOptions();
    bool openURL(const std::string& url);
    void applicationDidBecomeActive();
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    void applicationWillTerminate();
    void app_is_launched();

    // How the transfer reports progress: 2.0 "Please wait...", 1.1 "Saving...", else a fraction
    // of the item named by text.
    void changeProgressBar(float progress, const std::string& text);

    ui::Window* window() const { return m_window.get(); }
    PlinkarViewController* viewController() const { return m_viewController.get(); }
    LWLoadingView* loadingView() const { return m_loadingView; }
    // The screen stays on while the application runs.
    bool isIdleTimerDisabled() const { return m_idleTimerDisabled; }

    // What quitting does (the front end ends its loop). Closing the window or Ctrl+Q asks first
    // while a transfer runs, since quitting ends the link and the transfer with it.
    void setQuitHandler(std::function<void()> handler) { m_quitHandler = std::move(handler); }
    void requestQuit();

private:
    Options m_options;
    std::unique_ptr<ui::Window> m_window;
    std::shared_ptr<PlinkarViewController> m_viewController;
    bool m_idleTimerDisabled = false;
    // Owned here for the whole run, also while it shows in the picker's view.
    std::unique_ptr<LWLoadingView> m_ownedLoadingView;
    LWLoadingView* m_loadingView = nullptr;
    std::function<void()> m_quitHandler;
    bool m_quitQuestionShown = false;
};

} // namespace orbisend
