// Parses the command line into ToolOptions; the --help text.
#include "cli_options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "io/frame_limits.h"
#include "trelvane_version.h"

namespace trelvane::cli {

namespace {

// Whole-string decimal integer in [lo, hi]; no sign, no spaces, no suffix.
bool ParseBounded(std::string_view text, int64_t lo, int64_t hi, int64_t& value) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    if (v < lo || v > hi) return false;
    value = v;
    return true;
}

std::string OutOfRange(std::string_view option, int64_t lo, int64_t hi, std::string_view got) {
    return std::string(option) + ": expected a whole number from " + std::to_string(lo) +
           " to " + std::to_string(hi) + ", got '" + std::string(got) + "'";
}

// Splits "--name=value" into name and value; an option without '=' keeps the
// value empty and hasInline false.
struct OptionWord {
    std::string name;
    std::string value;
    bool hasInline = false;
};

OptionWord SplitOption(const std::string& arg) {
    OptionWord word;
    const size_t eq = arg.find('=');
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
        word.name = arg.substr(0, eq);
        word.value = arg.substr(eq + 1);
        word.hasInline = true;
    } else {
        word.name = arg;
    }
    return word;
}

}  // namespace

bool ParseYc48Geometry(const std::string& text, Yc48Geometry& geometry, std::string& error) {
    const auto fail = [&] {
        error = "--yc48: expected WIDTHxHEIGHT or WIDTHxHEIGHT:PITCH, each from 1 to " +
                std::to_string(kMaxFrameSide) + ", got '" + text + "'";
        return false;
    };
    const size_t x = text.find('x');
    if (x == std::string::npos) return fail();
    const size_t colon = text.find(':', x + 1);
    const std::string_view all(text);
    const std::string_view wText = all.substr(0, x);
    const std::string_view hText =
        all.substr(x + 1, colon == std::string::npos ? std::string_view::npos : colon - x - 1);
    int64_t w = 0;
    int64_t h = 0;
    if (!ParseBounded(wText, 1, kMaxFrameSide, w) || !ParseBounded(hText, 1, kMaxFrameSide, h)) {
        return fail();
    }
    int64_t pitch = w;
    if (colon != std::string::npos && !ParseBounded(all.substr(colon + 1), 1, kMaxFrameSide, pitch)) {
        return fail();
    }
    if (pitch < w) {
        error = "--yc48: the pitch " + std::to_string(pitch) + " is smaller than the width " +
                std::to_string(w);
        return false;
    }
    if (pitch * h > kMaxFramePixels) {
        error = "--yc48: a frame of " + std::to_string(pitch) + "x" + std::to_string(h) +
                " pixels is larger than the limit of " + std::to_string(kMaxFramePixels) +
                " pixels";
        return false;
    }
    geometry = {static_cast<int>(w), static_cast<int>(h), static_cast<int>(pitch)};
    return true;
}

bool ParseChromaDelay(const std::string& text, ChromaDelayChoice& choice, std::string& error) {
    choice = ChromaDelayChoice{};
    if (text == "auto") {
        choice.automatic = true;
        return true;
    }
    if (!ParseChromaOffset(text, choice.offset)) {
        error = "--chroma-delay: expected auto, or X or X,Y: pixels to the right from -" +
                std::to_string(kMaxOffsetAcross) + " to " + std::to_string(kMaxOffsetAcross) + " and lines down from -" +
                std::to_string(kMaxOffsetDown) + " to " + std::to_string(kMaxOffsetDown) + " (1.5 or 2,-0.5), got '" +
                text + "'";
        return false;
    }
    return true;
}

