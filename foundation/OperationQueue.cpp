#include "foundation/OperationQueue.h"

#include <utility>

namespace orbisend {

struct OperationQueue::State {
    RunLoop* loop = nullptr;
    std::deque<std::pair<Block, Block>> pending;
};

OperationQueue::OperationQueue(RunLoop& loop)
    : m_state(std::make_shared<State>())
{
    m_state->loop = &loop;
}

OperationQueue::~OperationQueue() { m_state->pending.clear(); }

void OperationQueue::addOperation(Block block, Block completion)
{
    m_state->pending.emplace_back(std::move(block), std::move(completion));
    // Each posted task runs the oldest pending operation; after a cancel, surplus tasks find
    // nothing and return, so order is kept and nothing runs twice.
    std::weak_ptr<State> weak = m_state;
    m_state->loop->post([weak] {
        const std::shared_ptr<State> state = weak.lock();
        if (!state || state->pending.empty())
            return;
        auto [operation, done] = std::move(state->pending.front());
        state->pending.pop_front();
        if (operation)
            operation();
        if (done)
            state->loop->post(std::move(done));
    });
}

void OperationQueue::cancelAllOperations() { m_state->pending.clear(); }

std::size_t OperationQueue::operationCount() const { return m_state->pending.size(); }

OperationQueue& OperationQueue::mainQueue()
{
    // Follows the main loop: a test that installs a new loop gets a new queue.
    static std::unique_ptr<OperationQueue> queue;
    static RunLoop* boundTo = nullptr;
    RunLoop& loop = RunLoop::main();
    if (!queue || boundTo != &loop) {
        queue = std::make_unique<OperationQueue>(loop);
        boundTo = &loop;
    }
    return *queue;
}

} // namespace orbisend
