#pragma once

#include <string_view>

namespace orbisend {

// Application-wide notification names, exact and case-sensitive. The two lifecycle names are
// posted by the entry point when the window is hidden or shown again (the CLI never posts them).
inline constexpr std::string_view UIApplicationWillEnterForegroundNotification
    = "UIApplicationWillEnterForegroundNotification";
inline constexpr std::string_view UIApplicationDidEnterBackgroundNotification
    = "UIApplicationDidEnterBackgroundNotification";
// Posted by the application's delegate as the app is left, before it enters the background.
inline constexpr std::string_view UIApplicationWillResignActiveNotification
    = "UIApplicationWillResignActiveNotification";
// A notice for the picker screens; the object is the array [text, kind] with a NoticeKind number.
inline constexpr std::string_view ShowMessageNot = "ShowMessageNot";
// The link state number (a PeerState) after every change; posted by the main view controller.
inline constexpr std::string_view StateNot = "StateNot";
// The overlay's Cancel button was pressed.
inline constexpr std::string_view CancelNot = "CancelNot";
// A tile of a photo grid was touched (its selection may have changed); no object.
inline constexpr std::string_view selectedNot = "selectedNot";

// People were added to the address book (received cards); no object.
inline constexpr std::string_view ContactsChangedNot = "ContactsChangedNot";

// How a notice of "ShowMessageNot" is shown; the number travels in the notification.
enum class NoticeKind : int { Error = 0, Success = 1, Sticky = 2 };

} // namespace orbisend
