// Pictures moved between pixel formats of the same size by libswscale:
// repacking (YUY2, NV12, P010, ... into planes; every sample unchanged; the
// few packings it does not read, such as NV16, are moved sample by sample as
// FFmpeg's pixel format descriptors place them), or converting the filtered
// frames into a format the encoder takes.
#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
}

struct AVFrame;
struct SwsContext;

namespace trelvane::cli {

class FrameConverter {
public:
    FrameConverter() = default;
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // Writes `from` into `to` in `format`, with its properties (timestamps,
    // interlacing, colour tags). `to` keeps its buffers from frame to frame
    // while nothing else holds them. exact: a repacking, where every sample
    // keeps its value (in the same format, a copy); else the converter
    // scales chroma as it must. False
    // when memory could not be had.
    bool Convert(const AVFrame& from, AVFrame* to, AVPixelFormat format, bool exact);

private:
    SwsContext* context_ = nullptr;
};

}  // namespace trelvane::cli
