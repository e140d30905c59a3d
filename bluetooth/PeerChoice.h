#pragma once

#include <string>
#include <vector>

#include "bluetooth/HeadlessPeerPicker.h"

namespace orbisend {

// Which of the available peers a sender means: by name, by the start of its fingerprint, or both
// (neither: whoever is there). A name announced with two different keys is ambiguous; the user
// must then say which one with the key. Sessions of one device share its key, so they are one.
struct PeerWish {
    std::string name; // empty: any name
    std::string keyPrefix; // lower-case hex digits; empty: any key
};

struct PeerChoice {
    enum class Outcome { NoneYet, Chosen, Ambiguous };
    Outcome outcome = Outcome::NoneYet;
    HeadlessPeerPicker::Peer peer; // the chosen one
    std::vector<HeadlessPeerPicker::Peer> candidates; // when ambiguous: one per key
};

PeerChoice choosePeer(const std::vector<HeadlessPeerPicker::Peer>& available, const PeerWish& wish);

} // namespace orbisend
