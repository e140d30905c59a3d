#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace orbisend {

// printf-style log lines to stderr and, once a file is set, to the home's log file.
// Product code logs with the format strings the product defines ("connection failed : %s").
// The file is rotated at maximumFileSize into one previous file; each format writes at most a few
// lines per ten seconds and sums up the rest, so input from peers cannot fill the disk.
class Log {
public:
    static constexpr std::uintmax_t maximumFileSize = 1u << 20;

    [[gnu::format(printf, 1, 2)]] static void write(const char* format, ...);
    static void line(std::string_view text);
    static void setFile(const std::filesystem::path& file);
    static void setEchoToStandardError(bool echo);
};

// Collects log lines while alive, for tests that check what was logged; each capture starts
// with the rate limit fresh.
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
