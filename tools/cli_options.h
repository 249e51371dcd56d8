// The command line: what the user asked for, or a one-line reason why the
// request cannot be understood; and the table of options that the parser,
// the help texts, the man page and the shell completion all read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
    // help: the command whose help is wanted (kFilter: the tool's).
    Command helpTopic = Command::kFilter;
    // The filter's settings as given: a preset's or the stream default's
    // (their band-limit alone with raw YC48), each overridden by its own
    // option, and the line of `line`. With lists of values (preview only), the first of each.
    FilterSettings settings = DefaultStreamSettings();
    LineChoice line = LineChoice::kAuto;
    ChromaDelayChoice chromaDelay;
    std::string preset;          // the --preset given, or empty
    bool settingsGiven = false;  // any filter setting was given (preview shows them)
    // preview: every combination of the values listed (--strength 16,32),
    // in the order given, the first list varying slowest; one set when no
    // list was given.
    std::vector<FilterSettings> tries;
    std::optional<Yc48Geometry> yc48;  // set: raw YC48 frames instead of y4m
    int threads = 0;                   // 0: one worker per processor
    int64_t maxFrames = -1;            // -1: every frame of the input
    bool quiet = false;
    bool verbose = false;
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
    std::optional<double> previewTime;  // --time: seconds from the start
    std::optional<CropRect> crop;
    std::string previewDir = "trelvane-preview";
    // demo and preview: the directory was named (else the default one, or
    // the first of its numbered successors that is free).
    bool dirGiven = false;
};

struct ParseOutcome {
    bool ok = false;
    ToolOptions options;
    std::string error;  // one line, without the program name, when !ok
};

// Parses the arguments that follow the program name. A long option may be
// shortened to any beginning that only it has (--str for --strength), as
// getopt_long allows; an unknown one is refused with the closest known.
ParseOutcome ParseCommandLine(const std::vector<std::string>& args);

// Parses "auto", "X" or "X,Y" (pixels right, lines down; decimals and a
// sign allowed) within the limits above, rounded to 1/64.
bool ParseChromaDelay(const std::string& text, ChromaDelayChoice& choice, std::string& error);

// Parses "WxH" or "WxH:PITCH" within the frame limits.
bool ParseYc48Geometry(const std::string& text, Yc48Geometry& geometry, std::string& error);

// The most sets of settings one preview compares.
constexpr size_t kMostTries = 12;

// Which commands take an option.
enum CommandMask : unsigned { kForFilter = 1, kForDemo = 2, kForPreview = 4, kForMeasure = 8, kForAll = 15 };
// The commands that filter pictures: all but measure.
constexpr unsigned kForFiltering = kForFilter | kForDemo | kForPreview;

// The headings the help texts and the man page group options under.
enum class OptionGroup { kFilter, kStream, kOutput, kPreview, kGeneral };

struct OptionInfo {
    std::string name;       // "--threads"
    std::string shortName;  // "-q", or empty
    std::string argument;   // "N", "auto|always|never"; empty: it takes no value
    std::string help;       // what it does, one paragraph without a full stop
    unsigned commands = kForAll;
    OptionGroup group = OptionGroup::kGeneral;
    std::vector<std::string> values;  // every value it takes, where they can be listed
    const SettingRow* setting = nullptr;  // the filter setting it gives
    bool listed = true;  // named in a command's "only ..." list (not --help, --version)
};

// Every option, in the order the help lists them.
const std::vector<OptionInfo>& ToolOptionTable();

// The commands: the words that may stand first among the arguments.
struct CommandInfo {
    Command command;
    std::string_view word;  // "preview"
    unsigned mask;          // its CommandMask
};
inline constexpr CommandInfo kCommands[] = {
    {Command::kPreview, "preview", kForPreview},
    {Command::kMeasure, "measure", kForMeasure},
    {Command::kDemo, "demo", kForDemo},
    {Command::kHelp, "help", 0},
};

// The command word within one edit of `typed` ("previw"), or empty: for an
// input file that does not exist.
std::string_view CommandMeant(std::string_view typed);

// The --version line.
std::string VersionLine();

}  // namespace trelvane::cli
