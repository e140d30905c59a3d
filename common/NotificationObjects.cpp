/*
 * Boxes and reads the numbers that "StateNot" and "ShowMessageNot" carry. stateNotObject and
 * noticeObject build the Value a poster sends, and peerStateOf and noticeOf turn a received Value
 * back into typed kinds. Unknown state numbers read as Disconnected, while unknown notice kinds
 * reject the whole notice.
 */
#include "common/NotificationObjects.h"

namespace orbisend {

Value stateNotObject(PeerState state) { return Value(static_cast<int>(state)); }

PeerState peerStateOf(const Value& object)
{
    // Each known state is matched by its number, so any integer that is no PeerState value falls
    // to the default.
    switch (object.toInteger()) {
    case static_cast<int>(PeerState::Available):
        return PeerState::Available;
    case static_cast<int>(PeerState::Unavailable):
        return PeerState::Unavailable;
    case static_cast<int>(PeerState::Connected):
        return PeerState::Connected;
    case static_cast<int>(PeerState::Connecting):
        return PeerState::Connecting;
    default:
        return PeerState::Disconnected;
    }
}

Value noticeObject(const std::string& text, NoticeKind kind, const std::string& storedFile)
{
    // The path is appended only when present, so a plain notice travels as the two-part [text,
    // kind].
    Value::Array parts {Value(text), Value(static_cast<int>(kind))};
    if (!storedFile.empty())
        parts.emplace_back(storedFile);
    return Value(std::move(parts));
}

std::optional<Notice> noticeOf(const Value& object)
{
    const Value::Array* parts = object.asArray();
    // Only arrays of two or three parts are notices; anything else yields nothing.
    if (parts == nullptr || parts->size() < 2 || parts->size() > 3)
        return std::nullopt;
    Notice notice;
    // The kind is checked before the text is read; a number such as 5 rejects the notice.
    switch ((*parts)[1].toInteger()) {
    case static_cast<int>(NoticeKind::Error):
        notice.kind = NoticeKind::Error;
        break;
    case static_cast<int>(NoticeKind::Success):
        notice.kind = NoticeKind::Success;
        break;
    case static_cast<int>(NoticeKind::Sticky):
        notice.kind = NoticeKind::Sticky;
        break;
    default:
        return std::nullopt;
    }
    notice.text = (*parts)[0].toString();
    if (parts->size() == 3)
        notice.storedFile = (*parts)[2].toString();
    return notice;
}

} // namespace orbisend
