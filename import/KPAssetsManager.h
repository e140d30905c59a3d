#pragma once

#include <memory>

#include "platform/photos/PhotoLibrary.h"

namespace orbisend {

// The process-wide photo-library handle. The first use makes the folder library on the home's
// Pictures folder, safely from any thread; front ends and tests may install another library
// before (or instead of) that.
class KPAssetsManager {
public:
    static PhotoLibrary& defaultAssetsLibrary();
    // Makes library the shared one from now on; nullptr goes back to the default. Call it on
    // the main thread while no screen or engine holds the previous library.
    static void setDefaultAssetsLibrary(std::shared_ptr<PhotoLibrary> library);
    // Ends the shared libraries (the next use makes the default again). Front ends call it before
    // their run loop goes: a folder library left to the exit handlers would post to a dead loop.
    static void endDefaultAssetsLibrary();
};

} // namespace orbisend
