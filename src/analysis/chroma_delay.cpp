// The chroma delay meter: gradient correlations of chroma against luma, per
// band of rows (across) and of columns (down), field by field.
#include "analysis/chroma_delay.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "convert/plane_samples.h"

namespace trelvane {

namespace {

constexpr int kMaxLagAcross = 10;  // pixels either way
constexpr int kMaxLagDown = 3;     // lines either way
constexpr int kBandLines = 16;     // lines of a field in a band across
constexpr int kStripPixels = 64;   // pixels of a strip down
// A band counts when chroma and luma gradients correlate at least this well
// at the best lag: noise alone, or colour without luma edges, stays below.
constexpr double kMinCorrelation = 0.3;
// Below this many bands (of distinct frames) there is too little evidence;
// above this spread the bands disagree too much to trust their median.
constexpr int kMinBands = 12;
constexpr double kMaxSpread = 0.35;
// Luma is blurred toward the chroma's band before its gradient is taken, so
// that the correlation is smooth across lags and its peak can be fitted.
constexpr double kAcrossBlur = 2.0;
constexpr double kDownBlur = 3.0;

using Plane = std::vector<float>;

// A Gaussian along rows of `width` floats, edges repeated.
void BlurRow(float* dst, const float* src, int width, double sigma) {
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    float taps[32];
    float sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        taps[i + radius] = static_cast<float>(std::exp(-0.5 * (i / sigma) * (i / sigma)));
        sum += taps[i + radius];
    }
    for (int i = 0; i <= 2 * radius; ++i) taps[i] /= sum;
    for (int x = 0; x < width; ++x) {
        float acc = 0;
        if (x >= radius && x + radius < width) {
            const float* s = src + x - radius;
            for (int i = 0; i <= 2 * radius; ++i) acc += taps[i] * s[i];
        } else {
            for (int i = -radius; i <= radius; ++i) acc += taps[i + radius] * src[std::clamp(x + i, 0, width - 1)];
        }
        dst[x] = acc;
    }
}

// The best lag of a correlation curve, refined by a parabola through it and
// its neighbours; false when the peak lies at the curve's end or is not one.
bool FitPeak(const double* corr, int lags, int firstLag, double& offset, int& best) {
    best = static_cast<int>(std::max_element(corr, corr + lags) - corr);
    if (best == 0 || best == lags - 1 || corr[best] <= 0) return false;
    const double a = corr[best - 1], b = corr[best], c = corr[best + 1];
    const double curvature = a - 2 * b + c;
    if (curvature >= 0) return false;
    offset = firstLag + best + 0.5 * (a - c) / curvature;
    return true;
}

// A band's correlation of chroma gradients with luma gradients at each lag,
// and the energies that make the best one a correlation coefficient.
template <int MaxLag>
struct BandCorrelation {
    static constexpr int kLags = 2 * MaxLag + 1;
    double corr[kLags] = {};
    double lumaEnergy[kLags] = {};  // about each line's (column's) mean
    double chromaEnergy = 0;

    // One line (or column) of the band: the chroma gradients c[0 .. count),
    // made zero-mean here, against the luma gradient luma(j, lag) beside
    // each.
    template <class Luma>
    void Add(float* c, int count, Luma luma) {
        double mean = 0;
        for (int j = 0; j < count; ++j) mean += c[j];
        mean /= count;
        for (int j = 0; j < count; ++j) {
            c[j] -= static_cast<float>(mean);
            chromaEnergy += double{c[j]} * c[j];
        }
        for (int i = 0; i < kLags; ++i) {
            double acc = 0, sum = 0, squares = 0;
            for (int j = 0; j < count; ++j) {
                const float v = luma(j, i - MaxLag);
                acc += c[j] * v;
                sum += v;
                squares += double{v} * v;
            }
            corr[i] += acc;
            lumaEnergy[i] += squares - sum * sum / count;
        }
    }

    // The band's offset, when its peak is clear and the two gradients
    // correlate well enough there.
    bool Offset(double& offset) const {
        int best = 0;
        if (!FitPeak(corr, kLags, -MaxLag, offset, best)) return false;
        return corr[best] >= kMinCorrelation * std::sqrt(chromaEnergy * lumaEnergy[best]);
    }
};

double Median(std::vector<double> v) {
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(mid), v.end());
    double m = v[mid];
    if (v.size() % 2 == 0) m = 0.5 * (m + *std::max_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(mid)));
    return m;
}

// The lines of one field: luma (the rows each chroma row stands for,
// averaged) and chroma, as floats in 8-bit code units.
struct FieldLines {
    int lines = 0;
    int width = 0;
    int samples = 0;
    int pixelsPerSample = 2;
    const float* luma = nullptr;  // lines x width
    const float* cb = nullptr;    // lines x samples
    const float* cr = nullptr;
};

