// The option table, and the command line parsed into ToolOptions.
#include "cli_options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

#include "convert/chroma_shift_planes.h"
#include "io/frame_limits.h"
#include "presets/closest_names.h"
#include "trelvane_version.h"

namespace trelvane::cli {

namespace {

// Whole-string decimal integer in [lo, hi]; no sign, no spaces, no suffix.
bool ParseBounded(std::string_view text, int64_t lo, int64_t hi, int64_t& value) {
    // Requiring a digit first rejects "", "+5", "-5" and " 5" before from_chars runs, which on its
    // own would accept a leading minus sign.
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars stops at the first non-digit and reports a number beyond int64 as out of range,
    // so insisting that it consumed the whole text turns "12px", "1.5" and "99999999999999999999"
    // into failures rather than partial values.
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    if (v < lo || v > hi) return false;
    // The output is written only on success, so a caller's variable keeps its earlier value when
    // parsing fails.
    value = v;
    return true;
}

// The message shared by the track-bar settings, --threads and --frames, e.g. "--threads: expected
// a whole number from 1 to 256, got '0'".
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
    // Only a long option is split, and at its first '=': "--video-option=level=3" gives the name
    // "--video-option" and the value "level=3", while "-y=1" stays one word that FindOption then
    // rejects as unknown.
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
    // The first 'x' ends the width: "720x480:736" gives width "720", height "480" and pitch "736".
    const size_t x = text.find('x');
    if (x == std::string::npos) return fail();
    const size_t colon = text.find(':', x + 1);
    const std::string_view all(text);
    const std::string_view wText = all.substr(0, x);
    // The height runs up to the colon, or to the end when there is none; "720x" leaves it empty,
    // which ParseBounded refuses.
    const std::string_view hText =
        all.substr(x + 1, colon == std::string::npos ? std::string_view::npos : colon - x - 1);
    int64_t w = 0;
    int64_t h = 0;
    if (!ParseBounded(wText, 1, kMaxFrameSide, w) || !ParseBounded(hText, 1, kMaxFrameSide, h)) {
        return fail();
    }
    // Without ":PITCH" each row is exactly the width long, e.g. "720x480" gives a pitch of 720.
    int64_t pitch = w;
    if (colon != std::string::npos && !ParseBounded(all.substr(colon + 1), 1, kMaxFrameSide, pitch)) {
        return fail();
    }
    // A row must hold at least the width's pixels: "720x480:700" is refused with its own message
    // rather than the generic one.
    if (pitch < w) {
        error = "--yc48: the pitch " + std::to_string(pitch) + " is smaller than the width " +
                std::to_string(w);
        return false;
    }
    // The limit is on pitch times height, since every row takes up PITCH pixels in the raw frame
    // even when fewer are shown.
    if (pitch * h > kMaxFramePixels) {
        error = "--yc48: a frame of " + std::to_string(pitch) + "x" + std::to_string(h) +
                " pixels is larger than the limit of " + std::to_string(kMaxFramePixels) +
                " pixels";
        return false;
    }
    // Each of the three values was bounded to 1..kMaxFrameSide above before it is narrowed to int.
    geometry = {static_cast<int>(w), static_cast<int>(h), static_cast<int>(pitch)};
    return true;
}

bool ParseChromaDelay(const std::string& text, ChromaDelayChoice& choice, std::string& error) {
    // The choice is reset first, so neither "auto" nor a failed parse leaves an offset from an
    // earlier call behind.
    choice = ChromaDelayChoice{};
    // Only the exact lowercase word "auto" means measuring; everything else goes to
    // ParseChromaOffset as a number or pair.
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

// The commands that take a filter setting: the demo sets the mode, the line
// and the test pattern itself, and preview shows the frame, not the pattern.
unsigned CommandsTaking(const SettingRow& row) {
    const std::string_view name = row.name;
    // These two go to filter and preview but not to the demo, which sets them itself.
    if (name == "mode" || name == "line") return kForFilter | kForPreview;
    if (name == "test-pattern") return kForFilter;
    return kForFiltering;
}

// A setting's option as the help shows it, from the settings table.
OptionInfo SettingOption(const SettingRow& row) {
    // The row pointer is kept so the parser can recognise a setting's option and find its row by
    // pointer difference into kSettingRows.
    OptionInfo option{row.option, "", "", "", CommandsTaking(row), OptionGroup::kFilter, {}, &row};
    switch (row.kind) {
        case SettingKind::kTrackBar:
            option.argument = "N";
            option.help = DescribeSetting(row);
            // A short range is offered value by value.
            if (row.upper - row.lower < 10) {
                for (int v = row.lower; v <= row.upper; ++v) option.values.push_back(std::to_string(v));
            }
            break;
        case SettingKind::kChoice:
            // The one choice, the line, with the presets' "auto".
            option.values.push_back("auto");
            for (const SettingChoice& choice : row.choices) option.values.push_back(choice.name);
            // The argument shown is the values joined by '|', beginning with "auto".
            for (size_t i = 0; i < option.values.size(); ++i) option.argument += (i > 0 ? "|" : "") + option.values[i];
            option.help = DescribeSetting(row, "auto (the default): those the quality bench finds best, the 640 ones "
                                               "at every width today");
            break;
        case SettingKind::kCheckBox:
            // A check box's option has an empty argument, so it takes no value; the help says
            // "off" when the box's default is on, because giving the option flips it.
            option.help = std::string("sets ") + row.name + (row.defaultValue != 0 ? " off: " : " on: ") +
                          DescribeSetting(row);
            break;
    }
    return option;
}

std::vector<OptionInfo> MakeOptionTable() {
    std::vector<OptionInfo> all;
    // The preset's value list is filled from FilterPresets, so the help and the parser offer the
    // same names.
    OptionInfo preset{"--preset", "", "NAME",
                      "mode, strength, noise and guide (comb and snap on) for a kind of capture (see Presets), the "
                      "name in any case; each of those options given overrides it wherever it stands",
                      kForFilter | kForPreview, OptionGroup::kFilter, {}};
    for (const FilterPreset& p : FilterPresets()) preset.values.push_back(p.name);
    all.push_back(preset);
    // One option per settings row, in the table's order, after --preset and before --chroma-delay.
    for (const SettingRow& row : kSettingRows) all.push_back(SettingOption(row));
    // The chroma delay: not a setting of the host's filter, but the streams'.
    all.push_back({"--chroma-delay", "", "X[,Y]|auto",
                   "the capture's colour lies X pixels right of (and Y lines below) the picture: shift it back "
                   "before filtering (decimals allowed; lines of a field when interlaced); auto measures the first "
                   "seconds and applies one shift to every frame (default: 0, no shift; the vhs preset measures)",
                   kForFilter | kForPreview, OptionGroup::kFilter, {"auto"}});
    // Options added here leave the remaining fields at their defaults, so they carry no setting
    // row.
    const auto add = [&](std::string name, std::string shortName, std::string argument, std::string help,
                         unsigned commands, OptionGroup group, std::vector<std::string> values = {}) {
        all.push_back({std::move(name), std::move(shortName), std::move(argument), std::move(help), commands, group,
                       std::move(values)});
    };
    add("--yc48", "", "WxH[:PITCH]",
        "read and write raw YC48 frames instead of y4m: H rows of PITCH pixels (PITCH defaults to W), each pixel "
        "three little-endian signed 16-bit values y, cb, cr",
        kForFilter, OptionGroup::kStream);
    add("--frames", "", "N", "stop after N frames (measure: measure the first N instead of the first seconds)",
        kForFilter | kForMeasure, OptionGroup::kStream);
    add("--threads", "", "N",
        "frames filtered in parallel, 1 to 256 (default: one per processor; more than there are processors are "
        "cut to their number, with a note); the output is the same for any number",
        kForFilter, OptionGroup::kStream);
    add("--progress", "", "auto|always|never",
        "the progress line on standard error; auto (the default): when standard error is a terminal", kForFilter,
        OptionGroup::kStream, {"auto", "always", "never"});
    add("--overwrite", "-y", "", "a complete output replaces an existing OUTPUT file", kForFilter,
        OptionGroup::kOutput);
    // --overwrite and --no-overwrite set the same field, so the one given last wins.
    add("--no-overwrite", "-n", "", "refuse an existing OUTPUT file (the default)", kForFilter, OptionGroup::kOutput);
    add("--video-codec", "", "NAME",
        "the video encoder of a container output, any FFmpeg encoder (default: ffv1, version 3 with slice CRCs)",
        kForFilter, OptionGroup::kOutput);
    add("--video-option", "", "NAME=VALUE", "an option of that encoder (repeatable)", kForFilter,
        OptionGroup::kOutput);
    add("--drop-stream", "", "N|audio|subtitle|data|attachment",
        "leave a stream out of a container output (repeatable; streams counted from 0, as ffprobe counts them)",
        kForFilter, OptionGroup::kOutput, {"audio", "subtitle", "data", "attachment"});
    add("--frame", "", "N", "the frame to show, counting from 1 (the default)", kForPreview, OptionGroup::kPreview);
    add("--time", "", "SECONDS",
        "the frame shown at that time instead: 754.5, 12:34.5 or 0:12:34.5; a container is sought through its index, "
        "a y4m file through its frame rate",
        kForPreview, OptionGroup::kPreview);
    add("--crop", "", "X,Y,W,H",
        "the part to enlarge: the corner X,Y (from 0) and W x H pixels (default: a 160x120 window where the chroma "
        "changes most)",
        kForPreview, OptionGroup::kPreview);
    add("--quiet", "-q", "", "no progress line (whatever --progress says) and no notes on standard error", kForAll,
        OptionGroup::kGeneral);
    add("--verbose", "-v", "",
        "say once, on standard error, the settings in force, the kernels this processor runs them with, and the "
        "input and output formats",
        kForFiltering, OptionGroup::kGeneral);
    add("--help", "-h", "", "show the help and exit (after a command: that command's)", kForAll,
        OptionGroup::kGeneral);
    add("--version", "", "", "show the version and exit", kForAll, OptionGroup::kGeneral);
    // The "only ..." lists name what a command works with, not these two.
    for (OptionInfo& o : all) o.listed = o.name != "--help" && o.name != "--version";
    return all;
}

// "; did you mean --strength?" for the closest of the names, or nothing.
std::string DidYouMean(std::string_view typed, const std::vector<std::string_view>& known, std::string_view prefix) {
    const std::vector<std::string_view> closest = ClosestNames(typed, known);
    // An empty result lets callers append the hint unconditionally.
    if (closest.empty()) return "";
    std::vector<std::string> shown;
    // The prefix is added to each suggestion, e.g. "--" before option names and nothing before
    // preset or command words.
    for (const std::string_view name : closest) shown.push_back(std::string(prefix) + std::string(name));
    // The views point into `shown`, which stays alive until NameList has built the text.
    const std::vector<std::string_view> views(shown.begin(), shown.end());
    return "; did you mean " + NameList(views) + "?";
}

// Long options without their dashes, those of `commands` only.
std::vector<std::string_view> LongNames(unsigned commands = kForAll) {
    std::vector<std::string_view> names;
    for (const OptionInfo& o : ToolOptionTable()) {
        // Stripping the two dashes matches what a user typed after "--"; the views point into the
        // function-static table, so they outlive the call.
        if ((o.commands & commands) != 0) names.push_back(std::string_view(o.name).substr(2));
    }
    return names;
}

// The option a word names: its long or short name, or the beginning of one
// long name only. Null with the reason otherwise.
const OptionInfo* FindOption(const std::string& name, std::string& error) {
    std::vector<const OptionInfo*> begun;
    for (const OptionInfo& o : ToolOptionTable()) {
        // An exact long or short name returns at once, so "--frame" is --frame even though
        // "--frames" also begins with it.
        if (o.name == name || (!o.shortName.empty() && o.shortName == name)) return &o;
        // Abbreviations count only for words longer than "--" that start with "--": a bare "--"
        // never matches everything, and short names are never abbreviated.
        if (name.size() > 2 && name.rfind("--", 0) == 0 && o.name.rfind(name, 0) == 0) begun.push_back(&o);
    }
    // A unique beginning is enough: "--verb" is --verbose, but "--ver" begins both --verbose and
    // --version and is ambiguous.
    if (begun.size() == 1) return begun[0];
    if (begun.size() > 1) {
        std::vector<std::string_view> names;
        for (const OptionInfo* o : begun) names.push_back(o->name);
        error = "option '" + name + "' is ambiguous: " + NameList(names) + "?";
        return nullptr;
    }
    error = "unknown option '" + name + "'";
    // -strength, as ffmpeg spells options, is --strength.
    const size_t letters = name.find_first_not_of('-');
    const std::string bare = letters == std::string::npos ? "" : name.substr(letters);
    const std::vector<std::string_view> longNames = LongNames();
    // A single-dash word that is a long name, such as "-strength", gets "did you mean --strength?"
    // straight away.
    if (name.size() > 2 && name[1] != '-' && std::find(longNames.begin(), longNames.end(), bare) != longNames.end()) {
        error += "; did you mean --" + bare + "?";
    } else if (name.rfind("--", 0) == 0) {
        error += DidYouMean(bare, longNames, "--");
    }
    return nullptr;
}

// "--strength, --noise, --no-mmx and --quiet": the options a command takes.
std::string OptionsOf(unsigned command) {
    std::vector<std::string_view> names;
    for (const OptionInfo& o : ToolOptionTable()) {
        if (o.listed && (o.commands & command) != 0) names.push_back(o.name);
    }
    return NameList(names, " and ");
}

std::vector<std::string_view> PresetNames() {
    std::vector<std::string_view> names;
    for (const FilterPreset& p : FilterPresets()) names.push_back(p.name);
    return names;
}

// "X,Y,W,H": the corner from 0 and the size from 1, each within a side.
bool ParseCrop(std::string_view text, CropRect& crop) {
    int64_t v[4] = {};
    for (int i = 0; i < 4; ++i) {
        // The first three fields end at a comma and the fourth at the end of the text, so
        // "0,0,160,120,5" fails because "120,5" is not a number.
        const size_t comma = i < 3 ? text.find(',') : text.size();
        if (comma == std::string_view::npos) return false;
        // X and Y run from 0 to kMaxFrameSide - 1, W and H from 1 to kMaxFrameSide.
        if (!ParseBounded(text.substr(0, comma), i < 2 ? 0 : 1, i < 2 ? kMaxFrameSide - 1 : kMaxFrameSide, v[i])) {
            return false;
        }
        // After the fourth field the whole rest of the text is removed.
        text.remove_prefix(i < 3 ? comma + 1 : comma);
    }
    crop = {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])};
    return true;
}