namespace {

// Which commands take an option.
enum CommandMask : unsigned { kForFilter = 1, kForDemo = 2, kForPreview = 4, kForAll = 7, kForMeasure = 8 };

struct OptionSpec {
    std::string_view name;
    bool takesValue;
    unsigned commands;
    bool listed;  // named in a command's "only ..." list (not aliases and --help)
    const SettingRow* setting = nullptr;  // the filter setting it gives
};

// The commands that take a filter setting: the demo sets the mode, the line
// and the test pattern itself, and preview shows the frame, not the pattern.
unsigned CommandsTaking(const SettingRow& row) {
    const std::string_view name = row.name;
    if (name == "mode" || name == "line") return kForFilter | kForPreview;
    if (name == "test-pattern") return kForFilter;
    return kForAll;
}

// The tool's own options; the filter settings' options stand between
// --preset and these.
constexpr OptionSpec kStreamOptions[] = {
    {"--yc48", true, kForFilter, true},
    {"--frames", true, kForFilter | kForMeasure, true},
    {"--threads", true, kForFilter, true},
    {"--progress", true, kForFilter, true},
    {"--overwrite", false, kForFilter, true},
    {"-y", false, kForFilter, false},
    {"--no-overwrite", false, kForFilter, true},
    {"-n", false, kForFilter, false},
    {"--video-codec", true, kForFilter, true},
    {"--video-option", true, kForFilter, true},
    {"--drop-stream", true, kForFilter, true},
    {"--frame", true, kForPreview, true},
    {"--crop", true, kForPreview, true},
    {"--quiet", false, kForAll | kForMeasure, true},
    {"-q", false, kForAll | kForMeasure, false},
    {"--help", false, kForAll | kForMeasure, false},
    {"-h", false, kForAll | kForMeasure, false},
    {"--version", false, kForAll | kForMeasure, false},
};

// Every option, in the order the "only ..." lists name them.
const std::vector<OptionSpec>& Options() {
    static const std::vector<OptionSpec> options = [] {
        std::vector<OptionSpec> all = {{"--preset", true, kForFilter | kForPreview, true}};
        for (const SettingRow& row : kSettingRows) {
            all.push_back({row.option, row.kind != SettingKind::kCheckBox, CommandsTaking(row), true, &row});
        }
        // The chroma delay: not a setting of the host's filter, but the streams'.
        all.push_back({"--chroma-delay", true, kForFilter | kForPreview, true});
        all.insert(all.end(), std::begin(kStreamOptions), std::end(kStreamOptions));
        return all;
    }();
    return options;
}

const OptionSpec* FindOption(std::string_view name) {
    for (const OptionSpec& spec : Options()) {
        if (spec.name == name) return &spec;
    }
    return nullptr;
}

// "--strength, --noise, --no-mmx and --quiet": the options a command takes.
std::string OptionsOf(unsigned command) {
    std::vector<std::string_view> names;
    for (const OptionSpec& spec : Options()) {
        if (spec.listed && (spec.commands & command) != 0) names.push_back(spec.name);
    }
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) list += i + 1 == names.size() ? " and " : ", ";
        list += names[i];
    }
    return list;
}

std::string PresetNames(std::string_view separator, std::string_view last) {
    std::string names;
    const auto presets = FilterPresets();
    for (size_t i = 0; i < presets.size(); ++i) {
        if (i > 0) names += i + 1 == presets.size() ? last : separator;
        names += presets[i].name;
    }
    return names;
}


// "X,Y,W,H": the corner from 0 and the size from 1, each within a side.
bool ParseCrop(std::string_view text, CropRect& crop) {
    int64_t v[4] = {};
    for (int i = 0; i < 4; ++i) {
        const size_t comma = i < 3 ? text.find(',') : text.size();
        if (comma == std::string_view::npos) return false;
        if (!ParseBounded(text.substr(0, comma), i < 2 ? 0 : 1, i < 2 ? kMaxFrameSide - 1 : kMaxFrameSide, v[i])) {
            return false;
        }
        text.remove_prefix(i < 3 ? comma + 1 : comma);
    }
    crop = {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])};
    return true;
}

}  // namespace

