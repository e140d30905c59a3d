#include "foundation/Log.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "foundation/DisplayName.h"

namespace orbisend {

namespace {

// A peer can make the same line happen thousands of times a second: past a few per window, a
// format's lines are counted and summed up once the window is over.
constexpr std::size_t linesPerWindow = 20;
constexpr std::chrono::seconds rateWindow {10};

struct RateWindow {
    std::chrono::steady_clock::time_point start;
    std::size_t written = 0;
    std::size_t suppressed = 0;
};

struct LogState {
    std::mutex mutex;
    std::filesystem::path path;
    std::ofstream file;
    std::uintmax_t fileSize = 0;
    bool echo = true;
    LogCapture* capture = nullptr;
    std::map<const char*, RateWindow> windows;
};

LogState& state()
{
    static LogState instance;
    return instance;
}

// The log is two files at most: the current one and the one before ("orbisend.log.1").
void rotate(LogState& log)
{
    log.file.close();
    std::error_code ignored;
    std::filesystem::path previous = log.path;
    previous += ".1";
    std::filesystem::rename(log.path, previous, ignored);
    log.file.open(log.path, std::ios::trunc);
    log.fileSize = 0;
}

} // namespace

void Log::write(const char* format, ...)
{
    std::string summary;
    {
        LogState& log = state();
        const std::lock_guard lock(log.mutex);
        const auto now = std::chrono::steady_clock::now();
        if (log.windows.size() > 1024)
            log.windows.clear();
        RateWindow& window = log.windows[format];
        if (now - window.start >= rateWindow) {
            if (window.suppressed > 0)
                summary = std::to_string(window.suppressed) + " similar lines suppressed: " + format;
            window = {now, 0, 0};
        }
        if (window.written >= linesPerWindow) {
            ++window.suppressed;
            return;
        }
        ++window.written;
    }
    if (!summary.empty())
        line(summary);
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    va_end(arguments);
    line(text);
}

void Log::line(std::string_view unsafeText)
{
    // Lines carry names and texts from peers: no control character reaches a terminal or the file.
    const std::string text = terminalSafe(unsafeText);
    LogState& log = state();
    const std::lock_guard lock(log.mutex);
    if (log.echo) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fputc('\n', stderr);
    }
    if (log.file.is_open()) {
        if (log.fileSize + text.size() + 1 > maximumFileSize)
            rotate(log);
        log.file << text << '\n';
        log.file.flush();
        log.fileSize += text.size() + 1;
    }
    if (log.capture != nullptr) {
        log.capture->m_text.append(text);
        log.capture->m_text.push_back('\n');
    }
}

void Log::setFile(const std::filesystem::path& file)
{
    LogState& log = state();
    const std::lock_guard lock(log.mutex);
    log.file.close();
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    log.path = file;
    log.file.open(file, std::ios::app);
    const std::uintmax_t size = std::filesystem::file_size(file, ignored);
    log.fileSize = ignored ? 0 : size;
}

void Log::setEchoToStandardError(bool echo)
{
    LogState& log = state();
    const std::lock_guard lock(log.mutex);
    log.echo = echo;
}

LogCapture::LogCapture()
{
    LogState& log = state();
    const std::lock_guard lock(log.mutex);
    m_previous = log.capture;
    log.capture = this;
    log.windows.clear(); // what an earlier test logged must not hide this one's lines
}

LogCapture::~LogCapture()
{
    LogState& log = state();
    const std::lock_guard lock(log.mutex);
    log.capture = m_previous;
}

} // namespace orbisend
