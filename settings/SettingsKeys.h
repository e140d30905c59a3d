#pragma once

#include <string_view>

namespace orbisend {

// Every key of the settings store, spelled exactly as stored. The spelling is part of the
// on-disk format: "NrLaunchesKeys" keeps its trailing s, the econom and brightness keys are
// lower case.
inline constexpr std::string_view TovrinTheBest1Key = "TovrinTheBest1";
inline constexpr std::string_view FacebookCacheKey = "FacebookCacheKey";
inline constexpr std::string_view EconomModeKey = "eco_regim_key";
inline constexpr std::string_view AutoremoveKey = "AutoremoveKey";
inline constexpr std::string_view SendMsgKey = "SendMsgKey";
inline constexpr std::string_view ReceiveMsgKey = "ReceiveMsgKey";
inline constexpr std::string_view SoundKey = "SoundKey";
inline constexpr std::string_view VibrateKey = "VibrateKey";
inline constexpr std::string_view StartupSearchKey = "StartupSearchKey";
inline constexpr std::string_view MaximumZoomScaleKey = "MaximumZoomScaleKey";
inline constexpr std::string_view BrightnessKey = "brightness_key";
inline constexpr std::string_view DeviceNameKey = "DeviceNameKey";
inline constexpr std::string_view NrLaunchesKeys = "NrLaunchesKeys";
inline constexpr std::string_view PublishMessageKey = "PublishMessage";

inline constexpr std::string_view iTellAFriendAppKey = "iTellAFriendAppKey";
inline constexpr std::string_view iTellAFriendAppNameKey = "iTellAFriendAppNameKey";
inline constexpr std::string_view iTellAFriendAppGenreNameKey = "iTellAFriendAppGenreNameKey";
inline constexpr std::string_view iTellAFriendAppSellerNameKey = "iTellAFriendAppSellerNameKey";
inline constexpr std::string_view iTellAFriendAppStoreIconImageKey = "iTellAFriendAppStoreIconImageKey";

inline constexpr std::string_view kAppiraterCurrentVersion = "kAppiraterCurrentVersion";
inline constexpr std::string_view kAppiraterFirstUseDate = "kAppiraterFirstUseDate";
inline constexpr std::string_view kAppiraterReminderRequestDate = "kAppiraterReminderRequestDate";
inline constexpr std::string_view kAppiraterUseCount = "kAppiraterUseCount";
inline constexpr std::string_view kAppiraterSignificantEventCount = "kAppiraterSignificantEventCount";
inline constexpr std::string_view kAppiraterRatedCurrentVersion = "kAppiraterRatedCurrentVersion";
inline constexpr std::string_view kAppiraterDeclinedToRate = "kAppiraterDeclinedToRate";

// Where the maker's content server lives (remote notices, help addresses). Empty: no notices.
inline constexpr std::string_view ContentServerKey = "ContentServerKey";
// The social network: the application's identifier there (the bundle configuration's key), the
// Graph API's base address, and the login dialog's and token exchange's addresses. Absent
// addresses mean the real service's.
inline constexpr std::string_view FacebookAppIDKey = "FacebookAppID";
inline constexpr std::string_view FacebookGraphURLKey = "FacebookGraphURLKey";
inline constexpr std::string_view FacebookLoginURLKey = "FacebookLoginURLKey";
inline constexpr std::string_view FacebookTokenURLKey = "FacebookTokenURLKey";
// The store's web address for the lookup and the store pages ("http[s]://host[:port]"). Unset:
// the pages open at the public store and nothing is looked up.
inline constexpr std::string_view AppStoreServerKey = "AppStoreServerKey";
// The maker's support mail address and artist page on the store (the "More Apps" entry).
inline constexpr std::string_view SupportEmailKey = "SupportEmailKey";
inline constexpr std::string_view ArtistPageKey = "ArtistPageKey";
// The outside services of the contacts screens, each the scheme and host of its server: the map
// search page an address row opens, the geocoding and the link-shortening services. Absent hosts:
// address rows open no map and those helpers answer empty text.
inline constexpr std::string_view MapSearchHostKey = "MapSearchHostKey";
inline constexpr std::string_view GeocodingHostKey = "GeocodingHostKey";
inline constexpr std::string_view ShortURLHostKey = "ShortURLHostKey";
// Fixed peer addresses ("host:port" strings) for networks where discovery does not reach.
inline constexpr std::string_view PeerAddressesKey = "PeerAddressesKey";
// Bytes the received prefixes of interrupted items may take in all (absent: 2 GiB); whether an
// interrupted sending resumes by itself when its peer is back (absent: yes).
inline constexpr std::string_view PartialFolderLimitKey = "PartialFolderLimitKey";
inline constexpr std::string_view ResumeAutomaticallyKey = "ResumeAutomaticallyKey";
// The folder that is the photo library (absolute, or "~/" for the user's home). Unset: the
// user's Pictures folder, or the home's with --home.
inline constexpr std::string_view PicturesFolderKey = "PicturesFolderKey";

} // namespace orbisend