ParseOutcome ParseCommandLine(const std::vector<std::string>& args) {
    ParseOutcome out;
    ToolOptions& o = out.options;
    std::vector<std::string> positional;
    std::vector<std::string> names;  // option names in the order given
    bool optionsDone = false;
    size_t positionalBeforeDashes = 0;  // a command word counts only before "--"
    // Settings given on their own, applied over the preset whatever their
    // order; the line is kept as the choice given.
    std::array<std::optional<int>, kSettingRows.size()> given;
    const FilterPreset* preset = nullptr;
    bool lineGiven = false;
    const auto failWith = [&](std::string message) {
        out.ok = false;
        out.error = std::move(message);
        return out;
    };

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsDone || arg == "-" || arg.empty() || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsDone = true;
            positionalBeforeDashes = positional.size();
            continue;
        }
        const OptionWord word = SplitOption(arg);
        const std::string& name = word.name;
        const OptionSpec* spec = FindOption(name);
        if (spec == nullptr) return failWith("unknown option '" + arg + "'");
        if (!spec->takesValue && word.hasInline) return failWith(name + " takes no value");
        names.push_back(name);

        if (name == "--help" || name == "-h" || name == "--version") {
            o.command = name == "--version" ? Command::kVersion : Command::kHelp;
            out.ok = true;
            return out;
        }
        const SettingRow* setting = spec->setting;
        const size_t row = setting != nullptr ? static_cast<size_t>(setting - kSettingRows.data()) : 0;
        if (!spec->takesValue) {
            // A check box's option turns it from its default.
            if (setting != nullptr) given[row] = setting->defaultValue != 0 ? 0 : 1;
            if (name == "--quiet" || name == "-q") o.quiet = true;
            if (name == "--overwrite" || name == "-y") o.overwrite = true;
            if (name == "--no-overwrite" || name == "-n") o.overwrite = false;
            continue;
        }
        std::string value = word.value;
        if (!word.hasInline) {
            if (i + 1 >= args.size()) return failWith(name + " needs a value");
            value = args[++i];
        }

        int64_t v = 0;
        if (setting != nullptr && setting->kind == SettingKind::kTrackBar) {
            if (!ParseBounded(value, setting->lower, setting->upper, v)) {
                return failWith(OutOfRange(name, setting->lower, setting->upper, value));
            }
            given[row] = static_cast<int>(v);
        } else if (name == "--preset") {
            preset = FindFilterPreset(value);
            if (preset == nullptr) {
                return failWith("--preset: expected " + PresetNames(", ", " or ") + ", got '" + value + "'");
            }
            o.preset = value;
        } else if (name == "--line") {
            if (value != "auto" && value != "640" && value != "720") {
                return failWith("--line: expected auto, 640 or 720, got '" + value + "'");
            }
            o.line = value == "auto" ? LineChoice::kAuto : value == "640" ? LineChoice::k640 : LineChoice::k720;
            lineGiven = true;
        } else if (name == "--progress") {
            if (value != "auto" && value != "always" && value != "never") {
                return failWith("--progress: expected auto, always or never, got '" + value + "'");
            }
            o.progress = value == "auto"     ? ProgressChoice::kAuto
                         : value == "always" ? ProgressChoice::kAlways
                                             : ProgressChoice::kNever;
        } else if (name == "--threads") {
            if (!ParseBounded(value, 1, 256, v)) return failWith(OutOfRange(name, 1, 256, value));
            o.threads = static_cast<int>(v);
        } else if (name == "--frames" || name == "--frame") {
            constexpr int64_t kMostFrames = int64_t{1} << 53;
            const int64_t lowest = name == "--frame" ? 1 : 0;
            if (!ParseBounded(value, lowest, kMostFrames, v)) {
                return failWith(OutOfRange(name, lowest, kMostFrames, value));
            }
            (name == "--frame" ? o.previewFrame : o.maxFrames) = v;
        } else if (name == "--video-codec") {
            if (value.empty()) return failWith("--video-codec: expected an encoder's name, such as ffv1 or ffvhuff");
            o.videoCodec = value;
        } else if (name == "--video-option") {
            const size_t eq = value.find('=');
            if (eq == 0 || eq == std::string::npos) {
                return failWith("--video-option: expected NAME=VALUE, such as level=3, got '" + value + "'");
            }
            o.videoOptions.push_back(value);
        } else if (name == "--drop-stream") {
            const bool kind = value == "audio" || value == "subtitle" || value == "data" || value == "attachment";
            if (!kind && !ParseBounded(value, 0, 65535, v)) {
                return failWith("--drop-stream: expected a stream's number (as ffprobe counts them, from 0) or "
                                "audio, subtitle, data or attachment, got '" + value + "'");
            }
            o.dropStreams.push_back(value);
        } else if (name == "--chroma-delay") {
            std::string error;
            if (!ParseChromaDelay(value, o.chromaDelay, error)) return failWith(error);
            o.chromaDelay.given = true;
            o.settingsGiven = true;
        } else if (name == "--crop") {
            CropRect crop;
            if (!ParseCrop(value, crop)) {
                return failWith("--crop: expected X,Y,WIDTH,HEIGHT (a corner from 0 and a size from 1, up to " +
                                std::to_string(kMaxFrameSide) + "), got '" + value + "'");
            }
            o.crop = crop;
        } else {
            Yc48Geometry g;
            std::string error;
            if (!ParseYc48Geometry(value, g, error)) return failWith(error);
            o.yc48 = g;
        }
    }

    // A preset, then each setting given on its own over it.
    // A preset's measurement of the chroma delay needs y4m: raw YC48 goes
    // without it, and a delay given wins.
    if (preset != nullptr) {
        ApplyPreset(*preset, o.settings);
        if (!o.chromaDelay.given && !o.yc48) o.chromaDelay.automatic = preset->measuresChromaDelay;
    }
    for (size_t row = 0; row < kSettingRows.size(); ++row) {
        if (given[row]) o.settings.*kSettingRows[row].field = *given[row];
        // preview shows the settings given beside the presets.
        o.settingsGiven = o.settingsGiven || given[row].has_value();
    }
    o.settings.line640 = Line640For(o.line);
    o.settingsGiven = o.settingsGiven || preset != nullptr || lineGiven;
    if (o.quiet) o.progress = ProgressChoice::kNever;
    if (o.yc48 && o.chromaDelay.automatic) {
        return failWith(
            "--chroma-delay auto measures y4m streams and capture files; with --yc48 give the delay in pixels");
    }

    if (!optionsDone) positionalBeforeDashes = positional.size();
    const std::string word = positionalBeforeDashes > 0 ? positional[0] : "";
    const unsigned command = word == "demo"      ? kForDemo
                             : word == "preview" ? kForPreview
                             : word == "measure" ? kForMeasure
                                                 : kForFilter;
    for (const std::string& name : names) {
        if ((FindOption(name)->commands & command) != 0) continue;
        if (command == kForFilter) return failWith(name + " is an option of preview only (trelvane preview INPUT ...)");
        return failWith(word + " does not take " + name + " (only " + OptionsOf(command) + ")");
    }
    if (command == kForDemo) {
        o.command = Command::kDemo;
        if (positional.size() > 2) return failWith("demo takes at most one directory");
        if (positional.size() == 2) o.demoDir = positional[1];
    } else if (command == kForMeasure) {
        o.command = Command::kMeasure;
        if (positional.size() != 2) return failWith("measure takes one INPUT (trelvane measure INPUT)");
        o.input = positional[1];
    } else if (command == kForPreview) {
        o.command = Command::kPreview;
        if (positional.size() < 2) return failWith("preview needs an INPUT (trelvane preview INPUT [DIR])");
        if (positional.size() > 3) return failWith("preview takes an INPUT and at most one directory");
        o.input = positional[1];
        if (positional.size() == 3) o.previewDir = positional[2];
    } else {
        if (positional.size() > 2) {
            return failWith("too many file arguments: '" + positional[2] + "' (expected INPUT and OUTPUT)");
        }
        if (!positional.empty()) o.input = positional[0];
        if (positional.size() > 1) o.output = positional[1];
    }
    out.ok = true;
    return out;
}

