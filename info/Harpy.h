#pragma once

namespace orbisend {

// The store update check, run once at launch. The store lookup itself is not wired yet: the
// check records that it was asked for and finds no newer version.
class Harpy {
public:
    static void checkVersion();
    static int checksRequested();
};

} // namespace orbisend
