#pragma once

#include <memory>

#include "foundation/RunLoop.h"

namespace orbisend {

// The run loop of the running apps: tasks and timers ride on Qt's event loop, so widgets,
// sockets and product code share one main thread. Create it after the Q(Core)Application.
class QtRunLoop final : public RunLoop {
public:
    QtRunLoop();
    ~QtRunLoop() override;

    void post(Task task) override;
    TimerId postAfter(double seconds, Task task) override;
    void cancelTimer(TimerId id) override;
    double now() const override;
    ReadSourceId addReadSource(int descriptor, Task onReadable) override;
    void removeReadSource(ReadSourceId id) override;

    // Runs Qt's event loop until quit() or the application exits; returns its exit code.
    int exec();
    void quit(int exitCode = 0);

private:
    struct Private;
    std::unique_ptr<Private> m_private;
};

} // namespace orbisend
