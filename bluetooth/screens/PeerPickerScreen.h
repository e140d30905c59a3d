#pragma once

#include <memory>

#include "bluetooth/HeadlessPeerPicker.h"

namespace orbisend {

namespace ui {
class View;
class Label;
class Button;
class TextField;
} // namespace ui

// The peer picker on screen: a panel over the main window listing the devices of the session,
// one button each with the short form of its fingerprint, this device's own fingerprint under the
// title, the connecting and waiting states in a status line, "Add by address…" (a field for a
// host or host:port, for networks that block discovery) and a Cancel button.
// The list and its logic are a HeadlessPeerPicker's; this class only draws it and forwards taps.
// Without a main window it works headless.
class PeerPickerScreen final : public PeerPicker {
public:
    explicit PeerPickerScreen(ConnectionAlertPresenter* requestPresenter = nullptr);
    ~PeerPickerScreen() override;

    void setDelegate(PeerPickerDelegate* delegate) override;
    void setConnectionTypesMask(int mask) override { m_model.setConnectionTypesMask(mask); }
    void show() override;
    void dismiss() override;
    bool isVisible() const override { return m_model.isVisible(); }

    void peerDidChangeState(PeerSession& session, const std::string& peerID, PeerState state) override;
    void didReceiveConnectionRequestFromPeer(PeerSession& session, const std::string& peerID) override;
    void connectionWithPeerFailed(PeerSession& session, const std::string& peerID, const std::string& error) override;
    void didFailWithError(PeerSession& session, const std::string& error) override;

    // For tests: what is on screen.
    ui::View* panel() const { return m_panel; }
    ui::Label* statusLabel() const { return m_statusLabel; }
    ui::Label* fingerprintLabel() const { return m_fingerprintLabel; }
    ui::Button* buttonForPeer(const std::string& displayName) const;
    ui::Button* cancelButton() const { return m_cancelButton; }
    ui::Button* addByAddressButton() const { return m_addByAddressButton; }
    ui::TextField* addressField() const { return m_addressField; }

private:
    class ModelDelegate;
    void rebuild();
    void addressButtonTapped();
    void removeOverlay();

    HeadlessPeerPicker m_model;
    std::unique_ptr<ModelDelegate> m_modelDelegate;
    PeerPickerDelegate* m_delegate = nullptr;
    ui::View* m_backdrop = nullptr;
    ui::View* m_panel = nullptr;
    ui::Label* m_statusLabel = nullptr;
    ui::Label* m_fingerprintLabel = nullptr;
    ui::Button* m_cancelButton = nullptr;
    ui::Button* m_addByAddressButton = nullptr; // "Add by address…", or "Add" while entering one
    ui::TextField* m_addressField = nullptr;
    bool m_enteringAddress = false;
    std::string m_typedAddress; // kept across rebuilds while the user types
    std::vector<std::pair<std::string, ui::Button*>> m_peerButtons;
};

} // namespace orbisend
