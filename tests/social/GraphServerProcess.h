#pragma once

#include <QProcess>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/Value.h"

namespace orbisend {

// The local Graph-compatible server (tests/support/graph_server.py) in a process of its own on
// 127.0.0.1, for tests on the real Qt loop. Control calls wait for their answers on Qt's loop.
class GraphServerProcess {
public:
    explicit GraphServerProcess(const std::filesystem::path& photos, std::vector<std::string> arguments = {});
    ~GraphServerProcess();
    GraphServerProcess(const GraphServerProcess&) = delete;
    GraphServerProcess& operator=(const GraphServerProcess&) = delete;

    // Empty when the server did not start (no python3); the reason is in error().
    const std::string& base() const { return m_base; }
    const std::string& error() const { return m_error; }
    std::string mediaURL(const std::string& album, const std::string& file) const;

    // name "none" clears every fault; count 0 means every answer from now on.
    void setFault(const std::string& name, const std::string& value = "", int count = 0);
    // The requests the server saw, oldest first, each a dictionary of method, path, status,
    // range and if_range.
    Value::Array log(bool clear = false);
    // The bytes the server serves for a photo now.
    Data content(const std::string& album, const std::string& file);
    // A plain GET through the real loader: the answer's status, headers and body.
    struct Answer {
        int statusCode = 0;
        std::vector<std::pair<std::string, std::string>> headers;
        Data body;
        std::string header(const std::string& name) const;
    };
    Answer get(const std::string& url);

private:
    QProcess m_process;
    std::string m_base;
    std::string m_error;
};

} // namespace orbisend
