/*
 * Draws the headless picker model as a modal panel over the main window: a dimming backdrop, then
 * a column with the title, this device's key, the status, one button per available peer, the
 * optional address entry and Cancel. The model does the work, and its change handler calls
 * rebuild, which throws away and recreates the panel's contents each time. The view therefore
 * keeps no state beyond the typed address and whether the address entry is open. Session reports
 * reaching the screen go straight to the model, and ModelDelegate forwards the model's delegate
 * calls outward, naming the screen as the picker.
 */
#include "bluetooth/screens/PeerPickerScreen.h"

#include "foundation/Format.h"
#include "foundation/Localization.h"
#include "platform/peer/DeviceIdentity.h"
#include "uikit/Button.h"
#include "uikit/GestureRecognizer.h"
#include "uikit/Label.h"
#include "uikit/TextField.h"
#include "uikit/Window.h"

namespace orbisend {

namespace {

// Layout sizes; the panel's height is not fixed but summed in rebuild from the rows it actually
// builds.
constexpr double panelWidth = 280;
constexpr double margin = 12;
constexpr double rowHeight = 40;
constexpr double titleHeight = 26;
constexpr double fingerprintHeight = 16;
constexpr double statusHeight = 36;

} // namespace

// Lends the model this screen's delegate, naming the screen as the picker.
class PeerPickerScreen::ModelDelegate final : public PeerPickerDelegate {
public:
    explicit ModelDelegate(PeerPickerScreen& screen)
        : m_screen(screen)
    { }

