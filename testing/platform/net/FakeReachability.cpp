/*
 * Replaces Reachability's probe factory for as long as a FakeReachability lives, so each probe
 * asked for by host name is a Shared::Probe that adds itself to one shared registry. The test
 * writes flags per host into that registry; setFlags and reevaluate walk the registered probes and
 * have each started probe of that host post an evaluation to the main run loop, which reads the
 * flags and calls the probe's handler. Probes hold the registry through a shared_ptr, so it stays
 * alive while any probe does.
 */
#include "testing/platform/net/FakeReachability.h"

#include <algorithm>

#include "foundation/RunLoop.h"

namespace orbisend {

// Registry shared by the fake and its probes: the flags set per host name, and the probes now
// alive, each added by its constructor and removed by its destructor.
struct FakeReachability::Shared {
    struct Probe;
    std::map<std::string, std::uint32_t> flags;
    std::vector<Probe*> probes;
};

struct FakeReachability::Shared::Probe final : ReachabilityProbe {
    Probe(std::shared_ptr<Shared> shared, std::string hostName)
        : shared(std::move(shared))
        , hostName(std::move(hostName))
        , alive(std::make_shared<bool>(true))
    {
        this->shared->probes.push_back(this);
    }
    // Clearing alive first makes any evaluation this probe already posted return without touching
    // it once it is gone.
    ~Probe() override
    {
        *alive = false;
        std::erase(shared->probes, this);
    }

    // Starting only posts an evaluation, so the handler first hears the flags on a later turn of
    // the main loop, never inside start.
    void start(FlagsHandler newHandler) override
    {
        handler = std::move(newHandler);
        evaluateLater();
    }
    void stop() override { handler = {}; }
    std::optional<std::uint32_t> flags() const override { return current; }

    void evaluateLater()
    {
        RunLoop::main().post([this, guard = std::weak_ptr<bool>(alive)] {
            const auto isAlive = guard.lock();
            if (!isAlive || !*isAlive)
                return;
            // A host with no flags set evaluates to 0; current stays empty until the first
            // evaluation runs, so flags() before that has no value.
            const auto found = shared->flags.find(hostName);
            current = found != shared->flags.end() ? found->second : 0u;
            if (handler) {
                // A copy is called, so a handler that calls stop or start on this probe does not
                // destroy the function while it runs.
                FlagsHandler call = handler;
                call(*current);
            }
        });
    }

    std::shared_ptr<Shared> shared;
    std::string hostName;
    std::shared_ptr<bool> alive;
    FlagsHandler handler;
    std::optional<std::uint32_t> current;
};

FakeReachability::FakeReachability()
    : m_shared(std::make_shared<Shared>())
{
    Reachability::setProbeFactory(
        [shared = m_shared](const std::string& hostName) -> std::unique_ptr<ReachabilityProbe> {
            return std::make_unique<Shared::Probe>(shared, hostName);
        });
}

// Resetting the factory hands probe creation back; probes already made still hold the registry
// through their shared_ptr.
FakeReachability::~FakeReachability() { Reachability::setProbeFactory({}); }

void FakeReachability::setFlags(const std::string& hostName, std::uint32_t flags)
{
    m_shared->flags[hostName] = flags;
    reevaluate(hostName);
}

void FakeReachability::reevaluate(const std::string& hostName)
{
    for (Shared::Probe* probe : m_shared->probes) {
        // Only started probes are asked, so a stopped probe keeps its last flags even after the
        // host's flags change.
        if (probe->hostName == hostName && probe->handler)
            probe->evaluateLater();
    }
}

std::size_t FakeReachability::startedProbeCount(const std::string& hostName) const
{
    return static_cast<std::size_t>(std::ranges::count_if(
        m_shared->probes, [&](const Shared::Probe* probe) { return probe->hostName == hostName && probe->handler; }));
}

} // namespace orbisend
