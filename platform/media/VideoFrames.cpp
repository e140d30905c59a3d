// videoFrame of Image.h. The decoder lives in a module opened on the first video (see
// platform/CMakeLists.txt); a file that cannot hold a frame is answered without opening it.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "foundation/FileDescriptor.h"
#include "foundation/Log.h"
#include "platform/media/Image.h"

namespace orbisend {

namespace {

using DecodeFunction = void (*)(const char*, double, int, Image*);

std::uint64_t bigEndian(const std::uint8_t* bytes, int count)
{
    std::uint64_t value = 0;
    for (int index = 0; index < count; ++index)
        value = value << 8 | bytes[index];
    return value;
}

// An MP4 or QuickTime file keeps its frames' index in a top-level "moov" box; one whose top-level
// boxes have none (or that are not boxes at all) has no frame to decode. Other containers pass.
bool mayHoldFrames(const std::string& path)
{
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen())
        return false;
    const off_t size = ::lseek(file.get(), 0, SEEK_END);
    std::array<std::uint8_t, 16> header {};
    if (size < 8 || ::pread(file.get(), header.data(), header.size(), 0) < 8 || std::memcmp(&header[4], "ftyp", 4) != 0)
        return true;
    std::uint64_t offset = 0;
    for (int box = 0; box < 10000 && offset + 8 <= static_cast<std::uint64_t>(size); ++box) {
        if (::pread(file.get(), header.data(), header.size(), static_cast<off_t>(offset)) < 8)
            return false;
        std::uint64_t length = bigEndian(header.data(), 4);
        if (std::memcmp(&header[4], "moov", 4) == 0)
            return true;
        if (length == 1)
            length = bigEndian(&header[8], 8);
        else if (length == 0)
            return false; // the last box, and it was not the index
        if (length < 8)
            return false;
        offset += length;
    }
    return false;
}

DecodeFunction decoder()
{
    static DecodeFunction function = nullptr;
    static std::once_flag opened;
    std::call_once(opened, [] {
        constexpr const char* moduleName = "orbisend_video_frames.so";
        std::error_code ignored;
        const std::filesystem::path programs = std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path();
        const std::filesystem::path installed = programs.parent_path() / ORBISEND_VIDEO_FRAMES_INSTALLED / moduleName;
        for (const std::string& candidate :
            {installed.string(), (programs / moduleName).string(), std::string(ORBISEND_VIDEO_FRAMES_MODULE)}) {
            void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!module)
                continue;
            function = reinterpret_cast<DecodeFunction>(::dlsym(module, "orbisendDecodeVideoFrame"));
            if (function)
                return; // kept open for the rest of the process
            ::dlclose(module);
        }
        Log::write("no video decoder module (%s); videos get no thumbnails", moduleName);
    });
    return function;
}

} // namespace

Image videoFrame(const std::string& path, double seconds, int longestSide)
{
    if (!mayHoldFrames(path))
        return {};
    const DecodeFunction decode = decoder();
    if (!decode)
        return {};
    Image frame;
    decode(path.c_str(), seconds, longestSide, &frame);
    return frame;
}

} // namespace orbisend