// "754.5", "12:34.5" or "1:02:34.5": seconds, as ffmpeg's -ss takes them
// (the parts before the seconds whole numbers, the seconds below 60 after
// one).
bool ParseTime(std::string_view text, double& seconds) {
    double total = 0;
    // At most three fields: "1:2:3:4" uses all three passes while colons remain and so reaches the
    // final false.
    for (int part = 0; part < 3; ++part) {
        const size_t colon = text.find(':');
        const std::string_view field = text.substr(0, colon);
        if (colon == std::string_view::npos) {
            // The seconds: digits, and a fraction after a point.
            const size_t point = field.find('.');
            int64_t whole = 0;
            int64_t fraction = 0;
            const std::string_view decimals = point == std::string_view::npos ? "" : field.substr(point + 1);
            // Seconds alone may run up to 2^40, but after a colon they must stay below 60; ".5"
            // and "5." fail, since the whole part or the decimals would be empty.
            if (!ParseBounded(field.substr(0, point), 0, part == 0 ? int64_t{1} << 40 : 59, whole) ||
                (point != std::string_view::npos && (decimals.size() > 9 || !ParseBounded(decimals, 0, 999999999, fraction)))) {
                return false;
            }
            // "12:34.5" traces as total 12, whole 34 and fraction 5 over 10^1, giving 12 * 60 + 34
            // + 0.5 = 754.5; "1:02:34.5" gives 62 * 60 + 34.5 = 3754.5.
            seconds = total * 60 + static_cast<double>(whole) + static_cast<double>(fraction) / std::pow(10.0, static_cast<double>(decimals.size()));
            return true;
        }
        int64_t v = 0;
        // The fields before the seconds are whole numbers: the first may reach 2^30, while a
        // middle one (the minutes after hours) stays below 60.
        if (!ParseBounded(field, 0, part == 0 ? int64_t{1} << 30 : 59, v)) return false;
        total = total * 60 + static_cast<double>(v);
        text.remove_prefix(colon + 1);
    }
    return false;
}