namespace {

// "  --option ARG      text", the text wrapped to 79 columns under column 20.
std::string HelpEntry(const std::string& head, const std::string& text) {
    constexpr size_t kColumn = 20;
    constexpr size_t kWidth = 79;
    std::string out = "  " + head;
    out += out.size() + 2 > kColumn ? std::string(2, ' ') : std::string(kColumn - out.size(), ' ');
    size_t column = out.size();
    bool lineStart = true;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find(' ', at), text.size());
        if (!lineStart && column + 1 + (end - at) > kWidth) {
            out += "\n" + std::string(kColumn, ' ');
            column = kColumn;
            lineStart = true;
        }
        if (!lineStart) {
            out += ' ';
            ++column;
        }
        out.append(text, at, end - at);
        column += end - at;
        lineStart = false;
        at = end + 1;
    }
    return out + "\n";
}

// The filter settings' options, from the settings table.
std::string SettingsHelp() {
    std::string help;
    for (const SettingRow& row : kSettingRows) {
        std::string head = row.option;
        std::string text;
        switch (row.kind) {
            case SettingKind::kTrackBar:
                head += " N";
                text = DescribeSetting(row);
                break;
            case SettingKind::kChoice:
                // The one choice, the line, with the presets' "auto".
                head += " auto";
                for (const SettingChoice& choice : row.choices) head += std::string("|") + choice.name;
                text = DescribeSetting(row, "auto (the default): those the quality bench finds best, the 640 ones "
                                            "at every width today");
                break;
            case SettingKind::kCheckBox:
                text = std::string("sets ") + row.name + (row.defaultValue != 0 ? " off: " : " on: ") +
                       DescribeSetting(row);
                break;
        }
        help += HelpEntry(head, text);
    }
    return help;
}

}  // namespace

