// Frames repacked or converted by libswscale, into buffers reused while free.
#include "av/frame_convert.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace trelvane::cli {

FrameConverter::~FrameConverter() { sws_freeContext(context_); }

bool FrameConverter::Convert(const AVFrame& from, AVFrame* to, AVPixelFormat format, bool exact) {
    const bool reusable = to->buf[0] != nullptr && to->format == format && to->width == from.width &&
                          to->height == from.height && av_frame_is_writable(to) != 0;
    if (!reusable) {
        av_frame_unref(to);
        to->format = format;
        to->width = from.width;
        to->height = from.height;
        if (av_frame_get_buffer(to, 0) < 0) return false;
    }
    if (format == from.format) return av_frame_copy(to, &from) >= 0 && av_frame_copy_props(to, &from) >= 0;
    // Same size, same depth: the unscaled paths copy samples. A conversion
    // the encoder needs scales chroma with care.
    const int flags = exact ? SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT
                            : SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;
    context_ = sws_getCachedContext(context_, from.width, from.height, static_cast<AVPixelFormat>(from.format),
                                    from.width, from.height, format, flags, nullptr, nullptr, nullptr);
    if (context_ == nullptr) return false;
    sws_scale(context_, from.data, from.linesize, 0, from.height, to->data, to->linesize);
    return av_frame_copy_props(to, &from) >= 0;
}

}  // namespace trelvane::cli
