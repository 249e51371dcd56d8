// Frames repacked or converted by libswscale, into buffers reused while free.
#include "av/frame_convert.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <vector>

namespace trelvane::cli {

namespace {

// Every sample of every component moved as FFmpeg's descriptors of the two
// layouts place it: for packings libswscale does not read.
void CopyByDescriptor(const AVFrame& from, AVFrame* to) {
    const AVPixFmtDescriptor* in = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(from.format));
    const AVPixFmtDescriptor* out = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(to->format));
    std::vector<uint16_t> line(static_cast<size_t>(from.width));
    const uint8_t* source[4] = {from.data[0], from.data[1], from.data[2], from.data[3]};
    for (int c = 0; c < std::min<int>(in->nb_components, out->nb_components); ++c) {
        const bool chroma = c == 1 || c == 2;
        const int across = chroma ? AV_CEIL_RSHIFT(from.width, in->log2_chroma_w) : from.width;
        const int down = chroma ? AV_CEIL_RSHIFT(from.height, in->log2_chroma_h) : from.height;
        const int plane = out->comp[c].plane;
        for (int y = 0; y < down; ++y) {
            // The writer ORs samples into their bits.
            std::fill_n(to->data[plane] + static_cast<ptrdiff_t>(y) * to->linesize[plane],
                        static_cast<size_t>(across) * static_cast<size_t>(out->comp[c].step), uint8_t{0});
            av_read_image_line2(line.data(), source, from.linesize, in, 0, y, c, across, 0, 2);
            av_write_image_line2(line.data(), to->data, to->linesize, out, 0, y, c, across, 2);
        }
    }
}

}  // namespace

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
    if (exact && sws_isSupportedInput(static_cast<AVPixelFormat>(from.format)) == 0) {
        CopyByDescriptor(from, to);
        return av_frame_copy_props(to, &from) >= 0;
    }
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