// The values of a setting's option, a list of them split at commas:
// "8,16" is {8, 16}; the line's auto is the kernels it picks, and `lines`
// gets the choices as given.
bool ParseSettingValues(const OptionInfo& option, const std::string& text, std::vector<int>& values,
                        std::vector<LineChoice>& lines, std::string& error) {
    // The option must carry a setting row; callers pass only setting options.
    const SettingRow& row = *option.setting;
    values.clear();
    lines.clear();
    size_t at = 0;
    while (true) {
        // With no comma left the piece runs to the end: "8,16" yields "8", then "16" with the
        // comma at the text's size, which ends the loop.
        const size_t comma = std::min(text.find(',', at), text.size());
        const std::string one = text.substr(at, comma - at);
        int64_t v = 0;
        if (row.kind == SettingKind::kTrackBar) {
            // An empty piece, from "8,,16" or a trailing comma, fails here like any number out of
            // range.
            if (!ParseBounded(one, row.lower, row.upper, v)) {
                error = OutOfRange(option.name, row.lower, row.upper, one);
                return false;
            }
            values.push_back(static_cast<int>(v));
        } else {
            // Choice values must match a listed value exactly, including case.
            const auto known = std::find(option.values.begin(), option.values.end(), one);
            if (known == option.values.end()) {
                std::vector<std::string_view> names(option.values.begin(), option.values.end());
                error = option.name + ": expected " + NameList(names) + ", got '" + one + "'";
                return false;
            }
            // Besides "auto" and "640", any other listed name is taken as the 720 line.
            const LineChoice line = one == "auto" ? LineChoice::kAuto : one == "640" ? LineChoice::k640 : LineChoice::k720;
            lines.push_back(line);
            // The setting holds the int that Line640For gives for the choice, so auto stores
            // whatever value that function picks for it.
            values.push_back(Line640For(line));
        }
        if (comma == text.size()) return true;
        at = comma + 1;
    }
}

