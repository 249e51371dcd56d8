// Measuring where a capture's colour lies against its luma: the horizontal
// (and, where the chroma has every line, vertical) offset of chroma edges
// from the luma edges they belong to, over many frames, with a confidence and
// a verdict when the pictures give too little evidence.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "convert/chroma_shift_planes.h"
#include "convert/test_pattern_picture.h"

namespace trelvane {

// One direction's result, in pixels to the right or lines down (a field's
// lines on interlaced pictures).
struct DelayAxis {
    enum class Verdict {
        kMeasured,          // offset and uncertainty hold
        kTooLittleEvidence, // too few places where colour and luma change together
        kInconsistent,      // such places disagree: colour edges do not follow luma edges
        kNotMeasured,       // this layout cannot tell (vertically: 4:2:0)
    };
    Verdict verdict = Verdict::kNotMeasured;
    double offset = 0;       // the median over the bands
    double uncertainty = 0;  // two standard errors of it
    double spread = 0;       // robust standard deviation of the bands' estimates
    int bands = 0;           // bands (of rows across, of columns down) that told something
    std::array<double, 2> field{};   // the offset of each field alone (progressive: field[0])
    std::array<int, 2> fieldBands{}; // and its bands
};

struct ChromaDelayEstimate {
    DelayAxis across;
    DelayAxis down;
    int64_t frames = 0;         // frames measured
    int64_t distinctFrames = 0; // of them, frames that differ from the one before
    bool interlaced = false;

    // The shift that puts the colour back: each measured direction whose
    // offset stands out from zero by more than its noise and by at least a
    // quarter pixel (line), rounded to 1/64; zero otherwise.
    ChromaOffset Correction() const;
};

// Collects the evidence frame by frame; the pictures themselves are not kept.
class ChromaDelayMeter {
public:
    // grid: the layout of every picture to come (depth 8..16).
    explicit ChromaDelayMeter(const ChromaGrid& grid);

    // One frame's luma and chroma planes (pictures at least 32 pixels wide
    // and 16 rows high tell something; smaller ones are counted and skipped).
    // May throw std::bad_alloc.
    void AddFrame(const PicturePlanes& picture);

    ChromaDelayEstimate Estimate() const;

private:
    struct Band {
        float offset;
        uint8_t field;
    };
    ChromaGrid grid_;
    std::vector<Band> across_;
    std::vector<Band> down_;
    int64_t frames_ = 0;
    int64_t distinct_ = 0;
    std::vector<float> thumbnail_;  // the last distinct frame's luma, 16x16 block means
    // Work planes, kept between frames.
    std::vector<float> luma_, cb_, cr_, work_;
};

}  // namespace trelvane