// Across: per band of lines, the correlation of the chroma gradient at each
// sample with the luma gradient `lag` pixels to its left, the luma taken
// `down` lines above (interpolated). Appends each telling band's offset.
void MeasureAcross(const FieldLines& f, double down, Plane& work, std::vector<double>& out) {
    const int w = f.width, n = f.samples, pps = f.pixelsPerSample;
    const int kLo = std::max(1, (kMaxLagAcross + 1 + pps - 1) / pps);
    const int kHi = std::min(n - 2, (w - 2 - kMaxLagAcross) / pps);
    if (kHi - kLo < 8) return;
    // The luma gradient of every line.
    work.resize(2 * static_cast<size_t>(w) * f.lines);
    float* const grad = work.data();
    float* const blurred = grad + static_cast<size_t>(w) * f.lines;
    for (int l = 0; l < f.lines; ++l) {
        float* b = blurred + static_cast<size_t>(l) * w;
        float* g = grad + static_cast<size_t>(l) * w;
        BlurRow(b, f.luma + static_cast<size_t>(l) * w, w, kAcrossBlur);
        g[0] = g[w - 1] = 0;
        for (int x = 1; x < w - 1; ++x) g[x] = 0.5f * std::fabs(b[x + 1] - b[x - 1]);
    }
    const int whole = static_cast<int>(std::floor(down));
    const float frac = static_cast<float>(down - whole);
    const int count = kHi - kLo + 1;
    std::vector<float> c(static_cast<size_t>(count)), g(static_cast<size_t>(w));
    for (int first = 0; first + kBandLines <= f.lines; first += kBandLines) {
        BandCorrelation<kMaxLagAcross> band;
        for (int l = first; l < first + kBandLines; ++l) {
            const float* cb = f.cb + static_cast<size_t>(l) * n;
            const float* cr = f.cr + static_cast<size_t>(l) * n;
            for (int k = kLo; k <= kHi; ++k) {
                c[k - kLo] = 0.5f * (std::fabs(cb[k + 1] - cb[k - 1]) + std::fabs(cr[k + 1] - cr[k - 1]));
            }
            const float* g0 = grad + static_cast<size_t>(std::clamp(l - whole, 0, f.lines - 1)) * w;
            const float* g1 = grad + static_cast<size_t>(std::clamp(l - whole - 1, 0, f.lines - 1)) * w;
            for (int x = 0; x < w; ++x) g[x] = (1 - frac) * g0[x] + frac * g1[x];
            band.Add(c.data(), count, [&](int j, int lag) { return g[(j + kLo) * pps - lag]; });
        }
        double offset = 0;
        if (band.Offset(offset)) out.push_back(offset);
    }
}

// Down: per strip of columns, the correlation of the chroma's vertical
// gradient with the luma's `lag` lines above, the luma taken `across` pixels
// to the left (interpolated) and blurred toward the chroma's band first.
void MeasureDown(const FieldLines& f, double across, Plane& work, std::vector<double>& out) {
    const int w = f.width, n = f.samples, pps = f.pixelsPerSample, lines = f.lines;
    const int lLo = 1 + kMaxLagDown, lHi = lines - 2 - kMaxLagDown;
    if (lHi - lLo < 8) return;
    // Luma at each chroma sample's place, smoothed [1 2 1]/4 down, and its gradient.
    work.resize(3 * static_cast<size_t>(n) * lines + w);
    float* const at = work.data();
    float* const smooth = at + static_cast<size_t>(n) * lines;
    float* const grad = smooth + static_cast<size_t>(n) * lines;
    float* const row = grad + static_cast<size_t>(n) * lines;
    for (int l = 0; l < lines; ++l) {
        BlurRow(row, f.luma + static_cast<size_t>(l) * w, w, kDownBlur);
        for (int k = 0; k < n; ++k) {
            const double x = std::clamp(k * pps - across, 0.0, w - 1.0);
            const int i = std::min(static_cast<int>(x), w - 2 < 0 ? 0 : w - 2);
            const float t = static_cast<float>(x - i);
            at[static_cast<size_t>(l) * n + k] = (1 - t) * row[i] + t * row[std::min(i + 1, w - 1)];
        }
    }
    for (int l = 0; l < lines; ++l) {
        const float* up = at + static_cast<size_t>(std::max(l - 1, 0)) * n;
        const float* mid = at + static_cast<size_t>(l) * n;
        const float* dn = at + static_cast<size_t>(std::min(l + 1, lines - 1)) * n;
        for (int k = 0; k < n; ++k) smooth[static_cast<size_t>(l) * n + k] = 0.25f * (up[k] + 2 * mid[k] + dn[k]);
    }
    for (int l = 0; l < lines; ++l) {
        const float* up = smooth + static_cast<size_t>(std::max(l - 1, 0)) * n;
        const float* dn = smooth + static_cast<size_t>(std::min(l + 1, lines - 1)) * n;
        for (int k = 0; k < n; ++k) grad[static_cast<size_t>(l) * n + k] = 0.5f * std::fabs(dn[k] - up[k]);
    }
    const int strip = std::max(8, kStripPixels / pps);
    const int count = lHi - lLo + 1;
    std::vector<float> c(static_cast<size_t>(count));
    for (int first = 0; first + strip <= n; first += strip) {
        BandCorrelation<kMaxLagDown> band;
        for (int k = first; k < first + strip; ++k) {
            for (int l = lLo; l <= lHi; ++l) {
                const size_t a = static_cast<size_t>(l - 1) * n + k, b = static_cast<size_t>(l + 1) * n + k;
                c[l - lLo] = 0.5f * (std::fabs(f.cb[b] - f.cb[a]) + std::fabs(f.cr[b] - f.cr[a]));
            }
            band.Add(c.data(), count, [&](int j, int lag) { return grad[static_cast<size_t>(j + lLo - lag) * n + k]; });
        }
        double offset = 0;
        if (band.Offset(offset)) out.push_back(offset);
    }
}

