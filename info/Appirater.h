#pragma once

#include <string>

namespace orbisend {

// The rating prompt's configuration and launch reports. For now it keeps what start-up gives
// it; the counting and the prompt come with the rating work.
class Appirater {
public:
    struct Configuration {
        std::string appId;
        int usesUntilPrompt = 20;
        double timeBeforeReminding = 1.0;
        bool debug = false;
        int launches = 0;
        int foregroundReturns = 0;
    };

    static void setAppId(const std::string& appId);
    static void appLaunched(bool canPromptForRating);
    static void setUsesUntilPrompt(int uses);
    static void setTimeBeforeReminding(double days);
    static void setDebug(bool debug);
    static void appEnteredForeground(bool canPromptForRating);
    static Configuration configuration();
};

} // namespace orbisend