// The first argument that is not an option or an option's value, before
// "--": where a command word stands.
std::string FirstWord(const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") break;
        // A lone "-" or an empty argument counts as a word, just as ParseCommandLine takes them as
        // positional.
        if (arg == "-" || arg.empty() || arg[0] != '-') return arg;
        std::string ignored;
        const OptionWord word = SplitOption(arg);
        const OptionInfo* o = FindOption(word.name, ignored);
        // A separate value is skipped, so in "--preset vhs preview in.y4m" the word found is
        // "preview"; an unknown option skips nothing.
        if (o != nullptr && !o->argument.empty() && !word.hasInline) ++i;
    }
    return "";
}

const CommandInfo* CommandNamed(std::string_view word) {
    for (const CommandInfo& c : kCommands) {
        if (c.word == word) return &c;
    }
    return nullptr;
}

}  // namespace

const std::vector<OptionInfo>& ToolOptionTable() {
    // Built once, on the first call; the views and row pointers handed out elsewhere rely on it
    // staying in place for the rest of the run.
    static const std::vector<OptionInfo> table = MakeOptionTable();
    return table;
}

std::string_view CommandMeant(std::string_view typed) {
    for (const CommandInfo& c : kCommands) {
        // Only a word of more than two letters that is one edit away from a command, and not the
        // command itself, is suggested; the first command in kCommands wins.
        if (typed != c.word && EditDistance(typed, c.word) == 1 && typed.size() > 2) return c.word;
    }
    return {};
}