template <int Bytes>
void LoadPlane(float* dst, const uint8_t* plane, size_t stride, size_t step, int samples, int rows, float scale) {
    for (int r = 0; r < rows; ++r) {
        const uint8_t* row = plane + static_cast<size_t>(r) * stride;
        for (int j = 0; j < samples; ++j) {
            dst[static_cast<size_t>(r) * samples + j] = scale * static_cast<float>(LoadSample<Bytes>(row + j * step, 0));
        }
    }
}

DelayAxis Summarise(const std::vector<double>& all, const std::array<std::vector<double>, 2>& fields,
                    double distinctShare) {
    DelayAxis a;
    a.bands = static_cast<int>(all.size());
    for (int p = 0; p < 2; ++p) {
        a.fieldBands[p] = static_cast<int>(fields[p].size());
        a.field[p] = fields[p].empty() ? 0.0 : Median(fields[p]);
    }
    if (all.empty()) {
        a.verdict = DelayAxis::Verdict::kTooLittleEvidence;
        return a;
    }
    a.offset = Median(all);
    std::vector<double> dev;
    dev.reserve(all.size());
    for (const double v : all) dev.push_back(std::fabs(v - a.offset));
    a.spread = 1.4826 * Median(dev);
    // Frames that repeat the one before add bands but no new evidence.
    const double independent = std::max(1.0, all.size() * distinctShare);
    // The median's standard error is about 1.25 times the mean's.
    const double standardError = std::max(0.005, 1.2533 * a.spread / std::sqrt(independent));
    a.uncertainty = 2 * standardError;
    if (independent < kMinBands) {
        a.verdict = DelayAxis::Verdict::kTooLittleEvidence;
    } else if (a.spread > kMaxSpread) {
        a.verdict = DelayAxis::Verdict::kInconsistent;
    } else {
        a.verdict = DelayAxis::Verdict::kMeasured;
    }
    return a;
}

int ToSteps(const DelayAxis& a) {
    if (a.verdict != DelayAxis::Verdict::kMeasured) return 0;
    const double size = std::fabs(a.offset);
    if (size < 0.25 || size <= a.uncertainty) return 0;
    return static_cast<int>(std::lround(a.offset * kOffsetStepsPerPixel));
}

}  // namespace

ChromaOffset ChromaDelayEstimate::Correction() const { return {ToSteps(across), ToSteps(down)}; }

ChromaDelayMeter::ChromaDelayMeter(const ChromaGrid& grid) : grid_(grid) {}

