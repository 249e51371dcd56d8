// The chroma planes of a subsampled picture through the frame driver's row loop.
#include "convert/chroma_planes.h"

#include <cstring>

#include "convert/chroma_codes.h"
#include "convert/plane_samples.h"
#include "frame/row_loop.h"
#include "kernels/scalar/chroma_rows.h"

namespace trelvane {

namespace {

// The two planes as the row loop's source and sink: codes in, converted to
// YC48 (and for 4:1:1 interpolated to the half rate) with edge extension;
// the processed half-rate lines out, converted back. 8- and 10-bit
// limited-range chroma takes the conversions of chroma_codes.h, straight
// between the rows and the lines (4:1:1 through the half-rate
// interpolation); every other scale the lookup tables.
template <int Bytes>
class PlaneRows {
public:
    PlaneRows(const ChromaPlanes& planes, int n, const ConversionTables& tables)
        : planes_(planes),
          cb_{planes.cb, planes.cbStride},
          cr_{planes.cr, planes.crStride},
          n_(n),
          step_(planes.sampleStep != 0 ? static_cast<int>(planes.sampleStep) : Bytes),
          full_(planes.pixelsPerSample == 1),
          quarter_(planes.pixelsPerSample == 4),
          written_(full_ ? 2 * n : (quarter_ ? (n + 1) / 2 : n)),
          in_(tables.chromaIn.data()),
          out_(tables.chromaOut.data()),
          codes_(ProcessChromaCodeKernels(tables.scale)),
          halfStep_(full_ ? 2 * step_ : step_),
          quarterQuad_(quarter_ && Bytes == 1 && codes_ != nullptr &&
                       planes.samples + 2 * kQuadEdge <= 2 * n) {}

    void GatherScalar(int r, const WorkBuffers& b) {
        GatherLine(b.padCr, cr_.Row(r), b);
        GatherLine(b.padCb, cb_.Row(r), b);
    }

    void GatherPacked(const PackedKernels& k, int r, const WorkBuffers& b) {
        GatherPackedLine(k, b.padCr, cr_, r, b);
        GatherPackedLine(k, b.padCb, cb_, r, b);
    }

    // 4:4:4 chroma comes back at the full rate, interpolated by the path's
    // own interpolator as a YC frame's is.
    void ScatterScalar(int r, const WorkBuffers& b) {
        if (full_) {
            UpsampleChroma2x(b.padCr, b.lowCr, n_);
            UpsampleChroma2x(b.padCb, b.lowCb, n_);
        }
        ScatterLine(cr_.Row(r), full_ ? b.padCr : b.lowCr);
        ScatterLine(cb_.Row(r), full_ ? b.padCb : b.lowCb);
    }

    void ScatterPacked(const PackedKernels& k, int r, const WorkBuffers& b) {
        if (full_) {
            k.upsampleChroma2xQuad(b.padCr, b.lowCr, n_);
            k.upsampleChroma2xQuad(b.padCb, b.lowCb, n_);
        }
        ScatterPackedLine(cr_, r, full_ ? b.padCr : b.lowCr, b.padCr);
        ScatterPackedLine(cb_, r, full_ ? b.padCb : b.lowCb, b.padCb);
    }

    // The samples after the written ones keep their chroma; they still make
    // the trip to YC48 and back, which deeper samples do not survive
    // unchanged.
    void RoundTripLastSamples() const {
        for (const Plane& plane : {cb_, cr_}) {
            for (int r = 0; r < planes_.rows; ++r) {
                uint8_t* row = plane.Row(r);
                for (int j = written_; j < planes_.samples; ++j) Store(row, j, in_[Load(row, j)]);
            }
        }
    }

private:
    struct Plane {
        uint8_t* data;
        size_t stride;
        uint8_t* Row(int r) const { return data + static_cast<size_t>(r) * stride; }
    };

    unsigned Load(const uint8_t* row, int j) const {
        return LoadSample<Bytes>(row + static_cast<size_t>(j) * static_cast<size_t>(step_), 0);
    }
    void Store(uint8_t* row, int j, int v) const {
        StoreSample<Bytes>(row + static_cast<size_t>(j) * static_cast<size_t>(step_), 0, OutCode(out_, v));
    }