ParseOutcome ParseCommandLine(const std::vector<std::string>& args) {
    ParseOutcome out;
    ToolOptions& o = out.options;
    std::vector<std::string> positional;
    // This order is used after parsing, to check each option against the command found.
    std::vector<const OptionInfo*> named;  // options in the order given
    bool optionsDone = false;
    size_t positionalBeforeDashes = 0;  // a command word counts only before "--"
    // Settings given on their own, applied over the preset whatever their
    // order: each a list of values (one but in preview), the line's as
    // chosen too.
    std::array<std::vector<int>, kSettingRows.size()> given;
    std::array<std::string, kSettingRows.size()> givenText;
    std::vector<size_t> listed;  // rows given a list, in the order given
    std::vector<LineChoice> lines;
    const FilterPreset* preset = nullptr;
    // Fails the parse with this message and returns the outcome as it stands.
    const auto failWith = [&](std::string message) {
        out.ok = false;
        out.error = std::move(message);
        return out;
    };

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // After "--" every argument is positional, even one that starts with '-'.
        if (optionsDone || arg == "-" || arg.empty() || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsDone = true;
            // Words after "--" never name a command: in "trelvane -- preview" the word "preview"
            // is an INPUT.
            positionalBeforeDashes = positional.size();
            continue;
        }
        const OptionWord word = SplitOption(arg);
        std::string error;
        const OptionInfo* option = FindOption(word.name, error);
        if (option == nullptr) return failWith(error);
        const std::string& name = option->name;
        // A flag given a value, such as "--quiet=1", is refused.
        if (option->argument.empty() && word.hasInline) return failWith(name + " takes no value");
        named.push_back(option);

        // Help and version stop parsing here, so errors in later arguments go unreported;
        // "trelvane preview --help" gives preview's help, and "help --help" gives the tool's.
        if (name == "--help" || name == "--version") {
            o.command = name == "--version" ? Command::kVersion : Command::kHelp;
            const CommandInfo* topic = CommandNamed(FirstWord(args));
            o.helpTopic = topic != nullptr && topic->command != Command::kHelp ? topic->command : Command::kFilter;
            out.ok = true;
            return out;
        }
        const SettingRow* setting = option->setting;
        // Non-setting options get row 0, which is used only when `setting` is non-null.
        const size_t row = setting != nullptr ? static_cast<size_t>(setting - kSettingRows.data()) : 0;
        if (option->argument.empty()) {
            // A check box's option turns it from its default.
            if (setting != nullptr) given[row] = {setting->defaultValue != 0 ? 0 : 1};
            if (name == "--quiet") o.quiet = true;
            if (name == "--verbose") o.verbose = true;
            if (name == "--overwrite" || name == "--no-overwrite") o.overwrite = name == "--overwrite";
            continue;
        }
        // An inline value may be empty, as in "--frames=", and is then refused by that option's
        // own check.
        std::string value = word.value;
        if (!word.hasInline) {
            if (i + 1 >= args.size()) return failWith(name + " needs a value");
            // A value taken from the next argument may start with '-', so "--chroma-delay -1.5"
            // works.
            value = args[++i];
        }

        int64_t v = 0;
        if (setting != nullptr) {
            std::vector<LineChoice> chosen;
            if (!ParseSettingValues(*option, value, given[row], chosen, error)) return failWith(error);
            // Only the choice setting fills `lines`, so another setting's list leaves the line's
            // choices untouched.
            if (setting->kind == SettingKind::kChoice) lines = chosen;
            givenText[row] = value;
            // A repeated setting replaces its earlier list and moves to the end of the listed
            // order.
            std::erase(listed, row);
            // A single value is not a list and adds no combinations.
            if (given[row].size() > 1) listed.push_back(row);
        } else if (name == "--preset") {
            preset = FindFilterPreset(value);
            if (preset == nullptr) {
                return failWith("--preset: expected " + NameList(PresetNames()) + " (in any case), got '" + value +
                                "'" + DidYouMean(value, PresetNames(), ""));
            }
            // The name is kept as typed, in whatever case, since FindFilterPreset ignores case.
            o.preset = value;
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
        } else if (name == "--frames") {
            constexpr int64_t kMostFrames = int64_t{1} << 53;
            if (!ParseBounded(value, 0, kMostFrames, v)) return failWith(OutOfRange(name, 0, kMostFrames, value));
            o.maxFrames = v;
        } else if (name == "--frame") {
            if (!ParseBounded(value, 1, int64_t{1} << 53, v)) {
                return failWith("--frame: expected a frame number, counting from 1 (the first frame), got '" + value +
                                "'");
            }
            o.previewFrame = v;
        } else if (name == "--chroma-delay") {
            if (!ParseChromaDelay(value, o.chromaDelay, error)) return failWith(error);
            // Marking the delay as given keeps a preset's measuring from replacing it below.
            o.chromaDelay.given = true;
            o.settingsGiven = true;
        } else if (name == "--video-codec") {
            if (value.empty()) return failWith("--video-codec: expected an encoder's name, such as ffv1 or ffvhuff");
            o.videoCodec = value;
        } else if (name == "--video-option") {
            const size_t eq = value.find('=');
            // "=3" (no name) and "level" (no '=') are refused; "level=" with an empty value is
            // accepted.
            if (eq == 0 || eq == std::string::npos) {
                return failWith("--video-option: expected NAME=VALUE, such as level=3, got '" + value + "'");
            }
            o.videoOptions.push_back(value);
        } else if (name == "--drop-stream") {
            const auto& kinds = option->values;
            // A stream number from 0 to 65535 or one of the kind words; it is kept as the text
            // given.
            if (std::find(kinds.begin(), kinds.end(), value) == kinds.end() && !ParseBounded(value, 0, 65535, v)) {
                return failWith("--drop-stream: expected a stream's number (as ffprobe counts them, from 0) or "
                                "audio, subtitle, data or attachment, got '" + value + "'");
            }
            o.dropStreams.push_back(value);
        } else if (name == "--time") {
            double seconds = 0;
            if (!ParseTime(value, seconds)) {
                return failWith("--time: expected seconds (754.5) or minutes and seconds (12:34.5, 0:12:34.5), got '" +
                                value + "'");
            }
            o.previewTime = seconds;
        } else if (name == "--crop") {
            CropRect crop;
            if (!ParseCrop(value, crop)) {
                return failWith("--crop: expected X,Y,WIDTH,HEIGHT (a corner from 0 and a size from 1, up to " +
                                std::to_string(kMaxFrameSide) + "), got '" + value + "'");
            }
            o.crop = crop;
        } else {
            Yc48Geometry g;
            if (!ParseYc48Geometry(value, g, error)) return failWith(error);
            o.yc48 = g;
        }
    }

    // A preset, then each setting given on its own over it. A preset's
    // measurement of the chroma delay needs y4m: raw YC48 goes without it,
    // and a delay given wins. Raw YC48 frames have no planes for the guided
    // smoothing either: there the default and the presets are their
    // band-limit alone, as in the host plug-ins.
    if (o.yc48) {
        // The preset and settings are applied only now, after every argument, so --preset may
        // stand before or after the options that override it.
        if (preset != nullptr) {
            ApplyPresetWithoutGuide(*preset, o.settings);
        } else {
            o.settings = DefaultSettingsWithoutGuide();
        }
    } else if (preset != nullptr) {
        ApplyPreset(*preset, o.settings);
        // Only on the y4m path can a preset turn on measuring, so with --yc48 the check below
        // fails only on an explicit "auto".
        if (!o.chromaDelay.given) o.chromaDelay.automatic = preset->measuresChromaDelay;
    }
    for (size_t row = 0; row < kSettingRows.size(); ++row) {
        // Only a list's first value goes into the base settings; the rest reach the tries built
        // below.
        if (!given[row].empty()) o.settings.*kSettingRows[row].field = given[row].front();
        // preview shows the settings given beside the presets.
        o.settingsGiven = o.settingsGiven || !given[row].empty();
    }
    if (!lines.empty()) o.line = lines.front();
    // When the line is not given, line640 comes from o.line, overwriting anything the preset put
    // there.
    if (given[static_cast<size_t>(&SettingNamed("line") - kSettingRows.data())].empty()) {
        o.settings.line640 = Line640For(o.line);
    }
    o.settingsGiven = o.settingsGiven || preset != nullptr;
    // --quiet wins over --progress whichever of them comes first.
    if (o.quiet) o.progress = ProgressChoice::kNever;
    if (o.yc48 && o.chromaDelay.automatic) {
        return failWith(
            "--chroma-delay auto measures y4m streams and capture files; with --yc48 give the delay in pixels");
    }
    // Every combination of the lists, the first varying slowest.
    size_t combinations = 1;
    for (const size_t row : listed) combinations *= given[row].size();
    // Past kMostTries no tries are built; the too-many error below is reported only for preview,
    // since any other command already fails on the list itself.
    for (size_t n = 0; n < combinations && combinations <= kMostTries; ++n) {
        FilterSettings s = o.settings;
        size_t rest = n;
        // The last listed row varies fastest: n = 4 gives noise index 4 % 3 = 1 (value 2), then
        // rest 1 gives strength 16, so the order runs (8,1), (8,2), (8,3), (16,1), and so on.
        for (auto row = listed.rbegin(); row != listed.rend(); ++row) {
            s.*kSettingRows[*row].field = given[*row][rest % given[*row].size()];
            rest /= given[*row].size();
        }
        o.tries.push_back(s);
    }
    // The guided smoothing reads pictures with luma and chroma planes, which
    // raw YC48 frames are not given as.
    if (o.yc48 && (GuidesChroma(o.settings) || std::any_of(o.tries.begin(), o.tries.end(), GuidesChroma))) {
        return failWith("--guide smooths the chroma of y4m streams and capture files; raw YC48 (--yc48) goes "
                        "without it (--guide 0)");
    }

    if (!optionsDone) positionalBeforeDashes = positional.size();
    // The command word is the first positional, and only when it stood before "--".
    const std::string word = positionalBeforeDashes > 0 ? positional[0] : "";
    const CommandInfo* command = CommandNamed(word);
    if (command != nullptr && command->command == Command::kHelp) {
        o.command = Command::kHelp;
        // "help" itself is positional[0], so "help preview" is two positionals and a third is too
        // many.
        if (positional.size() > 2) return failWith("help takes at most one command");
        if (positional.size() == 2) {
            const CommandInfo* topic = CommandNamed(positional[1]);
            if (topic == nullptr) {
                std::vector<std::string_view> words;
                for (const CommandInfo& c : kCommands) words.push_back(c.word);
                return failWith("help: there is no command '" + positional[1] + "' (only " + NameList(words, " and ") + ")" +
                                DidYouMean(positional[1], words, ""));
            }
            // "help help" gives the tool's own help.
            o.helpTopic = topic->command == Command::kHelp ? Command::kFilter : topic->command;
        }
        out.ok = true;
        return out;
    }
    // With no command word the filter's mask applies, and positional[0] is then read as INPUT
    // below.
    const unsigned mask = command != nullptr ? command->mask : kForFilter;
    for (const OptionInfo* option : named) {
        if ((option->commands & mask) != 0) continue;
        if (mask == kForFilter) {
            // An option of preview alone names preview, any other demo; the hint looks for the
            // nearest option the filter does take.
            return failWith(option->name + " is an option of " + (option->commands == kForPreview ? "preview" : "demo") +
                            " only (trelvane " + (option->commands == kForPreview ? "preview INPUT" : "demo") + " ...)" +
                            DidYouMean(std::string_view(option->name).substr(2), LongNames(kForFilter), "--"));
        }
        // A command given an option it does not take lists the options it does take.
        return failWith(word + " does not take " + option->name + " (only " + OptionsOf(mask) + ")");
    }
    // This check applies only when --time set a value; --frame has no such marker, so it is looked
    // for among the named options.
    if (o.previewTime && std::find_if(named.begin(), named.end(), [](const OptionInfo* n) {
                             return n->name == "--frame";
                         }) != named.end()) {
        return failWith("--frame and --time both choose the frame: give one of them");
    }
    if (!listed.empty()) {
        const SettingRow& row = kSettingRows[listed.front()];
        // A list is accepted only by preview; the message repeats the option and its values as
        // typed.
        if (mask != kForPreview) {
            return failWith(std::string(row.option) + " " + givenText[listed.front()] +
                            ": a list of values is for preview only (trelvane preview INPUT " + row.option + " " +
                            givenText[listed.front()] + ")");
        }
        if (combinations > kMostTries) {
            return failWith("preview compares at most " + std::to_string(kMostTries) +
                            " sets of settings; these lists make " + std::to_string(combinations));
        }
    }
    if (mask == kForMeasure) {
        o.command = Command::kMeasure;
        // positional[0] is the command word, so measure needs exactly one more argument.
        if (positional.size() != 2) return failWith("measure takes one INPUT (trelvane measure INPUT)");
        o.input = positional[1];
    } else if (mask == kForDemo) {
        o.command = Command::kDemo;
        if (positional.size() > 2) return failWith("demo takes at most one directory");
        if (positional.size() == 2) o.demoDir = positional[1];
        // dirGiven records whether a directory was given, apart from its value.
        o.dirGiven = positional.size() == 2;
    } else if (mask == kForPreview) {
        o.command = Command::kPreview;
        if (positional.size() < 2) return failWith("preview needs an INPUT (trelvane preview INPUT [DIR])");
        if (positional.size() > 3) return failWith("preview takes an INPUT and at most one directory");
        o.input = positional[1];
        if (positional.size() == 3) o.previewDir = positional[2];
        o.dirGiven = positional.size() == 3;
    } else {
        // Without a command word positional[0] is INPUT, so at most two arguments are taken.
        if (positional.size() > 2) {
            return failWith("too many file arguments: '" + positional[2] + "' (expected INPUT and OUTPUT)");
        }
        if (!positional.empty()) o.input = positional[0];
        if (positional.size() > 1) o.output = positional[1];
    }
    out.ok = true;
    return out;
}

// Ends with a newline so it can be written out as it is.
std::string VersionLine() { return std::string("trelvane ") + TRELVANE_VERSION + "\n"; }

}  // namespace trelvane::cli