void ChromaDelayMeter::AddFrame(const PicturePlanes& picture) {
    ++frames_;
    const ChromaPlanes& c = picture.chroma;
    const int w = picture.width, h = picture.height, n = c.samples, rows = c.rows;
    if (w < 32 || h < 16 || n < 4 || rows < 8 || grid_.depth < 8) return;
    const float scale = 1.0f / static_cast<float>(1 << (grid_.depth - 8));
    luma_.resize(static_cast<size_t>(w) * h);
    cb_.resize(static_cast<size_t>(n) * rows);
    cr_.resize(static_cast<size_t>(n) * rows);
    const size_t bytes = static_cast<size_t>(c.bytesPerSample);
    const size_t lumaStep = picture.lumaStep != 0 ? picture.lumaStep : bytes;
    const size_t chromaStep = c.sampleStep != 0 ? c.sampleStep : bytes;
    const auto load = bytes == 1 ? &LoadPlane<1> : &LoadPlane<2>;
    load(luma_.data(), picture.luma, picture.lumaStride, lumaStep, w, h, scale);
    load(cb_.data(), c.cb, c.cbStride, chromaStep, n, rows, scale);
    load(cr_.data(), c.cr, c.crStride, chromaStep, n, rows, scale);

    // A frame that repeats the last distinct one (block means within a code)
    // is counted, but adds no new evidence.
    std::vector<float> thumb;
    for (int by = 0; by + 16 <= h; by += 16) {
        for (int bx = 0; bx + 16 <= w; bx += 16) {
            float sum = 0;
            for (int y = by; y < by + 16; ++y) {
                for (int x = bx; x < bx + 16; ++x) sum += luma_[static_cast<size_t>(y) * w + x];
            }
            thumb.push_back(sum / 256);
        }
    }
    bool repeat = thumb.size() == thumbnail_.size();
    for (size_t i = 0; repeat && i < thumb.size(); ++i) repeat = std::fabs(thumb[i] - thumbnail_[i]) < 1.0f;
    if (!repeat) {
        ++distinct_;
        thumbnail_ = std::move(thumb);
    }

    const int fields = grid_.interlaced ? 2 : 1;
    const bool measureDown = grid_.rowsPerChromaRow == 1;
    std::vector<float> fieldLuma, fieldCb, fieldCr;
    for (int p = 0; p < fields && p < rows; ++p) {
        FieldLines f;
        f.lines = (rows - p + fields - 1) / fields;
        f.width = w;
        f.samples = n;
        f.pixelsPerSample = c.pixelsPerSample;
        fieldLuma.resize(static_cast<size_t>(f.lines) * w);
        fieldCb.resize(static_cast<size_t>(f.lines) * n);
        fieldCr.resize(static_cast<size_t>(f.lines) * n);
        for (int l = 0; l < f.lines; ++l) {
            const int j = p + l * fields;  // the chroma row
            // The luma rows it stands for: itself, or for 4:2:0 (4:1:0) the
            // first and last of the two (four) rows of its own field.
            int a = j, b = j;
            if (const int r = grid_.rowsPerChromaRow; r > 1) {
                a = grid_.interlaced ? r * j - (r - 1) * p : r * j;
                b = std::min(a + (r - 1) * fields, h - 1);
                a = std::min(a, h - 1);
            }
            const float* ya = luma_.data() + static_cast<size_t>(std::min(a, h - 1)) * w;
            const float* yb = luma_.data() + static_cast<size_t>(std::min(b, h - 1)) * w;
            float* dst = fieldLuma.data() + static_cast<size_t>(l) * w;
            for (int x = 0; x < w; ++x) dst[x] = 0.5f * (ya[x] + yb[x]);
            std::copy_n(cb_.data() + static_cast<size_t>(j) * n, n, fieldCb.data() + static_cast<size_t>(l) * n);
            std::copy_n(cr_.data() + static_cast<size_t>(j) * n, n, fieldCr.data() + static_cast<size_t>(l) * n);
        }
        f.luma = fieldLuma.data();
        f.cb = fieldCb.data();
        f.cr = fieldCr.data();

        // Each direction's offset biases the other's measure where edges run
        // diagonally: across first, down with that taken out, across again
        // with the offset down taken out.
        std::vector<double> across, down;
        MeasureAcross(f, 0.0, work_, across);
        if (measureDown) {
            const double roughAcross = across.size() >= 3 ? Median(across) : 0.0;
            MeasureDown(f, roughAcross, work_, down);
            const double roughDown = down.size() >= 3 ? Median(down) : 0.0;
            if (std::fabs(roughDown) > 0.1) {
                across.clear();
                MeasureAcross(f, roughDown, work_, across);
            }
        }
        for (const double v : across) across_.push_back({static_cast<float>(v), static_cast<uint8_t>(p)});
        for (const double v : down) down_.push_back({static_cast<float>(v), static_cast<uint8_t>(p)});
    }
}

ChromaDelayEstimate ChromaDelayMeter::Estimate() const {
    ChromaDelayEstimate e;
    e.frames = frames_;
    e.distinctFrames = distinct_;
    e.interlaced = grid_.interlaced;
    const double share = frames_ > 0 ? static_cast<double>(distinct_) / static_cast<double>(frames_) : 0.0;
    const auto summarise = [&](const std::vector<Band>& bands) {
        std::vector<double> all;
        std::array<std::vector<double>, 2> fields;
        for (const Band& b : bands) {
            all.push_back(b.offset);
            fields[b.field].push_back(b.offset);
        }
        return Summarise(all, fields, share);
    };
    e.across = summarise(across_);
    if (grid_.rowsPerChromaRow == 1) {
        e.down = summarise(down_);
    } else {
        e.down.verdict = DelayAxis::Verdict::kNotMeasured;
    }
    return e;
}

}  // namespace trelvane
