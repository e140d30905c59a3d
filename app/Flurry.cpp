/*
 * Records only whether a session was started with a non-empty key.
 */
#include "app/Flurry.h"

#include <atomic>

namespace orbisend {

namespace {
std::atomic<bool> started {false};
}

void Flurry::startSession(const std::string& apiKey) { started = !apiKey.empty(); }

} // namespace orbisend