    // The row's half-rate samples in YC48: n of them, from the row's own
    // samples, every second one of 4:4:4 or, for 4:1:1, interpolated from
    // all of them (2 per sample, the last one or two unused). `scratch`
    // holds the quarter-rate samples meanwhile.
    void HalfRate(int16_t* dst, const uint8_t* row, int16_t* scratch) const {
        const int count = quarter_ ? planes_.samples : n_;
        int16_t* const codes = quarter_ ? scratch : dst;
        const int every = full_ ? 2 : 1;
        if (codes_ != nullptr) {
            codes_->toYc48(codes, row, count, every * step_);
        } else {
            for (int j = 0; j < count; ++j) codes[j] = in_[Load(row, every * j)];
        }
        if (quarter_) UpsampleChroma2x(dst, codes, count);
    }

    // A ChromaLine: 16 copies of half-rate sample 0, the n samples, 16
    // copies of sample n - 1. lowCr serves as scratch.
    void GatherLine(int16_t* line, const uint8_t* row, const WorkBuffers& b) const {
        int16_t* const body = line + kLineEdge;
        HalfRate(body, row, b.lowCr);
        for (int e = 0; e < kLineEdge; ++e) {
            line[e] = body[0];
            body[n_ + e] = body[n_ - 1];
        }
    }

    // 4:1:1 rows of 8-bit codes, four at a time: the quarter-rate samples as
    // a QuadLine in `scratch`, brought to the half rate by the packed
    // interpolator. Codes of 8 bits lie within +-2341 in YC48, where its
    // sums never saturate, so it gives the one-row interpolator's values
    // but for the last odd one, which takes the one-row rule
    // (18 s[S-1] - 2 s[S-2] + 8) >> 4 here.
    void QuarterToHalfRate(const PackedKernels& k, int16_t* body, const uint8_t* const (&rows)[kQuadLanes],
                           int16_t* scratch) const {
        const int s = planes_.samples;
        int16_t* const quarter = scratch + kQuadLanes * kQuadEdge;
        codes_->toQuadLine(scratch, rows, s, step_);
        k.upsampleChroma2xQuad(body, quarter, s);
        if (s < 2) return;
        for (int lane = 0; lane < kQuadLanes; ++lane) {
            const int last = quarter[kQuadLanes * (s - 1) + lane];
            const int prev = quarter[kQuadLanes * (s - 2) + lane];
            body[kQuadLanes * (2 * s - 1) + lane] = static_cast<int16_t>((18 * last - 2 * prev + 8) >> 4);
        }
    }

    // A QuadLine from rows r .. r+3 (lane k from row r + k), with 16 edge
    // positions on either side. lowCr and lowCb serve as scratch for the
    // rows whose half-rate line is made first (4:1:1, and 4:4:4 through the
    // tables).
    void GatherPackedLine(const PackedKernels& k, int16_t* line, const Plane& plane, int r,
                          const WorkBuffers& b) const {
        const uint8_t* rows[kQuadLanes];
        for (int lane = 0; lane < kQuadLanes; ++lane) rows[lane] = plane.Row(r + lane);
        if (codes_ != nullptr && !quarter_) {
            codes_->toQuadLine(line, rows, n_, halfStep_);
            return;
        }
        int16_t* const body = line + kQuadLanes * kQuadEdge;
        if (quarterQuad_) {
            QuarterToHalfRate(k, body, rows, b.lowCr);
        } else if (quarter_ || full_) {
            for (int lane = 0; lane < kQuadLanes; ++lane) {
                HalfRate(b.lowCb, rows[lane], b.lowCr);
                for (int j = 0; j < n_; ++j) body[kQuadLanes * j + lane] = b.lowCb[j];
            }
        } else {
            for (int j = 0; j < n_; ++j) {
                // One 8-byte store per position instead of four 2-byte ones.
                uint64_t position = 0;
                for (int lane = 0; lane < kQuadLanes; ++lane) {
                    const auto sample = static_cast<uint16_t>(in_[Load(rows[lane], j)]);
                    position |= uint64_t{sample} << (16 * lane);
                }
                std::memcpy(body + kQuadLanes * j, &position, sizeof position);
            }
        }
        const size_t positionBytes = kQuadLanes * sizeof(int16_t);
        for (int e = 0; e < kQuadEdge; ++e) {
            std::memcpy(line + kQuadLanes * e, body, positionBytes);
            std::memcpy(body + kQuadLanes * (n_ + e), body + kQuadLanes * (n_ - 1), positionBytes);
        }
    }

