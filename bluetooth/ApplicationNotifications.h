#pragma once

#include <string_view>

namespace orbisend {

// Application-wide notification names, exact and case-sensitive. The two lifecycle names are
// posted by the entry point when the window is hidden or shown again (the CLI never posts them).
inline constexpr std::string_view UIApplicationWillEnterForegroundNotification
    = "UIApplicationWillEnterForegroundNotification";
inline constexpr std::string_view UIApplicationDidEnterBackgroundNotification
    = "UIApplicationDidEnterBackgroundNotification";
// A notice for the picker screens; the object is the array [text, kind] (0 error, 1 success, 2 sticky).
inline constexpr std::string_view ShowMessageNot = "ShowMessageNot";
// The link state number after every change; posted by the main view controller.
inline constexpr std::string_view StateNot = "StateNot";

} // namespace orbisend
