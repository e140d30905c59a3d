/*
 * Filters the available peers by the wish's name and key prefix and keeps one candidate per
 * distinct fingerprint. The count decides the outcome: none stays NoneYet, one is Chosen and moved
 * into peer, and two or more are Ambiguous with the candidates left for the user.
 */
#include "bluetooth/PeerChoice.h"

#include <algorithm>

namespace orbisend {

PeerChoice choosePeer(const std::vector<HeadlessPeerPicker::Peer>& available, const PeerWish& wish)
{
    PeerChoice choice;
    for (const auto& peer : available) {
        if ((!wish.name.empty() && peer.displayName != wish.name) || !peer.fingerprint.starts_with(wish.keyPrefix))
            continue;
        // Two sessions announcing the same fingerprint count once, so one device seen twice still
        // ends as Chosen.
        const bool sameKeySeen = std::any_of(choice.candidates.begin(), choice.candidates.end(),
            [&](const HeadlessPeerPicker::Peer& seen) { return seen.fingerprint == peer.fingerprint; });
        if (!sameKeySeen)
            choice.candidates.push_back(peer);
    }
    if (choice.candidates.size() == 1) {
        choice.outcome = PeerChoice::Outcome::Chosen;
        choice.peer = choice.candidates.front();
        choice.candidates.clear();
    } else if (choice.candidates.size() > 1) {
        choice.outcome = PeerChoice::Outcome::Ambiguous;
    }
    return choice;
}

} // namespace orbisend
