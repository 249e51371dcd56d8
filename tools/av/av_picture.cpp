// A frame of a video file found by time or number and laid out as a y4m frame.
#include "av/av_picture.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "av/frame_convert.h"
#include "av/planar_layout.h"

namespace trelvane::cli {

namespace {

using FramePtr = std::unique_ptr<AVFrame, void (*)(AVFrame*)>;

FramePtr NewFrame() {
    return FramePtr(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
}

// The y4m colour space of a planar layout, "" for one y4m cannot name.
std::string ColourSpaceOf(const PlanarLayout& layout) {
    const std::string depth = layout.depth > 8 ? "p" + std::to_string(layout.depth) : "";
    if (layout.kind == PlanarLayout::Kind::kGrey) return "mono" + (layout.depth > 8 ? std::to_string(layout.depth) : "");
    if (layout.pixelsPerSample == 1 && layout.chromaRowStep == 1) return "444" + depth;
    if (layout.pixelsPerSample == 2 && layout.chromaRowStep == 1) return "422" + depth;
    if (layout.pixelsPerSample == 2 && layout.chromaRowStep == 2) return "420" + depth;
    if (layout.pixelsPerSample == 4 && layout.chromaRowStep == 1 && layout.depth == 8) return "411";
    return "";
}

// Copies `rows` rows of `bytes` each from a plane with its own stride.
void CopyPlane(uint8_t* to, const uint8_t* from, int stride, size_t bytes, int rows) {
    for (int y = 0; y < rows; ++y) std::memcpy(to + static_cast<size_t>(y) * bytes, from + static_cast<ptrdiff_t>(y) * stride, bytes);
}

}  // namespace

std::string TimeText(double seconds) {
    char text[32];
    const int minutes = static_cast<int>(seconds / 60);
    std::snprintf(text, sizeof text, "%d:%05.2f", minutes, seconds - 60.0 * minutes);
    return text;
}

bool ReadAvPicture(const AvInputSource& source, std::optional<double> time, int64_t number, AvPicture& picture,
                   std::string& error) {
    AvInput input;
    if (!input.Open(source, error)) return false;
    const AVStream* video = input.video();
    const int64_t start = video->start_time != AV_NOPTS_VALUE ? video->start_time : 0;
    const auto secondsOf = [&](const AVFrame& f) {
        const int64_t ts = f.best_effort_timestamp != AV_NOPTS_VALUE ? f.best_effort_timestamp : start;
        return static_cast<double>(ts - start) * av_q2d(video->time_base);
    };
    // A file with an index is sought to the key frame before the time and
    // decoded from there; a pipe, or a file that cannot be sought, from its
    // start.
    if (time && *time > 0) {
        const int64_t target = start + av_rescale_q(std::llround(*time * AV_TIME_BASE), AVRational{1, AV_TIME_BASE}, video->time_base);
        input.SeekTo(target);
    }
    const auto ignore = [](AVPacket* packet) { av_packet_free(&packet); };
    FramePtr frame = NewFrame();
    FramePtr last = NewFrame();
    if (frame == nullptr || last == nullptr) {
        error = "not enough memory for a frame";
        return false;
    }
    const AVRational rate = video->avg_frame_rate;
    const double frameSeconds = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0.0;
    int64_t read = 0;
    bool haveLast = false;
    for (;;) {
        const AvInput::Result result = input.Next(frame.get(), ignore, error);
        if (result == AvInput::Result::kError) return false;
        if (result == AvInput::Result::kEnd) {
            // A time within the last frame's duration shows it.
            if (time && haveLast && *time <= secondsOf(*last) + frameSeconds) break;
            if (time) {
                error = "--time " + TimeText(*time) + ": the video of " + source.name + " ends" +
                        (haveLast ? " at " + TimeText(secondsOf(*last)) : " before its first frame");
            } else {
                error = "--frame " + std::to_string(number) + ": the input ends after " + std::to_string(read) +
                        (read == 1 ? " frame" : " frames");
            }
            return false;
        }
        ++read;
        // A frame shows until the next begins: the one at the time is the
        // last that starts by then (half a millisecond's grace for rounding).
        if (time && haveLast && secondsOf(*frame) > *time + 0.0005) break;
        av_frame_unref(last.get());
        av_frame_move_ref(last.get(), frame.get());
        haveLast = true;
        if (!time && read == number) break;
    }

    // The picture as planes y4m names.
    const AVFrame& f = *last;
    const AVPixelFormat format = static_cast<AVPixelFormat>(f.format);
    const PlanarLayout layout = PlanarLayoutOf(format);
    const std::string colourSpace = layout.kind == PlanarLayout::Kind::kRefused ? "" : ColourSpaceOf(layout);
    if (colourSpace.empty()) {
        const char* name = av_get_pix_fmt_name(format);
        error = "preview shows 4:2:0, 4:2:2, 4:4:4, 8-bit 4:1:1 and grey pictures, not the " +
                std::string(name != nullptr ? name : "unknown") + " pictures of " + source.name;
        return false;
    }
    const bool fullRange = layout.fullRange || f.color_range == AVCOL_RANGE_JPEG;
    const std::string header = "YUV4MPEG2 W" + std::to_string(f.width) + " H" + std::to_string(f.height) + " C" +
                               colourSpace + (fullRange ? " XCOLORRANGE=FULL" : "");
    if (!ParseY4mStreamHeader(header, picture.header, error)) return false;
    const AVFrame* planes = &f;
    FramePtr repacked = NewFrame();
    FrameConverter converter;
    if (layout.kind == PlanarLayout::Kind::kRepack || (layout.kind == PlanarLayout::Kind::kPlanar && layout.fullRange)) {
        if (repacked == nullptr || !converter.Convert(f, repacked.get(), layout.planar, true)) {
            error = "not enough memory for a frame";
            return false;
        }
        planes = repacked.get();
    }
    const Y4mFrameLayout y4m = FrameLayoutOf(picture.header);
    picture.frame.assign(y4m.frameBytes, 0);
    CopyPlane(picture.frame.data(), planes->data[0], planes->linesize[0],
              static_cast<size_t>(f.width) * static_cast<size_t>(y4m.bytesPerSample), f.height);
    if (layout.kind != PlanarLayout::Kind::kGrey) {
        const size_t rowBytes = static_cast<size_t>(y4m.chromaWidth) * static_cast<size_t>(y4m.bytesPerSample);
        for (int c = 1; c <= 2; ++c) {
            CopyPlane(picture.frame.data() + y4m.lumaBytes + static_cast<size_t>(c - 1) * y4m.chromaBytes,
                      planes->data[c], planes->linesize[c], rowBytes, y4m.chromaHeight);
        }
    }
    picture.seconds = secondsOf(f);
    return true;
}

}  // namespace trelvane::cli