std::string UsageText() {
    const FilterSettings d = DefaultStreamSettings();
    std::string presets;
    for (const FilterPreset& p : FilterPresets()) {
        presets += "    " + std::string(p.name) + ": " + PresetSummary(p) +
                   (p.measuresChromaDelay ? ",\n      the chroma delay measured (--chroma-delay auto)" : "") + "\n";
    }
    return "Usage: trelvane [OPTIONS] INPUT OUTPUT\n"
           "       trelvane [OPTIONS] [INPUT [OUTPUT]]\n"
           "       trelvane --yc48 WxH[:PITCH] [OPTIONS] [INPUT [OUTPUT]]\n"
           "       trelvane preview INPUT [--frame N] [--crop X,Y,W,H] [OPTIONS] [DIR]\n"
           "       trelvane measure [--frames N] INPUT\n"
           "       trelvane [OPTIONS] demo [DIR]\n"
           "\n"
           "Re-filters the chroma of analog NTSC captures. A capture file that FFmpeg\n"
           "reads goes to an OUTPUT whose extension names the container (.mkv, .avi,\n"
           ".mov, .nut, ...): its first video stream filtered and encoded (FFV1 by\n"
           "default), every other stream copied, timing and tags kept:\n"
           "    trelvane capture.mkv restored.mkv\n"
           "YUV4MPEG2 (y4m) video, and raw YC48 frames with --yc48, also go to the same\n"
           "format; INPUT and OUTPUT are then files or '-' for standard input and output\n"
           "(the default). An existing OUTPUT is never replaced without -y.\n"
           "\n"
           "Filter (the default is mode " + std::to_string(d.mode) + ", strength " + std::to_string(d.strength) +
           ", noise " + std::to_string(d.noise) + ", line auto):\n"
           "  --preset NAME     mode, strength and noise for a kind of capture:\n" +
           presets +
           "                    --mode, --strength and --noise override it\n" +
           SettingsHelp() +
           HelpEntry("--chroma-delay X[,Y]|auto",
                     "the capture's colour lies X pixels right of (and Y lines below) the picture: shift it "
                     "back before filtering (decimals allowed; lines of a field when interlaced); auto "
                     "measures the first seconds and applies one shift to every frame (default: 0, no "
                     "shift)") +
           "\n"
           "Stream:\n"
           "  --yc48 WxH[:PITCH]  raw frames of H rows of PITCH pixels, each pixel three\n"
           "                    little-endian signed 16-bit values y, cb, cr\n"
           "  --frames N        stop after N frames\n"
           "  --threads N       frames filtered in parallel, 1..256 (default: processors)\n"
           "  --progress auto|always|never  the progress line on standard error (auto:\n"
           "                    when it is a terminal)\n"
           "  -q, --quiet       no progress line and no notes on standard error\n"
           "  -h, --help        show this text\n"
           "  --version         show the version\n"
           "\n"
           "Output:\n"
           "  -y, --overwrite   a complete output replaces an existing OUTPUT file\n"
           "  -n, --no-overwrite  refuse an existing OUTPUT file (the default)\n"
           "  --video-codec NAME  the video encoder of a container output, any FFmpeg\n"
           "                    encoder (default: ffv1, version 3 with slice CRCs)\n"
           "  --video-option NAME=VALUE  an option of that encoder (repeatable)\n"
           "  --drop-stream N|audio|subtitle|data|attachment  leave a stream out of a\n"
           "                    container output (repeatable; streams counted from 0)\n"
           "\n"
           "preview INPUT writes frame N (default 1) of a y4m file unfiltered, through\n"
           "each preset and through the settings given, as PNG pictures (whole frame,\n"
           "an enlarged crop, its chroma alone) and a contact sheet into DIR (default\n"
           "trelvane-preview/); it never overwrites a picture.\n"
           "measure INPUT reports where the colour of a capture file's (or a y4m\n"
           "stream's) first seconds, or N frames, lies against its luma, with a\n"
           "confidence, and the --chroma-delay that corrects it.\n"
           "demo [DIR] writes PNG pictures of the test pattern and of a built-in capture\n"
           "through every mode into DIR (default trelvane-demo/), with contact sheets.\n"
           "\n"
           "Exit status: 0 success, 1 bad or truncated input or an output error,\n"
           "2 usage error, 130 or 143 stopped by SIGINT or SIGTERM (the output then\n"
           "holds every frame read before it; with an earlier OUTPUT in place, it is\n"
           "left as it was and the frames go beside it, as NAME.partial.EXT).\n";
}

std::string VersionLine() { return std::string("trelvane ") + TRELVANE_VERSION + "\n"; }

}  // namespace trelvane::cli
