// The command line: what the user asked for, or a one-line reason why the
// request cannot be understood.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/filter_settings.h"
#include "pictures/rgb_image.h"
#include "pipeline/yc48_stream.h"
#include "presets/presets.h"

namespace trelvane::cli {

enum class Command { kFilter, kDemo, kPreview, kMeasure, kHelp, kVersion };

// When the progress line is drawn on standard error.
enum class ProgressChoice { kAuto, kAlways, kNever };

struct ToolOptions {
    Command command = Command::kFilter;
    // The filter's six settings as given: a preset's or the stream default's
    // mode, strength and noise, each overridden by its own option, and the
    // line of `line`.
    FilterSettings settings = DefaultStreamSettings();
    LineChoice line = LineChoice::kAuto;
    ChromaDelayChoice chromaDelay;
    std::string preset;          // the --preset given, or empty
    bool settingsGiven = false;  // any filter setting was given (preview shows them)
    std::optional<Yc48Geometry> yc48;  // set: raw YC48 frames instead of y4m
    int threads = 0;                   // 0: one worker per processor
    int64_t maxFrames = -1;            // -1: every frame of the input
    bool quiet = false;
    ProgressChoice progress = ProgressChoice::kAuto;
    // -y: a complete output replaces an existing file of OUTPUT's name.
    bool overwrite = false;
    // Container outputs: the video encoder (empty: FFV1), its options as
    // NAME=VALUE in the order given, and the streams left out (an index or
    // a kind: audio, subtitle, data, attachment).
    std::string videoCodec;
    std::vector<std::string> videoOptions;
    std::vector<std::string> dropStreams;
    std::string input = "-";
    std::string output = "-";
    std::string demoDir = "trelvane-demo";
    // preview: the frame (counting from 1), the crop (none: chosen from the
    // picture), the directory.
    int64_t previewFrame = 1;
    std::optional<CropRect> crop;
    std::string previewDir = "trelvane-preview";
};

struct ParseOutcome {
    bool ok = false;
    ToolOptions options;
    std::string error;  // one line, without the program name, when !ok
};

// Parses the arguments that follow the program name.
ParseOutcome ParseCommandLine(const std::vector<std::string>& args);

// Parses "auto", "X" or "X,Y" (pixels right, lines down; decimals and a
// sign allowed) within the limits above, rounded to 1/64.
bool ParseChromaDelay(const std::string& text, ChromaDelayChoice& choice, std::string& error);

// Parses "WxH" or "WxH:PITCH" within the frame limits.
bool ParseYc48Geometry(const std::string& text, Yc48Geometry& geometry, std::string& error);

// The --help text, with the presets and the defaults.
std::string UsageText();

// The --version line.
std::string VersionLine();

}  // namespace trelvane::cli
