#include "foundation/Log.h"

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <vector>

namespace orbisend {

namespace {

struct LogState {
    std::mutex mutex;
    std::ofstream file;
    bool echo = true;
    LogCapture* capture = nullptr;
};

LogState& state()
{
    static LogState instance;
    return instance;
}

} // namespace

void Log::write(const char* format, ...)
{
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

void Log::line(std::string_view text)
{
    LogState& log = state();
    const std::lock_guard lock(log.mutex);
    if (log.echo) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fputc('\n', stderr);
    }
    if (log.file.is_open()) {
        log.file << text << '\n';
        log.file.flush();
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
    log.file.open(file, std::ios::app);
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
}

LogCapture::~LogCapture()
{
    LogState& log = state();
    const std::lock_guard lock(log.mutex);
    log.capture = m_previous;
}

} // namespace orbisend
