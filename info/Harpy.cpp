#include "info/Harpy.h"

#include <atomic>

namespace orbisend {

namespace {
std::atomic<int> requested {0};
}

void Harpy::checkVersion() { ++requested; }

int Harpy::checksRequested() { return requested; }

} // namespace orbisend
