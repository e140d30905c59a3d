/*
 * Holds the collaborators that both halves of the engine share, taken from Dependencies, along
 * with per-peer state: the features each peer announced and the name it gave. Packets go to the
 * counterpart alone once one is set, and to every connected peer before that, so neither half
 * tracks the routing. Notices are posted through the notification center tagged with the engine's
 * sender. The alive token is turned false on destruction.
 */
#include "transfer/TransferContext.h"

#include <algorithm>

#include "common/NotificationObjects.h"

namespace orbisend {

TransferContext::TransferContext(Dependencies dependencies, const void* sender)
    : loop(dependencies.loop)
    , queue(dependencies.queue)
    , link(dependencies.link)
    , presenter(dependencies.presenter)
    , library(dependencies.library)
    , addressBook(dependencies.addressBook)
    , defaults(dependencies.defaults)
    , center(dependencies.center)
    , libraryFolder(std::move(dependencies.libraryFolder))
    , files(dependencies.files)
    , deviceName(std::move(dependencies.deviceName))
    , isPad(dependencies.isPad)
    , startNotifications(std::move(dependencies.startNotifications))
    , thumbnailThreads(std::max(0, dependencies.thumbnailThreads))
    , inhibitor(dependencies.inhibitor)
    , m_sender(sender)
{ }

// Set false before the shared flag is released, so a callback that has already locked its weak
// copy still sees the engine as gone.
TransferContext::~TransferContext() { *m_alive = false; }

bool TransferContext::peerSpeaks(const std::string& peer, std::string_view feature) const
{
    const auto features = m_peerFeatures.find(peer);
    // A peer that never sent features is absent from the map and speaks nothing.
    return features != m_peerFeatures.end() && features->second.contains(feature);
}

std::string TransferContext::peerName(const std::string& peer) const
{
    const auto name = m_peerNames.find(peer);
    // Until a peer names itself, its link name is used.
    return name != m_peerNames.end() ? name->second : peer;
}

void TransferContext::setPeerFeatures(const std::string& peer, const std::vector<std::string>& features)
{
    // Replaces what the peer said before instead of merging it; repeated features collapse in the
    // set.
    m_peerFeatures[peer] = std::set<std::string, std::less<>>(features.begin(), features.end());
}

void TransferContext::transferString(std::string_view text)
{
    // The text's bytes go as they are, with no terminator added.
    sendPacket(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void TransferContext::sendPacket(std::span<const std::uint8_t> bytes)
{
    if (counterpart)
        link.sendDataToPeer(*counterpart, bytes);
    else
        link.sendDataToPeers(bytes);
}

void TransferContext::sendPackets(std::span<const std::span<const std::uint8_t>> packets)
{
    if (counterpart)
        link.sendPacketsToPeer(*counterpart, packets);
    else
        link.sendPacketsToPeers(packets);
}

void TransferContext::sendLaidOutPackets(const LaidOutPackets& packets)
{
    if (counterpart)
        link.sendLaidOutPacketsToPeer(*counterpart, packets);
    else
        link.sendLaidOutPacketsToPeers(packets);
}

void TransferContext::transferStringTo(const std::string& peer, std::string_view text)
{
    link.sendDataToPeer(peer, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void TransferContext::showMessageWithText(const std::string& text, NoticeKind kind, const std::string& storedFile)
{
    center.post(ShowMessageNot, noticeObject(text, kind, storedFile), m_sender);
}

void TransferContext::removeLoadingView()
{
    presenter.stopAnimation();
    presenter.restorePickerToolbar();
    // The bar is blanked half a second later, once the overlay has faded, not at once.
    m_blankOverlay = Timer::once(loop, 0.5, [this] { presenter.changeProgressBar(0.0F, ""); });
}

} // namespace orbisend
