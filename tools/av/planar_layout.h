// Which decoded pictures the filter takes, and as what planes: planar YCbCr
// as it is, yuvj* as its twin with full range, packed and semi-planar YCbCr
// (YUY2, UYVY, NV12, P010, ...) repacked into the planar form of the same
// depth and subsampling, grey passed through, and everything else refused;
// and how their fields and chroma rows lie.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/pixfmt.h>
}

#include "convert/chroma_shift_planes.h"
#include "convert/test_pattern_picture.h"

struct AVFrame;
struct AVStream;

namespace trelvane::cli {

struct PlanarLayout {
    enum class Kind {
        kPlanar,   // filtered as it is (a yuvj* format as its yuv* twin)
        kRepack,   // repacked into `planar` first, every sample unchanged
        kGrey,     // no chroma: passes through
        kRefused,  // not YCbCr (NotYCbCrMessage), or `refusal` says why
    };
    Kind kind = Kind::kRefused;
    AVPixelFormat planar = AV_PIX_FMT_NONE;  // the format filtered and encoded
    bool fullRange = false;                  // a yuvj* format
    int depth = 8;
    int pixelsPerSample = 2;  // across: 1, 2 or 4
    int chromaRowStep = 1;    // down: 1, 2 or 4
    bool notYCbCr = false;
    std::string refusal;
};

PlanarLayout PlanarLayoutOf(AVPixelFormat format);

// The one line that refuses a picture of `format` (RGB and other pictures
// without Cb and Cr), with the ffmpeg command that converts `input` into
// YCbCr knowingly.
std::string NotYCbCrMessage(AVPixelFormat format, const std::string& input);

// The planes of a frame in a planar layout (Cb and Cr with the same row
// stride). Width and height are the frame's.
PicturePlanes PlanesOf(const AVFrame& frame, const PlanarLayout& layout);

// The field order of a video stream: the stream's own, or where it says
// nothing (DV in AVI), its first frame's.
AVFieldOrder FieldOrderOf(const AVStream& video, const AVFrame& first);

// How the chroma of pictures in a layout lies, for shifting and measuring
// it: each field's rows kept apart unless `order` is progressive or unknown.
ChromaGrid ChromaGridOf(const PlanarLayout& layout, AVFieldOrder order);

}  // namespace trelvane::cli