    // There is no null check because setDelegate gives the model this delegate only while the
    // screen's delegate is set.
    PeerSession& sessionForConnectionType(PeerPicker&, int connectionType) override
    {
        return m_screen.m_delegate->sessionForConnectionType(m_screen, connectionType);
    }
    void didConnectPeer(PeerPicker&, const std::string& peerID, PeerSession& toSession) override
    {
        if (m_screen.m_delegate)
            m_screen.m_delegate->didConnectPeer(m_screen, peerID, toSession);
    }
    std::string questionForConnectionRequest(PeerPicker&, PeerSession& session, const std::string& peerID) override
    {
        return m_screen.m_delegate ? m_screen.m_delegate->questionForConnectionRequest(m_screen, session, peerID)
                                   : PeerPickerDelegate::questionForConnectionRequest(m_screen, session, peerID);
    }
    bool acceptsWithoutAsking(PeerPicker&, PeerSession& session, const std::string& peerID) override
    {
        // Without a delegate every incoming request is asked about rather than accepted.
        return m_screen.m_delegate && m_screen.m_delegate->acceptsWithoutAsking(m_screen, session, peerID);
    }
    void peerPickerControllerDidCancel(PeerPicker&) override
    {
        // The overlay goes before the delegate hears of the cancel, so by then the picker has
        // already left the screen.
        m_screen.removeOverlay();
        if (m_screen.m_delegate)
            m_screen.m_delegate->peerPickerControllerDidCancel(m_screen);
    }

private:
    PeerPickerScreen& m_screen;
};

PeerPickerScreen::PeerPickerScreen(ConnectionAlertPresenter* requestPresenter)
    : m_model(requestPresenter)
    , m_modelDelegate(std::make_unique<ModelDelegate>(*this))
{
    // Every change in the model redraws the panel; rebuild returns at once when nothing is drawn.
    m_model.setChangeHandler([this] { rebuild(); });
}

PeerPickerScreen::~PeerPickerScreen()
{
    // The handler is cleared first, so nothing the model reports during teardown reaches rebuild
    // on a screen being destroyed.
    m_model.setChangeHandler({});
    removeOverlay();
}

void PeerPickerScreen::setDelegate(PeerPickerDelegate* delegate)
{
    m_delegate = delegate;
    // The model asks for the session through the delegate only while one is set.
    m_model.setDelegate(delegate ? m_modelDelegate.get() : nullptr);
}

void PeerPickerScreen::show()
{
    // Showing a picker that is already visible returns at once and keeps the current panel.
    if (isVisible())
        return;
    ui::Window* window = ui::Window::mainWindow();
    // Without a main window the model still starts, but nothing is drawn and each rebuild returns
    // early for lack of a panel.
    if (window) {
        m_backdrop = new ui::View({{0, 0}, window->frame().size()});
        m_backdrop->setBackgroundColor(ui::Color::blackColor().withAlpha(0.5));
        m_backdrop->setAutoresizingMask(ui::FlexibleSize);
        // Swallows taps so nothing under the picker reacts while it is up.
        m_backdrop->addGestureRecognizer(std::make_unique<ui::TapGestureRecognizer>([](ui::GestureRecognizer&) {}));
        m_backdrop->setHoldsKeysFromBehind(true);
        window->addSubview(m_backdrop);
        m_panel = new ui::View;
        m_panel->setBackgroundColor(ui::Color::whiteColor());
        m_panel->setCornerRadius(10);
        window->addSubview(m_panel);
    }
    // The model is shown before rebuild, because rebuild tears the overlay down again when the
    // model is not visible.
    m_model.show();
    rebuild();
}

void PeerPickerScreen::dismiss()
{
    // The model stops first; the overlay is then taken away here, since no change report is relied
    // on to remove it.
    m_model.dismiss();
    removeOverlay();
}

void PeerPickerScreen::removeOverlay()
{
    // Removed views go on the next turn of the loop, so a button may remove its own panel.
    if (m_panel)
        m_panel->removeFromSuperview();
    if (m_backdrop)
        m_backdrop->removeFromSuperview();
    // Every cached view pointer is cleared and the address entry is reset, so the next show starts
    // from an empty panel.
    m_panel = nullptr;
    m_backdrop = nullptr;
    m_statusLabel = nullptr;
    m_fingerprintLabel = nullptr;
    m_cancelButton = nullptr;
    m_addByAddressButton = nullptr;
    m_addressField = nullptr;
    m_enteringAddress = false;
    m_typedAddress.clear();
    m_peerButtons.clear();
}

ui::Button* PeerPickerScreen::buttonForPeer(const std::string& displayName) const
{
    // The first button with that name wins, so with two peers sharing a display name only the
    // first is found.
    for (const auto& [name, button] : m_peerButtons)
        if (name == displayName)
            return button;
    return nullptr;
}

void PeerPickerScreen::rebuild()
{
    if (!m_panel)
        return;
    // The model left the visible state, for example once its connection ended, so the whole
    // overlay goes.
    if (!m_model.isVisible()) {
        removeOverlay();
        return;
    }
    // Focus and typed text are saved before the children are dropped, because the field is
    // recreated below and would otherwise lose both.
    const bool wasTyping = m_addressField && m_addressField->isFirstResponder();
    if (m_addressField)
        m_typedAddress = m_addressField->text();
    m_addressField = nullptr;
    // The subviews are copied first, since removing each child changes the panel's own list.
    for (ui::View* child : std::vector<ui::View*>(m_panel->subviews()))
        child->removeFromSuperview();
    m_peerButtons.clear();

    double y = margin;
    auto* title = new ui::Label({margin, y, panelWidth - 2 * margin, titleHeight});
    title->setText(localized("Choose a device"));
    title->setFont(ui::Font::boldSystemFontOfSize(18));
    title->setTextAlignment(ui::TextAlignment::Center);
    m_panel->addSubview(title);
    y += titleHeight;

    // Both users can read the same digits off their screens before they trust each other.
    m_fingerprintLabel = new ui::Label({margin, y, panelWidth - 2 * margin, fingerprintHeight});
    m_fingerprintLabel->setText(
        stringWithFormat(localized("This device: %@"), {Fingerprint::shortForm(m_model.ownFingerprint())}));
    m_fingerprintLabel->setFont(ui::Font::systemFontOfSize(11));
    m_fingerprintLabel->setTextColor(ui::Color::grayColor());
    m_fingerprintLabel->setTextAlignment(ui::TextAlignment::Center);
    m_panel->addSubview(m_fingerprintLabel);
    y += fingerprintHeight;

    m_statusLabel = new ui::Label({margin, y, panelWidth - 2 * margin, statusHeight});
    m_statusLabel->setText(m_model.statusText());
    m_statusLabel->setFont(ui::Font::systemFontOfSize(13));
    m_statusLabel->setTextColor(ui::Color::darkGrayColor());
    m_statusLabel->setTextAlignment(ui::TextAlignment::Center);
    m_statusLabel->setNumberOfLines(2);
    m_panel->addSubview(m_statusLabel);
    y += statusHeight + 4;

    // Peer buttons appear in every phase but respond only while browsing; the address entry and
    // its button exist only then.
    const bool choosing = m_model.phase() == HeadlessPeerPicker::Phase::Browsing;
    for (const auto& peer : m_model.availablePeers()) {
        auto* button = new ui::Button(ui::ButtonType::RoundedRect, {margin, y, panelWidth - 2 * margin, rowHeight - 6});
        button->setTitle(peer.displayName + "  " + Fingerprint::shortForm(peer.fingerprint));
        button->setEnabled(choosing);
        // The peer's id is captured by value, so a button connects to the peer it showed even
        // after the list has changed.
        button->addTarget(ui::TouchUpInside, [this, id = peer.peerID](ui::Control&) { m_model.connectTo(id); });
        m_panel->addSubview(button);
        m_peerButtons.emplace_back(peer.displayName, button);
        y += rowHeight;
    }

    // Where multicast is blocked the other device never shows up by itself: the user types where
    // it is, as its settings screen shows it.
    if (choosing && m_enteringAddress) {
        m_addressField = new ui::TextField({margin, y, panelWidth - 2 * margin, rowHeight - 6});
        m_addressField->setBorderStyle(ui::TextBorderStyle::RoundedRect);
        m_addressField->setPlaceholder(localized("host or host:port"));
        m_addressField->setAccessibilityLabel(localized("Address"));
        m_addressField->setText(m_typedAddress);
        m_panel->addSubview(m_addressField);
        y += rowHeight;
    }
    if (choosing) {
        m_addByAddressButton
            = new ui::Button(ui::ButtonType::RoundedRect, {margin, y, panelWidth - 2 * margin, rowHeight - 6});
        m_addByAddressButton->setTitle(m_enteringAddress ? localized("Add") : localized("Add by address…"));
        // Return submits only while the field is open; before that the button just opens it.
        if (m_enteringAddress)
            m_addByAddressButton->addKeyEquivalent(ui::KeyEquivalent::Return);
        m_addByAddressButton->addTarget(ui::TouchUpInside, [this](ui::Control&) { addressButtonTapped(); });
        m_panel->addSubview(m_addByAddressButton);
        y += rowHeight;
    } else {
        m_addByAddressButton = nullptr;
    }

    m_cancelButton = new ui::Button(ui::ButtonType::Custom, {margin, y + 4, panelWidth - 2 * margin, rowHeight - 6});
    m_cancelButton->setTitle(localized("Cancel"));
    // Escape on the keyboard cancels the same way the button does.
    m_cancelButton->addKeyEquivalent(ui::KeyEquivalent::Escape);
    m_cancelButton->setBackgroundColor(ui::Color::grayColor());
    m_cancelButton->setTitleColor(ui::Color::whiteColor());
    m_cancelButton->setCornerRadius(6);
    m_cancelButton->addTarget(ui::TouchUpInside, [this](ui::Control&) { m_model.cancel(); });
    m_panel->addSubview(m_cancelButton);
    // The height is the sum of the rows: with no peers while browsing and no field open it is
    // 12+26+16+40+40+56 = 190.
    y += rowHeight + 4 + margin;

    const ui::Window* window = m_panel->window();
    // A panel that is not in a window is centred on a fallback 320×480 area.
    const ui::Rect area = window ? window->applicationFrame() : ui::Rect(0, 0, 320, 480);
    m_panel->setFrame({area.midX() - panelWidth / 2, area.midY() - y / 2, panelWidth, y});
    // The new field takes focus if the user was typing in the old one, or when it is empty, as
    // when it has just been opened.
    if (m_addressField && (wasTyping || m_typedAddress.empty()))
        m_addressField->becomeFirstResponder();
}

void PeerPickerScreen::addressButtonTapped()
{
    // The first tap only opens the entry; later taps submit what was typed.
    if (!m_enteringAddress) {
        m_enteringAddress = true;
        rebuild();
        return;
    }
    // The live field is read when it exists; otherwise the text saved at the last rebuild is used.
    const std::string typed = m_addressField ? m_addressField->text() : m_typedAddress;
    // When the model refuses the address, the field stays open with the text, so the user can
    // correct it.
    if (m_model.addAddress(typed)) {
        // Done typing: the status line says where the picker looks.
        m_enteringAddress = false;
        m_typedAddress.clear();
        if (m_addressField)
            m_addressField->resignFirstResponder();
        rebuild();
    }
}

void PeerPickerScreen::peerDidChangeState(PeerSession& session, const std::string& peerID, PeerState state)
{
    // Each session report is passed to the model unchanged; the screen itself draws only from the
    // model's state.
    m_model.peerDidChangeState(session, peerID, state);
}

void PeerPickerScreen::didReceiveConnectionRequestFromPeer(PeerSession& session, const std::string& peerID)
{
    m_model.didReceiveConnectionRequestFromPeer(session, peerID);
}

void PeerPickerScreen::connectionWithPeerFailed(
    PeerSession& session, const std::string& peerID, const std::string& error)
{
    m_model.connectionWithPeerFailed(session, peerID, error);
}

void PeerPickerScreen::didFailWithError(PeerSession& session, const std::string& error)
{
    m_model.didFailWithError(session, error);
}

} // namespace orbisend
