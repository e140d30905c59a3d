#pragma once

#include <string>

#include "platform/net/LoopbackRedirectListener.h"

namespace orbisend {

// The in-memory twin of the redirect listener: "listens" on a fixed port and lets the test play
// the browser's redirect with deliver().
class FakeLoopbackRedirectListener final : public LoopbackRedirectListener {
public:
    explicit FakeLoopbackRedirectListener(int port = 54321)
        : m_port(port)
    { }

    Result<std::string> listen(const std::string& path, std::string pageText, Handler handler) override
    {
        m_address = "http://127.0.0.1:" + std::to_string(m_port) + path;
        m_page = std::move(pageText);
        m_handler = std::move(handler);
        return m_address;
    }
    void close() override { m_handler = nullptr; }

    bool isListening() const { return static_cast<bool>(m_handler); }
    const std::string& address() const { return m_address; }
    // The browser arrives at the redirect address with this query ("code=...&state=...").
    void deliver(const std::string& query)
    {
        if (Handler handler = std::exchange(m_handler, nullptr))
            handler(m_address + "?" + query);
    }

private:
    int m_port;
    std::string m_address;
    std::string m_page;
    Handler m_handler;
};

} // namespace orbisend
