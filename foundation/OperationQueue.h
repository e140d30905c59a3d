#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

#include "foundation/RunLoop.h"

namespace orbisend {

// The main operation queue: blocks run one after another as tasks of the run loop, in the
// order they were added. A completion runs on the loop after its block has finished, as a task
// of its own. cancelAllOperations() drops every block not yet started.
class OperationQueue {
public:
    using Block = std::function<void()>;

    explicit OperationQueue(RunLoop& loop);
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    void addOperation(Block block, Block completion = {});
    void cancelAllOperations();
    std::size_t operationCount() const;

    // The queue of the main run loop, created on first use.
    static OperationQueue& mainQueue();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace orbisend
