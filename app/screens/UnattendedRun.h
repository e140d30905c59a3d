#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/SendPlan.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "uikit/ScriptedUser.h"

namespace orbisend {

class PeerPicker;
class PlinkarAppDelegate;
class TransferEngine;

// Drives the window without a user at it: sends files once linked (--send), picks a named peer
// (--connect), takes screenshots at a time, half way through an item or once the transfers have
// settled, quits after a number of transfers with an exit code that says whether all went well,
// and plays a scripted user. It also sends the files another start hands over. Each step prints a
// line on standard output for whoever watches. Lives inside OrbisendWindow, after the delegate.
class UnattendedRun {
public:
    using Quit = std::function<void(int exitCode)>;

    struct Options {
        std::optional<SendPlan> plan;
        std::string connectTo;
        // A picture of the window after screenshotAfter seconds, then the end of the run.
        std::string screenshot;
        double screenshotAfter = 2.0;
        std::optional<float> overlayProgress;
        std::string midScreenshot;
        std::string endScreenshot;
        int quitAfterTransfers = 0;
        // Present with --script, even with no steps.
        std::optional<std::vector<ui::ScriptedUser::Step>> script;
        // The overlay hides itself after a transfer: a fade, then its blanking half a second
        // later. On a display the window stays a while longer, for whoever watches.
        double settleSeconds = 1.5;
    };
    static constexpr double watchedSettleSeconds = 6.0;

    UnattendedRun(PlinkarAppDelegate& delegate, Options options, Quit quit);
    ~UnattendedRun();
    UnattendedRun(const UnattendedRun&) = delete;
    UnattendedRun& operator=(const UnattendedRun&) = delete;

    // Starts what the options ask for; false when the files to send cannot go into the library.
    bool start();
    // Files another start on this home handed over, offered to the connected device once they are
    // in the library (the device search opens first when there is none).
    void sendHandedFiles(std::vector<std::filesystem::path> files);

    // One line on standard output, at once.
    static void say(const std::string& line);

private:
    TransferEngine& engine() const;
    bool importMedia(bool quitOnFailure);
    void cannotSend(const std::filesystem::path& file);
    void dropPlan();
    void sendWhenReady();
    void connectWhenSeen();
    void followTransfers();
    void progressed(std::uint64_t done, std::uint64_t total);
    void transferEnded(const std::string& how);
    void endRun();
    bool saveScreenshot(const std::string& file);
    void showOverlay();

    PlinkarAppDelegate& m_delegate;
    Options m_options;
    Quit m_quit;
    bool m_followingTransfers = false;

    int m_pendingImports = 0;
    // Bumped when a plan is dropped, so its late imports are ignored.
    std::uint64_t m_planGeneration = 0;
    Timer m_sendTimer;
    bool m_midTaken = false;
    int m_transfersEnded = 0;
    bool m_allWell = true;
    int m_itemsSent = 0;
    bool m_itemJustSent = false;
    int m_itemsStored = 0;
    std::uint64_t m_receivingSize = 0;
    bool m_linked = false;
    bool m_ending = false;
    Timer m_endTimer;
    Timer m_connectTimer;
    double m_lastSearch = -1e9;
    const PeerPicker* m_pressedIn = nullptr;
    Timer m_overlayTimer;
    Timer m_screenshotTimer;
    std::unique_ptr<ui::ScriptedUser> m_user;
    // Last, so that it goes before what its handler uses.
    ScopedObserver m_linkObserver;
};

} // namespace orbisend