    // The written samples of a row from a line read every `step` values (1
    // for a scalar line, 4 for a lane of a packed line): every sample of a
    // half-rate line or of 4:4:4's full-rate one, every second for 4:1:1.
    void ScatterSamples(uint8_t* row, const int16_t* line, int step) const {
        const int take = quarter_ ? 2 * step : step;
        for (int j = 0; j < written_; ++j) Store(row, j, line[take * j]);
    }

    void ScatterLine(uint8_t* row, const int16_t* line) const {
        if (codes_ != nullptr && !quarter_) {
            codes_->fromYc48(row, line, written_, step_);
        } else {
            ScatterSamples(row, line, 1);
        }
    }

    // 4:1:1 takes every second position of the line, gathered into
    // `scratch` for the conversion when it takes vectors.
    void ScatterPackedLine(const Plane& plane, int r, const int16_t* line, int16_t* scratch) const {
        uint8_t* rows[kQuadLanes];
        for (int k = 0; k < kQuadLanes; ++k) rows[k] = plane.Row(r + k);
        const size_t positionBytes = kQuadLanes * sizeof(int16_t);
        if (quarterQuad_) {
            for (int j = 0; j < written_; ++j) {
                std::memcpy(scratch + kQuadLanes * j, line + 2 * kQuadLanes * j, positionBytes);
            }
            codes_->fromQuad(rows, scratch, written_, step_);
        } else if (codes_ != nullptr && !quarter_) {
            codes_->fromQuad(rows, line, written_, step_);
        } else {
            for (int k = 0; k < kQuadLanes; ++k) ScatterSamples(rows[k], line + k, kQuadLanes);
        }
    }

    ChromaPlanes planes_;
    Plane cb_;
    Plane cr_;
    int n_;            // half-rate samples of a filter row
    int step_;         // bytes from a sample to the next
    bool full_;        // 4:4:4
    bool quarter_;     // 4:1:1
    int written_;      // samples of a row written back from the filter
    const int16_t* in_;    // YC48 by code
    const uint16_t* out_;  // code by YC48 value + 32768
    const ChromaCodeKernels* codes_;  // the conversions of the scale, or null: the tables
    int halfStep_;        // bytes from a half-rate sample to the next (not 4:1:1)
    bool quarterQuad_;    // 4:1:1 of 8-bit codes, with room for its quarter-rate QuadLine
};

template <int Bytes>
void RunPlanes(const ChromaPlanes& planes, int width, const ConversionTables& tables,
               const FilterSettings& settings, const WorkBuffers& buffers,
               const PackedKernels& kernels) {
    PlaneRows<Bytes> rows(planes, width / 2, tables);
    RunRows(buffers, kernels, settings, width, planes.rows, rows);
    rows.RoundTripLastSamples();
}

}  // namespace

bool FilterChromaPlanes(const ChromaPlanes& planes, int width, const ConversionTables& tables,
                        const FilterSettings& settings, WorkBuffers& buffers,
                        const PackedKernels& kernels) {
    // Sized as for a YC frame whose pitch is the width.
    if (EnsureWorkBuffers(buffers, width) == 0) return false;
    if (planes.bytesPerSample == 1) {
        RunPlanes<1>(planes, width, tables, settings, buffers, kernels);
    } else {
        RunPlanes<2>(planes, width, tables, settings, buffers, kernels);
    }
    return true;
}

}  // namespace trelvane
