#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/Reachability.h"

namespace orbisend {

// The in-memory twin of the network for reachability: while alive, monitors made by
// Reachability::reachabilityWithHostName get probes whose flags the test sets per host.
// Evaluations are delivered as tasks of the main run loop.
class FakeReachability {
public:
    FakeReachability();
    ~FakeReachability();
    FakeReachability(const FakeReachability&) = delete;
    FakeReachability& operator=(const FakeReachability&) = delete;

    // Changes the host's flags and has every started probe of it evaluate them.
    void setFlags(const std::string& hostName, std::uint32_t flags);
    // Has every started probe of the host evaluate again without a change (a periodic check).
    void reevaluate(const std::string& hostName);
    std::size_t startedProbeCount(const std::string& hostName) const;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace orbisend
