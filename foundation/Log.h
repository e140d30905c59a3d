#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace orbisend {

// printf-style log lines to stderr and, once a file is set, to the home's log file.
// Product code logs with the format strings the product defines ("connection failed : %s").
class Log {
public:
    [[gnu::format(printf, 1, 2)]] static void write(const char* format, ...);
    static void line(std::string_view text);
    static void setFile(const std::filesystem::path& file);
    static void setEchoToStandardError(bool echo);
};

// Collects log lines while alive, for tests that check what was logged.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::string& text() const { return m_text; }
    bool contains(std::string_view fragment) const { return m_text.find(fragment) != std::string::npos; }

private:
    friend class Log;
    std::string m_text;
    LogCapture* m_previous;
};

} // namespace orbisend
