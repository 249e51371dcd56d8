// Decoded picture formats sorted into what the filter takes and how.
#include "av/planar_layout.h"

#include <filesystem>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "io/container_magic.h"

namespace trelvane::cli {

namespace {

// A format counts as a full-range twin when its name starts with "yuvj". substr(0, 4) of a shorter
// name is the whole name, so this never throws and simply compares unequal.
bool IsJpegTwin(const AVPixFmtDescriptor* d) { return std::string_view(d->name).substr(0, 4) == "yuvj"; }

// Planes Y, Cb, Cr (and alpha) of one sample each, in the machine's order.
bool IsPlainPlanar(const AVPixFmtDescriptor* d) {
    // Only descriptors without the BE flag pass, so a big-endian planar format is handed to
    // PlanarTwin like any packed one.
    if ((d->flags & AV_PIX_FMT_FLAG_PLANAR) == 0 || (d->flags & AV_PIX_FMT_FLAG_BE) != 0) return false;
    // RGB, float and 1-bit bitstream formats have no plain planar YCbCr form here.
    if ((d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BITSTREAM)) != 0) return false;
    // Samples of 9 to 16 bits take two bytes, 8 bits or fewer one; every component must step by
    // exactly that many bytes.
    const int bytes = d->comp[0].depth > 8 ? 2 : 1;
    for (int c = 0; c < d->nb_components; ++c) {
        const AVComponentDescriptor& comp = d->comp[c];
        // Component c must be alone at offset 0 of plane c, unshifted, at luma's depth. NV12 fails
        // because Cr shares plane 1 (comp[2].plane is 1, not 2), and P010 fails on its shift.
        if (comp.plane != c || comp.step != bytes || comp.offset != 0 || comp.shift != 0 ||
            comp.depth != d->comp[0].depth) {
            return false;
        }
    }
    return true;
}

// The plain planar format with the same subsampling, depth and alpha.
AVPixelFormat PlanarTwin(const AVPixFmtDescriptor* of) {
    const bool alpha = (of->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    for (const AVPixFmtDescriptor* d = av_pix_fmt_desc_next(nullptr); d != nullptr; d = av_pix_fmt_desc_next(d)) {
        // Grey formats drop out by their component count, and yuvj* formats are skipped so the
        // twin is always the limited-range name.
        if (!IsPlainPlanar(d) || IsJpegTwin(d) || d->nb_components != (alpha ? 4 : 3)) continue;
        // The first descriptor in FFmpeg's order with the same subsampling and luma depth wins.
        // For yuyv422 (log2_chroma_w 1, log2_chroma_h 0, depth 8) that is yuv422p.
        if (d->log2_chroma_w == of->log2_chroma_w && d->log2_chroma_h == of->log2_chroma_h &&
            d->comp[0].depth == of->comp[0].depth) {
            return av_pix_fmt_desc_get_id(d);
        }
    }
    // PlanarLayoutOf turns this into a refusal.
    return AV_PIX_FMT_NONE;
}

}  // namespace

// The layout starts as kRefused, and only the grey, planar and repack paths below change its kind.
// The not-YCbCr path also leaves it kRefused, with notYCbCr set instead of a refusal text.
PlanarLayout PlanarLayoutOf(AVPixelFormat format) {
    PlanarLayout layout;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    const char* name = d != nullptr ? d->name : "unknown";
    // These flags mark pictures without Cb and Cr samples. The xyz* formats carry no such flag, so
    // they are caught by name below.
    const unsigned notYCbCr = AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BAYER |
                              AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BITSTREAM;
    if (d == nullptr || (d->flags & notYCbCr) != 0 || std::string_view(name).substr(0, 3) == "xyz") {
        layout.notYCbCr = true;
        return layout;
    }
    layout.depth = d->comp[0].depth;
    // With fewer than three components (grey, or grey with alpha such as ya8), the format is kept
    // as it is and there is no chroma to place.
    if (d->nb_components < 3) {
        layout.kind = PlanarLayout::Kind::kGrey;
        layout.planar = format;
        return layout;
    }
    // UYYVYY's descriptor cannot place its second Y of a pair, and libswscale
    // does not read it: nothing in FFmpeg unpacks it exactly.
    if (format == AV_PIX_FMT_UYYVYY411) {
        layout.refusal = "FFmpeg cannot unpack uyyvyy411 pictures sample for sample";
        return layout;
    }
    // Subsampling coarser than 4 in either direction, or samples deeper than 16 bits, fall outside
    // the 1, 2 or 4 steps and the 1- or 2-byte samples used later.
    if (d->log2_chroma_w > 2 || d->log2_chroma_h > 2 || layout.depth > 16) {
        layout.refusal = std::string("pictures in ") + name + " have a chroma layout the filter does not take";
        return layout;
    }
    // 4:2:0 gives pixelsPerSample 2 and chromaRowStep 2, 4:1:1 gives 4 and 1, and 4:4:4 gives 1
    // and 1.
    layout.pixelsPerSample = 1 << d->log2_chroma_w;
    layout.chromaRowStep = 1 << d->log2_chroma_h;
    layout.fullRange = IsJpegTwin(d);
    // A yuvj* format always goes through PlanarTwin, even though it is planar, so that `planar`
    // names its yuv* twin while fullRange keeps the range.
    layout.planar = IsPlainPlanar(d) && !layout.fullRange ? format : PlanarTwin(d);
    if (layout.planar == AV_PIX_FMT_NONE) {
        layout.refusal = std::string("pictures in ") + name + " have no planar form of the same depth";
        return layout;
    }
    // A yuvj* format is kPlanar because its twin has the same memory layout. Only a change of
    // layout, such as from packed to planar, makes it kRepack.
    layout.kind = layout.planar == format || layout.fullRange ? PlanarLayout::Kind::kPlanar : PlanarLayout::Kind::kRepack;
    return layout;
}

// A depth over 8 suggests yuv444p10le, else yuv444p. The output name sits beside the input with
// "-ycbcr.mkv" in place of its extension: "caps/tape.avi" gives "caps/tape-ycbcr.mkv", and an
// empty input gives INPUT and INPUT-ycbcr.mkv.
std::string NotYCbCrMessage(AVPixelFormat format, const std::string& input) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    const std::string name = d != nullptr ? d->name : "an unknown format";
    const bool rgb = d != nullptr && (d->flags & AV_PIX_FMT_FLAG_RGB) != 0;
    const bool deep = d != nullptr && d->comp[0].depth > 8;
    const std::string in = input.empty() ? "INPUT" : ShellWord(input);
    const std::filesystem::path p(input.empty() ? "INPUT.mkv" : input);
    const std::string out = ShellWord((p.parent_path() / (p.stem().string() + "-ycbcr.mkv")).string());
    return std::string("the video is ") + (rgb ? "RGB" : "not YCbCr") + " (" + name +
           "): the filter works on the colour-difference signals Cb and Cr of YCbCr video, which it has not. "
           "Convert it first, choosing the matrix and range: ffmpeg -i " + in +
           " -map 0 -c copy -vf scale=out_color_matrix=bt601:out_range=tv,format=" +
           (deep ? "yuv444p10le" : "yuv444p") + " -c:v ffv1 -colorspace smpte170m -color_range tv " + out;
}

