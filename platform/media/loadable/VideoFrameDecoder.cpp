// The module behind videoFrame of Image.h (VideoFrames.cpp opens it on first use): a frame
// decoded in process with libavformat and libavcodec, the key frame at or before the asked time,
// one frame, within a time bound. A file without a decodable frame gives an empty image at once.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "platform/media/Image.h"

namespace orbisend {

namespace {

// A broken or hostile file must not hold the caller (the sender waits for its thumbnail).
constexpr std::chrono::milliseconds decodeTimeLimit {1500};
// Packets read after the seek before giving up on a frame.
constexpr int mostPackets = 400;

using Clock = std::chrono::steady_clock;

struct FormatClose {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct ScaleFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

int pastDeadline(void* deadline) { return Clock::now() > *static_cast<const Clock::time_point*>(deadline) ? 1 : 0; }

Image toImage(const AVFrame& frame, int longestSide)
{
    if (frame.width <= 0 || frame.height <= 0)
        return {};
    const int longer = std::max(frame.width, frame.height);
    const int limit = longestSide > 0 ? std::min(longer, longestSide) : longer;
    const int width = std::max(1, static_cast<int>(static_cast<long long>(frame.width) * limit / longer));
    const int height = std::max(1, static_cast<int>(static_cast<long long>(frame.height) * limit / longer));
    const std::unique_ptr<SwsContext, ScaleFree> scale(sws_getContext(frame.width, frame.height,
        static_cast<AVPixelFormat>(frame.format), width, height, AV_PIX_FMT_RGBA, SWS_AREA, nullptr, nullptr, nullptr));
    if (!scale)
        return {};
    Image image;
    image.width = width;
    image.height = height;
    image.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    std::uint8_t* planes[4] = {image.rgba.data(), nullptr, nullptr, nullptr};
    int strides[4] = {width * 4, 0, 0, 0};
    if (sws_scale(scale.get(), frame.data, frame.linesize, 0, frame.height, planes, strides) != height)
        return {};
    return image;
}

Image decodeVideoFrame(const std::string& path, double seconds, int longestSide)
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

    Clock::time_point deadline = Clock::now() + decodeTimeLimit;
    AVFormatContext* opening = avformat_alloc_context();
    if (!opening)
        return {};
    opening->interrupt_callback = {&pastDeadline, &deadline};
    // avformat_open_input frees the context when it fails.
    if (avformat_open_input(&opening, path.c_str(), nullptr, nullptr) != 0)
        return {};
    const std::unique_ptr<AVFormatContext, FormatClose> format(opening);

    const AVCodec* codec = nullptr;
    int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 && avformat_find_stream_info(format.get(), nullptr) >= 0)
        index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || !codec)
        return {};
    const AVStream& stream = *format->streams[index];

    const std::unique_ptr<AVCodecContext, CodecFree> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream.codecpar) < 0)
        return {};
    decoder->thread_count = 1; // one frame: threads would only add their start-up
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return {};

    // A clip shorter than the asked time gives its first frame.
    double target = std::max(0.0, seconds);
    if (stream.duration > 0 && stream.time_base.den > 0 && target >= stream.duration * av_q2d(stream.time_base))
        target = 0.0;
    if (target > 0.0 && stream.time_base.num > 0) {
        const auto timestamp = static_cast<std::int64_t>(target / av_q2d(stream.time_base))
            + (stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0);
        if (av_seek_frame(format.get(), index, timestamp, AVSEEK_FLAG_BACKWARD) < 0)
            av_seek_frame(format.get(), index, 0, AVSEEK_FLAG_BACKWARD);
    }

    const std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    const std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    if (!packet || !frame)
        return {};
    for (int read = 0; read < mostPackets && Clock::now() < deadline; ++read) {
        const int got = av_read_frame(format.get(), packet.get());
        if (got < 0) {
            avcodec_send_packet(decoder.get(), nullptr); // drain what the decoder holds
        } else if (packet->stream_index != index) {
            av_packet_unref(packet.get());
            continue;
        } else {
            const int sent = avcodec_send_packet(decoder.get(), packet.get());
            av_packet_unref(packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN))
                continue;
        }
        if (avcodec_receive_frame(decoder.get(), frame.get()) == 0)
            return toImage(*frame, longestSide);
        if (got < 0)
            return {};
    }
    return {};
}

} // namespace

} // namespace orbisend

extern "C" __attribute__((visibility("default"))) void orbisendDecodeVideoFrame(
    const char* path, double seconds, int longestSide, orbisend::Image* into)
{
    *into = orbisend::decodeVideoFrame(path, seconds, longestSide);
}
