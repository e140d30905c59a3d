/*
 * Holds the first-run values of the user's settings and the reading of the resume setting. A reset
 * writes every default and then removes the device name, which together with synchronize sends one
 * change to observers such as the settings screen.
 */
#include "settings/SettingsDefaults.h"

#include "settings/SettingsKeys.h"

namespace orbisend {

bool resumesAutomatically(const UserDefaults& defaults)
{
    // A key never written reads as null and counts as on; once stored, the saved bool decides.
    return defaults.objectForKey(ResumeAutomaticallyKey).isNull() || defaults.boolForKey(ResumeAutomaticallyKey);
}

void configDefaultSettings(UserDefaults& defaults)
{
    defaults.setBool(false, FacebookCacheKey);
    defaults.setBool(false, EconomModeKey);
    defaults.setBool(false, AutoremoveKey);

    defaults.setBool(true, SendMsgKey);
    defaults.setBool(true, ReceiveMsgKey);
    defaults.setBool(true, SoundKey);
    defaults.setBool(true, VibrateKey);
    defaults.setBool(true, StartupSearchKey);
    defaults.setBool(true, ResumeAutomaticallyKey);

    defaults.setFloat(3.0F, MaximumZoomScaleKey);
    defaults.setFloat(-1.0F, BrightnessKey);

    // The name is removed rather than set, so the device's own name shows again as the field's
    // placeholder.
    defaults.removeObjectForKey(DeviceNameKey);
    defaults.synchronize();
}

} // namespace orbisend
