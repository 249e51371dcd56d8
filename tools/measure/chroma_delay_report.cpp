// Measuring a stream's chroma delay and saying what was found.
#include "measure/chroma_delay_report.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "io/byte_io.h"
#include "pipeline/capture_start.h"
#include "pipeline/y4m_frame_filter.h"

namespace trelvane::cli {

namespace {

// Formats v to `decimals` places through snprintf's precision argument; with `sign` a non-negative
// value gets a leading '+', so Fixed(1.5, 2, true) gives "+1.50".
std::string Fixed(double v, int decimals, bool sign) {
    char text[32];
    std::snprintf(text, sizeof text, sign ? "%+.*f" : "%.*f", decimals, v);
    return text;
}

// "+1.50 px right", "-0.30 lines up"...
std::string Direction(double v, bool across) {
    // The sign picks the word and only the magnitude is printed; zero counts as right or down,
    // since only v < 0 picks left or up. Direction(-0.3, false) gives "0.30 lines up".
    const char* way = across ? (v < 0 ? "left" : "right") : (v < 0 ? "up" : "down");
    return Fixed(std::fabs(v), 2, false) + (across ? " px " : " lines ") + way;
}

// The singular word is used only when n is exactly 1, so zero takes the plural: "0 bands".
std::string Count(int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// One direction of the report.
std::string DescribeAxis(const DelayAxis& a, bool across, const ChromaDelayEstimate& e) {
    using Verdict = DelayAxis::Verdict;
    // Each verdict other than kMeasured returns its own sentence; only kMeasured falls through to
    // the offset text below.
    switch (a.verdict) {
        case Verdict::kNotMeasured:
            return "not measured: 4:2:0 chroma has one line for every two of luma";
        case Verdict::kTooLittleEvidence:
            return "too little evidence: few places where the colour and the luma change together (" +
                   Count(a.bands, "band", "bands") + " of " + Count(e.distinctFrames, "distinct picture", "distinct pictures") +
                   ")";
        case Verdict::kInconsistent:
            return "no reliable estimate: the colour edges do not follow the luma edges (the bands spread " +
                   Fixed(a.spread, 2, false) + (across ? " px" : " lines") + " around " + Fixed(a.offset, 2, true) + ")";
        case Verdict::kMeasured:
            break;
    }
    // An offset under 0.005 in size would print as 0.00, so it is described as "on the luma" with
    // no distance. An offset of -0.75 across reads "chroma 0.75 px left of the luma, -0.75"
    // followed by the uncertainty.
    const double size = std::fabs(a.offset);
    const char* where = size < 0.005 ? "on" : across ? (a.offset < 0 ? "left of" : "right of") : (a.offset < 0 ? "above" : "below");
    std::string text = "chroma " + (size < 0.005 ? std::string() : Fixed(size, 2, false) + (across ? " px " : " lines ")) +
                       where + " the luma, " + Fixed(a.offset, 2, true) + " \xC2\xB1" + Fixed(a.uncertainty, 2, false);
    // Interlaced streams add each field's own offset; a field with no bands shows "-" instead of a
    // number.
    if (e.interlaced) {
        text += " (field 1 " + (a.fieldBands[0] > 0 ? Fixed(a.field[0], 2, true) : std::string("-")) + ", field 2 " +
                (a.fieldBands[1] > 0 ? Fixed(a.field[1], 2, true) : std::string("-")) + ")";
    }
    return text + ", from " + Count(a.bands, "band", "bands");
}

}  // namespace

// ceil(frameRate * 4): 25 fps gives 100 frames, 29.97 gives ceil(119.88) = 120, and no rate gives
// 120. maxFrames caps this only when it is non-negative and smaller, so -1 leaves it alone and 0
// gives an empty window.
int64_t MeasureWindow(double frameRate, int64_t maxFrames) {
    const int64_t frames =
        frameRate > 0 ? static_cast<int64_t>(std::ceil(frameRate * kMeasureSeconds)) : kMeasureFramesWithoutRate;
    return maxFrames >= 0 && maxFrames < frames ? maxFrames : frames;
}

// Each frame read is counted, and it is fed to the meter when it has planes. The estimate is taken
// from whatever frames were added, so an early stop still yields an estimate from the frames
// before it.
MeasuredStart MeasureStart(const ChromaGrid& grid, int64_t window, size_t frameBytes, bool keep,
                           const StartFrames& frames) {
    MeasuredStart start;
    ChromaDelayMeter meter(grid);
    size_t heldBytes = 0;
    for (int64_t i = 0; i < window; ++i) {
        // A stop signal ends reading as kEnd rather than as an error.
        if (StopSignal() != 0) {
            start.stop = ReadStatus::kEnd;
            break;
        }
        // Kept frames stop at the byte limit; the measurement with them.
        if (keep && heldBytes + frameBytes > kMostHeldBytes && i > 0) break;
        std::string message;
        const ReadStatus read = frames.read(i, message);
        if (read != ReadStatus::kFrame) {
            // A read failure while a stop signal is pending counts as the end, not as a bad frame.
            // Otherwise the message is kept with a 1-based frame number, so index 0 reports "frame
            // 1: ...".
            const bool bad = read == ReadStatus::kError && StopSignal() == 0;
            start.stop = bad ? ReadStatus::kError : ReadStatus::kEnd;
            if (bad) start.error = "frame " + std::to_string(i + 1) + ": " + message;
            break;
        }
        ++start.frames;
        heldBytes += frameBytes;
        // A frame whose planes tell nothing is still counted and held; it only goes unmeasured.
        if (PicturePlanes picture; frames.planes(picture)) meter.AddFrame(picture);
    }
    start.estimate = meter.Estimate();
    return start;
}

MeasuredStart MeasureY4mStart(Y4mReader& reader, const Y4mHeader& header, int64_t window,
                              std::vector<FrameSlot>* held) {
    const Y4mFrameLayout layout = FrameLayoutOf(header);
    FrameSlot scratch;
    FrameSlot* slot = &scratch;
    StartFrames frames;
    frames.read = [&](int64_t index, std::string& message) {
        // Without `held`, every read overwrites the one scratch slot. With it, each read appends a
        // slot and `slot` is reassigned to the new element, so `planes` always sees the frame just
        // read.
        if (held != nullptr) slot = &held->emplace_back();
        slot->index = index;
        slot->bytes.resize(layout.frameBytes);
        switch (reader.ReadFrame(slot->params, slot->bytes.data(), layout.frameBytes, message)) {
            case Y4mReader::FrameResult::kFrame:
                return ReadStatus::kFrame;
            case Y4mReader::FrameResult::kEnd:
                break;
            case Y4mReader::FrameResult::kError:
                // On end or error the slot appended for this read is removed, so `held` keeps
                // exactly the frames read in full.
                if (held != nullptr) held->pop_back();
                return ReadStatus::kError;
        }
        if (held != nullptr) held->pop_back();
        return ReadStatus::kEnd;
    };
    frames.planes = [&](PicturePlanes& picture) {
        // Monochrome frames give no planes, so they are read and counted but measure nothing.
        if (header.layout == ChromaLayout::kMono) return false;
        picture = PictureOf(header, layout, slot->bytes.data());
        return true;
    };
    return MeasureStart(ChromaGridOf(header), window, layout.frameBytes, held != nullptr, frames);
}

// Indices 0 to frames-1 are handed out in order. After them, a start that reached its window (stop
// still kFrame) returns nothing so the pipeline reads on; otherwise the stop status and its error
// are returned.
std::optional<ReadStatus> HeldFrames::Next(int64_t& index, std::string& message) {
    if (const int64_t i = next_; i < start_.frames) {
        index = i;
        next_ = i + 1;
        return ReadStatus::kFrame;
    }
    if (start_.stop == ReadStatus::kFrame) return std::nullopt;
    message = start_.error;
    return start_.stop;
}

std::string DescribeEstimate(const ChromaDelayEstimate& e, const std::string& inputName, double frameRate) {
    std::string text = "chroma delay of " + inputName + ": " + Count(e.frames, "frame", "frames");
    // Duration is frames divided by rate to one decimal: 120 frames at 29.97 give "(4.0 s)".
    if (frameRate > 0) text += " (" + Fixed(static_cast<double>(e.frames) / frameRate, 1, false) + " s)";
    // The distinct count is mentioned only when some frames repeat a picture.
    if (e.distinctFrames < e.frames) text += ", " + Count(e.distinctFrames, "distinct picture", "distinct pictures");
    text += e.interlaced ? ", interlaced: fields measured apart, lines are a field's\n" : ", progressive\n";
    text += "  across: " + DescribeAxis(e.across, true, e) + "\n";
    text += "  down:   " + DescribeAxis(e.down, false, e) + "\n";
    const ChromaOffset c = e.Correction();
    // A correction equal to the default-constructed offset means nothing would be shifted.
    if (c == ChromaOffset{}) {
        text += "correction: none (--chroma-delay auto would shift nothing: no offset stands out from zero by a "
                "quarter pixel or line and its noise)\n";
    } else {
        text += "correction: --chroma-delay " + FormatChromaOffset(c) + " (what --chroma-delay auto applies)\n";
    }
    return text;
}

std::string DescribeAutoDelay(const ChromaDelayEstimate& e, const std::string& shifted) {
    const ChromaOffset c = e.Correction();
    std::string text = "chroma delay on the first " + Count(e.frames, "frame", "frames") + ": ";
    const auto axis = [&](const DelayAxis& a, bool across) -> std::string {
        switch (a.verdict) {
            case DelayAxis::Verdict::kMeasured:
                return Direction(a.offset, across) + " \xC2\xB1" + Fixed(a.uncertainty, 2, false);
            case DelayAxis::Verdict::kNotMeasured:
                return std::string(across ? "across" : "down") + " not measured";
            case DelayAxis::Verdict::kTooLittleEvidence:
                return std::string("too little evidence ") + (across ? "across" : "down");
            case DelayAxis::Verdict::kInconsistent:
                return std::string("no reliable estimate ") + (across ? "across" : "down");
        }
        // Reached only by a verdict outside the four listed.
        return {};
    };
    text += axis(e.across, true) + ", " + axis(e.down, false) + "; ";
    if (c == ChromaOffset{}) return text + "no shift (trelvane measure tells more)";
    return text + shifted + " shifted back by --chroma-delay " + FormatChromaOffset(c);
}

namespace {

// The first seconds of a y4m stream measured into `start`, at `frameRate`;
// the exit status of a failure, else -1.
int MeasureY4m(int64_t maxFrames, const StreamContext& context, MeasuredStart& start, double& frameRate) {
    // The source is given inputHead so that the bytes already peeked are read again before the
    // rest of the descriptor.
    FdSource source(context.inFd, context.inputHead);
    Y4mReader reader(source, context.inputName, context.inputPath);
    Y4mHeader header;
    std::string error;
    if (!reader.ReadHeader(header, error)) return FailBeforeFrames(context, error);
    // Monochrome is refused before any frame is read.
    if (header.layout == ChromaLayout::kMono) {
        PrintError(context.err, "monochrome video (C" + header.colourSpace + ") has no chroma to measure");
        return kExitBadInput;
    }
    frameRate = FrameRateOf(header);
    // No `held`: measuring only reads frames and keeps none.
    start = MeasureY4mStart(reader, header, MeasureWindow(frameRate, maxFrames), nullptr);
    return -1;
}

}  // namespace

int RunMeasure(int64_t maxFrames, const StreamContext& context, int outFd) {
    // A named file that is not y4m is read through FFmpeg's libraries.
    StreamContext input = context;
    // Standard input is not peeked, so its head is empty, which MayBeY4m accepts; standard input
    // is therefore always read as y4m. Nine bytes is the length of kY4mSignature.
    const std::string head = context.inputPath == "-" ? "" : PeekInput(context.inFd, 9, input.inputHead);
    const bool y4m = MayBeY4m(head);
    MeasuredStart start;
    double frameRate = 0;
    try {
        const int status =
            y4m ? MeasureY4m(maxFrames, input, start, frameRate)
                : MeasureCapture({context.inFd, input.inputHead, context.inputPath, context.inputName, false, 0},
                                 maxFrames, input, start, frameRate);
        // A status of 0 or more is the exit status of a failure; -1 means frames were measured
        // into `start`.
        if (status >= 0) return status;
    } catch (const std::bad_alloc&) {
        PrintError(context.err, "not enough memory to measure frames of this size");
        return kExitBadInput;
    }
    // A signal during measuring prints no report at all, even when frames were measured.
    if (const int signal = StopSignal(); signal != 0) {
        PrintError(context.err, "interrupted; nothing was measured");
        return kExitSignalBase + signal;
    }
    const std::string name = context.inputPath == "-" ? "standard input" : "'" + context.inputPath + "'";
    const std::string report = DescribeEstimate(start.estimate, name, frameRate);
    if (const int e = WriteAll(outFd, report.data(), report.size()); e != 0) {
        PrintError(context.err, std::string("cannot write the report: ") + std::strerror(e));
        return kExitBadInput;
    }
    // The report is written first, then a read error is printed and still fails the run.
    if (start.stop == ReadStatus::kError) {
        PrintError(context.err, start.error + " (the report covers the frames before it)");
        return kExitBadInput;
    }
    return kExitOk;
}

}  // namespace trelvane::cli
