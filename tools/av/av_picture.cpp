// The decoded pictures of a video file, found by time, laid out as y4m frames.
#include "av/av_picture.h"

#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "av/planar_layout.h"

namespace trelvane::cli {

namespace {

// The y4m colour space of a planar layout, "" for one y4m cannot name.
std::string ColourSpaceOf(const PlanarLayout& layout) {
    // Only depths above 8 get a suffix, so an 8-bit layout names just its chroma form.
    const std::string bits = layout.depth > 8 ? std::to_string(layout.depth) : "";
    std::string name;
    if (layout.kind == PlanarLayout::Kind::kGrey) {
        name = "mono";
    } else if (layout.pixelsPerSample == 1 && layout.chromaRowStep == 1) {
        name = "444";
    } else if (layout.pixelsPerSample == 2 && layout.chromaRowStep == 1) {
        name = "422";
    } else if (layout.pixelsPerSample == 2 && layout.chromaRowStep == 2) {
        name = "420";
    } else if (layout.pixelsPerSample == 4 && layout.chromaRowStep == 1 && bits.empty()) {
        // 4:1:1 is named only at 8 bits and returns at once, so it never takes a depth suffix.
        return "411";
    } else {
        return "";
    }
    // "C422p10", but "Cmono10".
    if (!bits.empty() && layout.kind != PlanarLayout::Kind::kGrey) name += 'p';
    return name.append(bits);
}

// Copies `rows` rows of `bytes` each from a plane with its own stride.
void CopyPlane(uint8_t* to, const uint8_t* from, int stride, size_t bytes, int rows) {
    for (int y = 0; y < rows; ++y) {
        // Source rows are stride bytes apart, but y4m rows are packed back to back at `bytes`
        // each; the offset is computed in ptrdiff_t so large planes cannot overflow int.
        std::memcpy(to + static_cast<size_t>(y) * bytes, from + static_cast<ptrdiff_t>(y) * stride, bytes);
    }
}

}  // namespace

std::string TimeText(double seconds) {
    char text[32];
    const int minutes = static_cast<int>(seconds / 60);
    // Minutes are truncated and the remainder is zero-padded to width 5: 754.5 seconds gives 12
    // and 34.50, so "12:34.50", and 4.5 seconds gives "0:04.50".
    std::snprintf(text, sizeof text, "%d:%05.2f", minutes, seconds - 60.0 * minutes);
    return text;
}

AvPictureReader::AvPictureReader() : decoded_(av_frame_alloc()), repacked_(av_frame_alloc()) {}

AvPictureReader::~AvPictureReader() {
    av_frame_free(&decoded_);
    av_frame_free(&repacked_);
}

bool AvPictureReader::Open(const AvInputSource& source, std::string& error) {
    // The constructor does not check its two allocations, so a failed one is reported here before
    // anything is read.
    if (decoded_ == nullptr || repacked_ == nullptr) {
        error = "not enough memory for a frame";
        return false;
    }
    if (!input_.Open(source, error)) return false;
    // start_ is the origin for both picture times and seeking; a stream with no start time counts
    // from 0.
    start_ = input_.video()->start_time != AV_NOPTS_VALUE ? input_.video()->start_time : 0;
    name_ = source.name;
    return true;
}

double AvPictureReader::frameRate() const {
    const AVRational rate = input_.video()->avg_frame_rate;
    // An unknown or malformed average rate (a numerator or denominator of 0 or below) gives 0
    // rather than a division.
    return rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
}

double AvPictureReader::frameSeconds() const {
    const double rate = frameRate();
    return rate > 0 ? 1 / rate : 0.0;
}

bool AvPictureReader::SeekTo(double seconds) {
    const AVRational base = input_.video()->time_base;
    // Seconds are rounded to microseconds, rescaled to the stream's time base and offset by
    // start_; 2.5 s with base 1/90000 and start 0 gives 225000.
    return input_.SeekTo(start_ + av_rescale_q(std::llround(seconds * AV_TIME_BASE), AVRational{1, AV_TIME_BASE}, base));
}

AvInput::Result AvPictureReader::Next(AvPicture& picture, std::string& error) {
    av_frame_unref(decoded_);
    // Packets of other streams go to the callback and are freed at once.
    const AvInput::Result result = input_.Next(decoded_, [](AVPacket* packet) { av_packet_free(&packet); }, error);
    if (result != AvInput::Result::kFrame) return result;
    const AVFrame& f = *decoded_;
    const AVPixelFormat format = static_cast<AVPixelFormat>(f.format);
    const PlanarLayout layout = PlanarLayoutOf(format);
    // Refused layouts get "" here and fall into the error below.
    const std::string colourSpace = layout.kind == PlanarLayout::Kind::kRefused ? "" : ColourSpaceOf(layout);
    if (colourSpace.empty()) {
        const char* name = av_get_pix_fmt_name(format);
        error = "preview shows 4:2:0, 4:2:2, 4:4:4, 8-bit 4:1:1 and grey pictures, not the " +
                std::string(name != nullptr ? name : "unknown") + " pictures of " + name_;
        return AvInput::Result::kError;
    }
    // The range is full when the pixel format itself is full-range or the frame is marked JPEG
    // range.
    const bool fullRange = layout.fullRange || f.color_range == AVCOL_RANGE_JPEG;
    const std::string header = "YUV4MPEG2 W" + std::to_string(f.width) + " H" + std::to_string(f.height) + " C" +
                               colourSpace + (fullRange ? " XCOLORRANGE=FULL" : "");
    // The header goes through the y4m parser, so picture.header matches that of a y4m stream with
    // these samples.
    if (!ParseY4mStreamHeader(header, picture.header, error)) return AvInput::Result::kError;
    // Packed and semi-planar pictures into planes, every sample unchanged.
    const AVFrame* planes = &f;
    // Packed and semi-planar frames, and full-range planar ones, are converted exactly into the
    // layout's planar format.
    if (layout.kind == PlanarLayout::Kind::kRepack || (layout.kind == PlanarLayout::Kind::kPlanar && layout.fullRange)) {
        if (!converter_.Convert(f, repacked_, layout.planar, true)) {
            error = "not enough memory for a frame";
            return AvInput::Result::kError;
        }
        planes = repacked_;
    }
    const Y4mFrameLayout y4m = FrameLayoutOf(picture.header);
    // The buffer is sized to one whole y4m frame and zero-filled.
    picture.frame.assign(y4m.frameBytes, 0);
    CopyPlane(picture.frame.data(), planes->data[0], planes->linesize[0],
              static_cast<size_t>(f.width) * static_cast<size_t>(y4m.bytesPerSample), f.height);
    if (layout.kind != PlanarLayout::Kind::kGrey) {
        const size_t rowBytes = static_cast<size_t>(y4m.chromaWidth) * static_cast<size_t>(y4m.bytesPerSample);
        for (int c = 1; c <= 2; ++c) {
            // The Cb plane follows luma and Cr follows Cb, each chromaBytes long.
            CopyPlane(picture.frame.data() + y4m.lumaBytes + static_cast<size_t>(c - 1) * y4m.chromaBytes,
                      planes->data[c], planes->linesize[c], rowBytes, y4m.chromaHeight);
        }
    }
    // A frame with no timestamp is treated as if at start_, so it reads as 0 seconds.
    const int64_t ts = f.best_effort_timestamp != AV_NOPTS_VALUE ? f.best_effort_timestamp : start_;
    picture.seconds = static_cast<double>(ts - start_) * av_q2d(input_.video()->time_base);
    return AvInput::Result::kFrame;
}

}  // namespace trelvane::cli
