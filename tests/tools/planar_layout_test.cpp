// Decoded pixel formats as the filter takes them: which are filtered as they
// are, repacked or refused, and a repacking that keeps every sample, checked
// against FFmpeg's own descriptor of each packed layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "av/frame_convert.h"
#include "av/planar_layout.h"
#include "support/test_seed.h"

namespace trelvane::cli {
namespace {

using Kind = PlanarLayout::Kind;

TEST(PlanarLayout, FormatsAreTakenAsTheyAreRepackedPassedOrRefused) {
    const struct {
        AVPixelFormat format;
        Kind kind;
        AVPixelFormat planar;
        int pixelsPerSample;
        int rowStep;
        bool fullRange;
    } cases[] = {
        {AV_PIX_FMT_YUV422P, Kind::kPlanar, AV_PIX_FMT_YUV422P, 2, 1, false},
        {AV_PIX_FMT_YUV420P10LE, Kind::kPlanar, AV_PIX_FMT_YUV420P10LE, 2, 2, false},
        {AV_PIX_FMT_YUV411P, Kind::kPlanar, AV_PIX_FMT_YUV411P, 4, 1, false},
        {AV_PIX_FMT_YUVJ422P, Kind::kPlanar, AV_PIX_FMT_YUV422P, 2, 1, true},
        {AV_PIX_FMT_YUYV422, Kind::kRepack, AV_PIX_FMT_YUV422P, 2, 1, false},
        {AV_PIX_FMT_NV12, Kind::kRepack, AV_PIX_FMT_YUV420P, 2, 2, false},
        {AV_PIX_FMT_P010LE, Kind::kRepack, AV_PIX_FMT_YUV420P10LE, 2, 2, false},
        {AV_PIX_FMT_YUV444P16BE, Kind::kRepack, AV_PIX_FMT_YUV444P16LE, 1, 1, false},
        {AV_PIX_FMT_GRAY10LE, Kind::kGrey, AV_PIX_FMT_GRAY10LE, 2, 1, false},
    };
    for (const auto& c : cases) {
        const PlanarLayout layout = PlanarLayoutOf(c.format);
        SCOPED_TRACE(av_get_pix_fmt_name(c.format));
        EXPECT_EQ(layout.kind, c.kind);
        EXPECT_EQ(layout.planar, c.planar);
        EXPECT_EQ(layout.fullRange, c.fullRange);
        if (c.kind != Kind::kGrey) {
            EXPECT_EQ(layout.pixelsPerSample, c.pixelsPerSample);
            EXPECT_EQ(layout.chromaRowStep, c.rowStep);
        }
    }
    for (const AVPixelFormat rgb : {AV_PIX_FMT_RGB24, AV_PIX_FMT_BGR0, AV_PIX_FMT_GBRP10LE, AV_PIX_FMT_PAL8}) {
        const PlanarLayout layout = PlanarLayoutOf(rgb);
        EXPECT_EQ(layout.kind, Kind::kRefused) << av_get_pix_fmt_name(rgb);
        EXPECT_TRUE(layout.notYCbCr) << av_get_pix_fmt_name(rgb);
    }
    // FFmpeg has no reader that unpacks it exactly.
    EXPECT_EQ(PlanarLayoutOf(AV_PIX_FMT_UYYVYY411).kind, Kind::kRefused);
    EXPECT_NE(NotYCbCrMessage(AV_PIX_FMT_GBRP10LE, "a b.mkv").find("format=yuv444p10le -c:v ffv1"), std::string::npos);
}

// Random samples in the planar twin, packed by FFmpeg's descriptor of the
// packed layout (which knows nothing of libswscale), and repacked: every
// plane must come back as it was, for every format that is repacked. (NV16,
// NV20, Y210BE and AYUV64BE, which libswscale does not read, are unpacked by
// their descriptors too.)
TEST(PlanarLayout, RepackingKeepsEverySample) {
    const uint32_t seed = test::TestSeed();
    SCOPED_TRACE(test::SeedTrace(seed));
    std::mt19937 random(seed);
    constexpr int kWidth = 36;
    constexpr int kHeight = 6;
    int repacked = 0;
    for (const AVPixFmtDescriptor* d = av_pix_fmt_desc_next(nullptr); d != nullptr; d = av_pix_fmt_desc_next(d)) {
        const AVPixelFormat packed = av_pix_fmt_desc_get_id(d);
        if (PlanarLayoutOf(packed).kind != Kind::kRepack) continue;
        ++repacked;
        const PlanarLayout layout = PlanarLayoutOf(packed);
        SCOPED_TRACE(av_get_pix_fmt_name(packed));
        const AVPixFmtDescriptor* from = av_pix_fmt_desc_get(layout.planar);
        const AVPixFmtDescriptor* to = av_pix_fmt_desc_get(packed);
        AVFrame* planar = av_frame_alloc();
        AVFrame* bytes = av_frame_alloc();
        AVFrame* back = av_frame_alloc();
        for (AVFrame* f : {planar, bytes}) {
            f->format = f == planar ? layout.planar : packed;
            f->width = kWidth;
            f->height = kHeight;
            ASSERT_GE(av_frame_get_buffer(f, 0), 0);
            // The descriptor's writer ORs each sample into its bits.
            for (AVBufferRef* b : f->buf) {
                if (b != nullptr) std::fill(b->data, b->data + b->size, uint8_t{0});
            }
        }
        std::vector<uint16_t> line(kWidth);
        for (int c = 0; c < from->nb_components; ++c) {
            const int across = c == 1 || c == 2 ? AV_CEIL_RSHIFT(kWidth, from->log2_chroma_w) : kWidth;
            const int down = c == 1 || c == 2 ? AV_CEIL_RSHIFT(kHeight, from->log2_chroma_h) : kHeight;
            for (int y = 0; y < down; ++y) {
                for (uint16_t& v : line) v = static_cast<uint16_t>(random() & ((1u << from->comp[c].depth) - 1));
                av_write_image_line2(line.data(), planar->data, planar->linesize, from, 0, y, c, across, 2);
                av_write_image_line2(line.data(), bytes->data, bytes->linesize, to, 0, y, c, across, 2);
            }
        }
        FrameConverter converter;
        ASSERT_TRUE(converter.Convert(*bytes, back, layout.planar, true));
        for (int c = 0; c < from->nb_components; ++c) {
            const int across = c == 1 || c == 2 ? AV_CEIL_RSHIFT(kWidth, from->log2_chroma_w) : kWidth;
            const int down = c == 1 || c == 2 ? AV_CEIL_RSHIFT(kHeight, from->log2_chroma_h) : kHeight;
            const size_t rowBytes = static_cast<size_t>(across) * (from->comp[c].depth > 8 ? 2 : 1);
            for (int y = 0; y < down; ++y) {
                const uint8_t* want = planar->data[c] + static_cast<ptrdiff_t>(y) * planar->linesize[c];
                const uint8_t* got = back->data[c] + static_cast<ptrdiff_t>(y) * back->linesize[c];
                EXPECT_EQ(std::vector<uint8_t>(got, got + rowBytes), std::vector<uint8_t>(want, want + rowBytes))
                    << "plane " << c << " row " << y;
            }
        }
        av_frame_free(&planar);
        av_frame_free(&bytes);
        av_frame_free(&back);
    }
    // YUY2, UYVY, NV12, NV16, P010, Y210, the big-endian planes and more.
    EXPECT_GT(repacked, 30);
}

}  // namespace
}  // namespace trelvane::cli