// The chroma counts round up. A 721x481 4:2:0 frame has (721 + 1) / 2 = 361 samples per row and
// (481 + 1) / 2 = 241 rows. Planes 1 and 2 are read as Cb and Cr, in that order.
PicturePlanes PlanesOf(const AVFrame& frame, const PlanarLayout& layout) {
    PicturePlanes picture;
    const int bytes = layout.depth > 8 ? 2 : 1;
    picture.luma = frame.data[0];
    picture.lumaStride = static_cast<size_t>(frame.linesize[0]);
    picture.width = frame.width;
    picture.height = frame.height;
    picture.chromaRowStep = layout.chromaRowStep;
    ChromaPlanes& c = picture.chroma;
    c.cb = frame.data[1];
    c.cr = frame.data[2];
    c.cbStride = static_cast<size_t>(frame.linesize[1]);
    c.crStride = static_cast<size_t>(frame.linesize[2]);
    c.bytesPerSample = bytes;
    c.pixelsPerSample = layout.pixelsPerSample;
    c.samples = (frame.width + layout.pixelsPerSample - 1) / layout.pixelsPerSample;
    c.rows = (frame.height + layout.chromaRowStep - 1) / layout.chromaRowStep;
    return picture;
}

// The stream's order is kept unless it is unknown and the first frame is interlaced. An unknown
// order with a progressive first frame stays AV_FIELD_UNKNOWN.
AVFieldOrder FieldOrderOf(const AVStream& video, const AVFrame& first) {
    const AVFieldOrder order = video.codecpar->field_order;
    if (order != AV_FIELD_UNKNOWN || first.interlaced_frame == 0) return order;
    return first.top_field_first != 0 ? AV_FIELD_TT : AV_FIELD_BB;
}

ChromaGrid ChromaGridOf(const PlanarLayout& layout, AVFieldOrder order) {
    ChromaGrid grid;
    grid.depth = layout.depth;
    grid.rowsPerChromaRow = layout.chromaRowStep;
    // TT, BB, TB and BT count as interlaced. Unknown is treated like progressive.
    grid.interlaced = order != AV_FIELD_UNKNOWN && order != AV_FIELD_PROGRESSIVE;
    return grid;
}

}  // namespace trelvane::cli
