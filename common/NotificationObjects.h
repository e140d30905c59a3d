#pragma once

#include <optional>
#include <string>

#include "common/ApplicationNotifications.h"
#include "foundation/Value.h"
#include "platform/peer/PeerSession.h"

namespace orbisend {

// The objects of "StateNot" and "ShowMessageNot" carry their kinds as numbers; these box and
// read them, so the screens only ever see the typed kinds.
Value stateNotObject(PeerState state);
// A number that is no link state reads as Disconnected: the screens then offer to connect.
PeerState peerStateOf(const Value& object);

struct Notice {
    std::string text;
    NoticeKind kind = NoticeKind::Error;
    // Where a received file went; empty for other notices.
    std::string storedFile;
};
Value noticeObject(const std::string& text, NoticeKind kind, const std::string& storedFile = {});
// Nothing when the object is not [text, kind] or [text, kind, stored file] with a known kind.
std::optional<Notice> noticeOf(const Value& object);

} // namespace orbisend
