// The help texts, the man page and the bash completion, from the option table.
#include "cli_help.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "presets/closest_names.h"
#include "trelvane_version.h"

namespace trelvane::cli {

namespace {

// Wrap starts a new line before a word that would pass this column. A single word longer than the
// line is still placed whole on its own line.
constexpr size_t kWidth = 79;    // columns of the help text
// Entry pads short heads out to this column, and continuation lines of an entry's text are
// indented to it.
constexpr size_t kColumn = 22;   // where an option's text starts

// A command's usage and what it does.
struct CommandDoc {
    Command command;
    std::string_view word;  // empty for the filter itself
    // Every line appears in the synopsis and in the tool's own usage. Only the first line heads
    // the command's man page entry.
    std::vector<std::string_view> usage;
    std::string_view summary;      // its line in the list of commands
    std::string_view description;  // its paragraph
};

// The table is built once, on the first call. The filter's entry comes first because DocOf falls
// back to it.
const std::vector<CommandDoc>& CommandDocs() {
    static const std::vector<CommandDoc> docs = {
        {Command::kFilter,
         "",
         {"trelvane [OPTIONS] INPUT OUTPUT", "trelvane [OPTIONS] [INPUT [OUTPUT]]",
          "trelvane --yc48 WxH[:PITCH] [OPTIONS] [INPUT [OUTPUT]]"},
         "",
         "Re-filters the chroma of analog NTSC captures; luma is never changed. A capture file that FFmpeg reads "
         "goes to an OUTPUT whose extension names the container (.mkv, .avi, .mov, .nut, ...): its first video "
         "stream filtered and encoded (FFV1 by default), every other stream copied, timing and tags kept. "
         "YUV4MPEG2 (y4m) video, and raw YC48 frames with --yc48, also go to the same format; INPUT and OUTPUT are "
         "then files or '-' for standard input and output (the default), and a video stream is never written to a "
         "terminal. An existing OUTPUT is never replaced without -y."},
        {Command::kPreview,
         "preview",
         {"trelvane preview INPUT [OPTIONS] [DIR]"},
         "frame N of a y4m file unfiltered, through each preset and through the settings given, as labelled "
         "pictures to compare",
         "Writes frame N of INPUT, a y4m file ('-': standard input), unfiltered, through each preset and through "
         "the settings given, as PNG pictures: the whole frame, a crop enlarged with nearest neighbour, the crop's "
         "chroma alone on mid-grey, and a contact sheet of them all, each row labelled with every setting its mode "
         "reads. A list of values, such as --strength 16,32 or --mode 2,4, shows each of them: every combination "
         "of the lists given, at most 12. Without DIR the pictures go into trelvane-preview/, or "
         "trelvane-preview-2/ and so on when that is taken; a picture is never written over, and a named DIR that "
         "holds one of the names is refused before anything is written. A regular file is read at the frame "
         "asked for, not through every frame before it."},
        {Command::kMeasure,
         "measure",
         {"trelvane measure [--frames N] INPUT"},
         "where a capture's colour lies against its luma, and the --chroma-delay that corrects it",
         "Reports where the colour of a capture file's (or a y4m stream's) first seconds, or N frames, lies against "
         "its luma, with a confidence, and the --chroma-delay that corrects it, on standard output."},
        {Command::kDemo,
         "demo",
         {"trelvane demo [OPTIONS] [DIR]"},
         "the test pattern and a built-in capture through every mode and preset, as pictures",
         "Writes PNG pictures of the 720x480 test pattern unfiltered and through modes 1 to 4 with both line "
         "kernels, and of a built-in capture through small broadcast and VHS models, clean, as captured and after "
         "each mode and preset, with contact sheets; each row of a capture's sheet gives its chroma PSNR against "
         "the clean picture, and so does the closing line. Without DIR into trelvane-demo/, or trelvane-demo-2/ "
         "and so on when that is taken; a picture is never written over."},
        {Command::kHelp,
         "help",
         {"trelvane help [COMMAND]"},
         "this text, or a command's (as COMMAND --help)",
         "Shows the tool's help, or a command's."},
    };
    return docs;
}

// A command without an entry of its own, such as the version, gets the filter's text.
const CommandDoc& DocOf(Command command) {
    for (const CommandDoc& doc : CommandDocs()) {
        if (doc.command == command) return doc;
    }
    return CommandDocs().front();
}

// Looks up the command's kFor* bit mask in kCommands. A command not listed there is treated as the
// filter.
unsigned MaskOf(Command command) {
    for (const CommandInfo& c : kCommands) {
        if (c.command == command) return c.mask;
    }
    return kForFilter;
}

// An example is shown only in help texts whose mask shares a bit with `commands`. `command` may
// hold '\n' between lines, and each of those lines is printed indented alike.
struct Example {
    unsigned commands;  // the help texts that show it
    std::string_view what;
    std::string_view command;
};

// Examples appear in the help and the man page in this order.
constexpr Example kExamples[] = {
    {kForFilter, "A capture file to lossless FFV1 in Matroska, its audio and tags copied:",
     "trelvane capture.mkv restored.mkv"},
    {kForFilter, "The same between two ffmpeg runs, through a pipe (docs/recipes.md keeps the audio, field order "
                 "and colour tags too):",
     "ffmpeg -i capture.mkv -f yuv4mpegpipe - | trelvane -q \\\n"
     "  | ffmpeg -f yuv4mpegpipe -i - -c:v ffv1 restored.mkv"},
    {kForFilter, "An off-air recording, with the preset for it:",
     "trelvane --preset broadcast recording.y4m restored.y4m"},
    {kForFilter | kForPreview, "The frame at 12:30 unfiltered, through each preset and at guide strengths 8 and 24:",
     "trelvane preview capture.mkv --time 12:30 --guide 8,24"},
    {kForPreview, "Frame 1200 of a y4m file through modes 2 and 4 at two strengths each, a crop of your choice, "
                  "into a folder of your own:",
     "trelvane preview capture.y4m --frame 1200 --mode 2,4 --strength 16,32 \\\n"
     "  --crop 300,180,120,90 pics/"},
    {kForFilter | kForMeasure, "Where a tape's colour lies against its luma, and the shift that corrects it:",
     "trelvane measure capture.mkv"},
    {kForFilter, "Raw YC48 frames, 720x480 with a row pitch of 768 pixels:",
     "trelvane --yc48 720x480:768 --mode 2 frames.yc48 filtered.yc48"},
    {kForDemo, "The pictures at strength 16, into a folder of your own:", "trelvane demo --strength 16 pics/"},
};

// The status is text so that one entry can name several codes, as "130, 143" does.
struct ExitStatus {
    std::string_view status;
    std::string_view meaning;
};

constexpr ExitStatus kExitStatuses[] = {
    {"0", "success"},
    {"1", "bad or truncated input, a file that cannot be read or written, or a closed output pipe; every complete "
          "frame before the fault has been written"},
    {"2", "a usage error: an unknown option, a value out of range, a picture that would be written over; nothing "
          "was read or written"},
    {"130, 143", "stopped by SIGINT (Ctrl-C) or SIGTERM; the output holds every frame read before it (with an "
                 "earlier OUTPUT in place, that is left as it was and the frames go beside it, as NAME.partial.EXT)"},
};

// The loops cast each index to OptionGroup, so this order must follow the enum's order.
constexpr std::string_view kGroupNames[] = {"Filter", "Stream", "Output", "Preview", "General"};

// A preset as the help lists it, with the chroma delay it measures.
std::string PresetText(const FilterPreset& p) {
    return PresetSummary(p) + (p.measuresChromaDelay ? ", the chroma delay measured (--chroma-delay auto)" : "");
}

// The option's head as the help shows it: "-q, --quiet", "--mode N".
std::string OptionHead(const OptionInfo& o) {
    // A head reads "-q, --quiet" with a short name, "--mode N" with an argument, and "--mode"
    // without either.
    std::string head = o.shortName.empty() ? o.name : o.shortName + ", " + o.name;
    return o.argument.empty() ? head : head + " " + o.argument;
}

// Appends `text` wrapped to kWidth, its lines after the first starting at
// `indent`; `column` is where the text begins on the current line.
void Wrap(std::string& out, std::string_view text, size_t column, size_t indent) {
    // The text is split at single spaces. `column` counts what the current line already holds, so
    // the first word continues that line.
    bool lineStart = true;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find(' ', at), text.size());
        // For example, at column 70 a word of 9 characters needs 70 + 1 + 9 = 80 > 79 columns, so
        // it goes to a new line at `indent`. The first word of a line is never moved.
        if (!lineStart && column + 1 + (end - at) > kWidth) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
            lineStart = true;
        }
        if (!lineStart) {
            out += ' ';
            ++column;
        }
        out.append(text, at, end - at);
        column += end - at;
        lineStart = false;
        // Adding one steps past the space, or past the end of the text after the last word.
        at = end + 1;
    }
    // Every call ends its text with a newline, so callers append entries back to back.
    out += "\n";
}

// "  --option ARG        text", the text from kColumn (or two spaces after
// a long head), wrapped under it.
std::string Entry(std::string_view head, std::string_view text) {
    std::string out = "  " + std::string(head);
    // A head of 10 columns ("  --mode N") is padded with 12 spaces to column 22. One of 21 columns
    // would leave no gap, so it gets two spaces and its text starts at 23, while continuation
    // lines still start at 22.
    out += out.size() + 2 > kColumn ? std::string(2, ' ') : std::string(kColumn - out.size(), ' ');
    Wrap(out, text, out.size(), kColumn);
    return out;
}

// Keeps the table's order, and includes an option when its command mask shares a bit with `mask`.
std::vector<const OptionInfo*> OptionsFor(unsigned mask, OptionGroup group) {
    std::vector<const OptionInfo*> options;
    for (const OptionInfo& o : ToolOptionTable()) {
        if ((o.commands & mask) != 0 && o.group == group) options.push_back(&o);
    }
    return options;
}

// man's escapes: a backslash is \e, every '-' a minus (so options copy as
// typed), and a line may not begin with a control character.
std::string Roff(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    // A leading '.' or '\'' would be read as a roff request. The zero-width \& in front makes it
    // plain text. Only the start of the whole text is checked.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

// An option's head in the man page: names in bold, the argument in italics.
std::string RoffHead(const OptionInfo& o) {
    std::string head = o.shortName.empty() ? "" : "\\fB" + Roff(o.shortName) + "\\fR, ";
    head += "\\fB" + Roff(o.name) + "\\fR";
    return o.argument.empty() ? head : head + " \\fI" + Roff(o.argument) + "\\fR";
}

// A usage line with the program in bold: "trelvane preview INPUT ...".
std::string RoffUsage(std::string_view usage) {
    // With no space, npos takes the whole usage as the bold program word and adds nothing after
    // it.
    const size_t space = usage.find(' ');
    return "\\fB" + Roff(usage.substr(0, space)) + "\\fR" +
           (space == std::string_view::npos ? "" : Roff(usage.substr(space)));
}

}  // namespace

std::string HelpText(Command topic) {
    const CommandDoc& doc = DocOf(topic);
    // The tool's own help uses kForAll, so it lists the options of every command. A command's help
    // lists only those its mask selects.
    const unsigned mask = topic == Command::kFilter ? kForAll : MaskOf(topic);
    std::string out;
    // The tool's usage names every command; a command's only its own.
    std::vector<std::string_view> usage = doc.usage;
    if (topic == Command::kFilter) {
        for (const CommandDoc& other : CommandDocs()) {
            if (other.command != Command::kFilter) usage.insert(usage.end(), other.usage.begin(), other.usage.end());
        }
    }
    // "Usage: " is seven characters, and the following lines are indented by seven spaces to line
    // up under it.
    for (size_t i = 0; i < usage.size(); ++i) out += (i == 0 ? "Usage: " : "       ") + std::string(usage[i]) + "\n";
    out += "\n";
    Wrap(out, doc.description, 0, 0);

    // The defaults named in the Filter heading come from DefaultStreamSettings, so they follow
    // that function rather than fixed text.
    const FilterSettings d = DefaultStreamSettings();
    for (size_t g = 0; g < std::size(kGroupNames); ++g) {
        const std::vector<const OptionInfo*> options = OptionsFor(mask, static_cast<OptionGroup>(g));
        // A group with no option for this mask gets no heading.
        if (options.empty()) continue;
        out += '\n';
        out += kGroupNames[g];
        if (static_cast<OptionGroup>(g) == OptionGroup::kFilter) {
            out += " (the default is mode " + std::to_string(d.mode) + ", guide " + std::to_string(d.guide) +
                   " with the comb and the snap, line auto; strength " + std::to_string(d.strength) + " and noise " +
                   std::to_string(d.noise) + " for the modes that read them)";
        }
        out += ":\n";
        for (const OptionInfo* o : options) out += Entry(OptionHead(*o), o->help);
    }
    // The presets are listed only for the filter and preview topics. The first line is continued
    // at column 2, and later lines are indented by 4.
    if ((mask & (kForFilter | kForPreview)) != 0) {
        out += "\nPresets:\n";
        for (const FilterPreset& p : FilterPresets()) {
            out += "  ";
            Wrap(out, std::string(p.name) + ": " + PresetText(p), 2, 4);
        }
    }
    // The list of commands is given only in the tool's own help.
    if (topic == Command::kFilter) {
        out += "\nCommands:\n";
        for (const CommandDoc& c : CommandDocs()) {
            if (c.command != Command::kFilter) out += Entry(c.word, c.summary);
        }
        out += "  (trelvane help COMMAND, or COMMAND --help, shows a command's options)\n";
    }
    out += "\nExamples:\n";
    for (const Example& e : kExamples) {
        // The tool's help tests kForFilter rather than its kForAll mask. This keeps examples
        // marked only for preview or demo out of it, such as the "Frame 1200" example.
        if ((e.commands & (topic == Command::kFilter ? kForFilter : mask)) == 0) continue;
        out += "  ";
        Wrap(out, e.what, 2, 2);
        // A command over several lines: each line indented alike.
        for (size_t at = 0; at < e.command.size();) {
            const size_t end = std::min(e.command.find('\n', at), e.command.size());
            out += "    ";
            out.append(e.command.substr(at, end - at));
            out += '\n';
            at = end + 1;
        }
    }
    out += "\nExit status:\n";
    for (const ExitStatus& s : kExitStatuses) out += Entry(s.status, s.meaning);
    return out;
}

std::string ManPage() {
    // The first line is a roff comment.
    std::string out = ".\\\" trelvane(1), made from the tool's option table when it is built.\n";
    // The version is joined to the text by string-literal concatenation, so TRELVANE_VERSION must
    // be a string literal macro.
    out += ".TH TRELVANE 1 \"\" \"trelvane " TRELVANE_VERSION "\" \"User Commands\"\n";
    // .nh turns off hyphenation and .ad l sets lines flush left, so option names are not split or
    // stretched.
    out += ".nh\n.ad l\n";
    out += ".SH NAME\ntrelvane \\- chroma re\\-filter for analog NTSC captures\n";
    out += ".SH SYNOPSIS\n.nf\n";
    for (const CommandDoc& c : CommandDocs()) {
        for (const std::string_view usage : c.usage) out += RoffUsage(usage) + "\n";
    }
    out += ".fi\n.SH DESCRIPTION\n" + Roff(DocOf(Command::kFilter).description) + "\n";
    out += ".SH COMMANDS\n";
    for (const CommandDoc& c : CommandDocs()) {
        if (c.command == Command::kFilter) continue;
        // Only the first usage line heads the entry. help takes no options, so it gets no "It
        // takes" sentence.
        out += ".TP\n" + RoffUsage(c.usage.front()) + "\n" + Roff(c.description) + "\n";
        if (c.command == Command::kHelp) continue;
        std::vector<std::string_view> takes;
        for (const OptionInfo& o : ToolOptionTable()) {
            // Only options marked `listed` are named in a command's sentence. The OPTIONS section
            // below lists every option of the table.
            if (o.listed && (o.commands & MaskOf(c.command)) != 0) takes.push_back(o.name);
        }
        out += "It takes " + Roff(NameList(takes, " and ")) + ".\n";
    }
    out += ".SH OPTIONS\n";
    out += "A long option may be shortened to any beginning that no other option has (\\fB\\-\\-str\\fR for "
           "\\fB\\-\\-strength\\fR), and its value given after \\fB=\\fR (\\fB\\-\\-mode=2\\fR). After \\fB\\-\\-\\fR "
           "every argument is a file name.\n";
    for (size_t g = 0; g < std::size(kGroupNames); ++g) {
        out += ".SS " + std::string(kGroupNames[g]) + "\n";
        // kForAll selects the options of every command, grouped as in the help.
        for (const OptionInfo* o : OptionsFor(kForAll, static_cast<OptionGroup>(g))) {
            out += ".TP\n" + RoffHead(*o) + "\n" + Roff(o->help) + ".\n";
        }
    }
    out += ".SH PRESETS\n";
    for (const FilterPreset& p : FilterPresets()) out += ".TP\n.B " + Roff(p.name) + "\n" + Roff(PresetText(p)) + ".\n";
    out += ".SH EXIT STATUS\n";
    for (const ExitStatus& s : kExitStatuses) out += ".TP\n.B " + Roff(s.status) + "\n" + Roff(s.meaning) + ".\n";
    out += ".SH EXAMPLES\n";
    for (const Example& e : kExamples) {
        // The command keeps its '\n' inside .nf, so it breaks where the help text breaks. Roff
        // turns the continuation backslash into \e, which prints as a backslash.
        out += ".PP\n" + Roff(e.what) + "\n.PP\n.RS\n.nf\n" + Roff(e.command) + "\n.fi\n.RE\n";
    }
    out += ".SH FILES\n"
           ".TP\n.I trelvane\\-preview/\\fR, \\fItrelvane\\-preview\\-2/\\fR, ...\n"
           "Where \\fBtrelvane preview\\fR writes its pictures when no directory is named.\n"
           ".TP\n.I trelvane\\-demo/\\fR, \\fItrelvane\\-demo\\-2/\\fR, ...\n"
           "Where \\fBtrelvane demo\\fR writes its pictures when no directory is named.\n";
    out += ".SH SEE ALSO\n.BR ffmpeg (1),\n.BR ffprobe (1),\n.BR gst\\-inspect\\-1.0 (1).\n"
           ".PP\nThe full reference, the recipes and the plug-ins for the AviUtl hosts: " +
           Roff(TRELVANE_HOMEPAGE) + "\n";
    out += ".SH COPYRIGHT\nCopyright the Trelvane developers. MIT licence.\n";
    return out;
}

std::string BashCompletion() {
    // Joins, with spaces, the names of every option whose command mask shares a bit with `mask`.
    const auto words = [](unsigned mask) {
        std::string list;
        for (const OptionInfo& o : ToolOptionTable()) {
            if ((o.commands & mask) != 0) list += (list.empty() ? "" : " ") + o.name;
        }
        return list;
    };
    // The command words, those with help of their own, and each command's
    // options ("help" takes none).
    std::string commands;
    std::string topics;
    std::string commandOptions;
    // `commands` becomes a '|' pattern of every command word. A command with mask 0 takes no
    // options, so it gets no options case and is not a help topic.
    for (const CommandInfo& c : kCommands) {
        if (!commands.empty()) commands += '|';
        commands += c.word;
        if (c.mask == 0) continue;
        if (!topics.empty()) topics += ' ';
        topics += c.word;
        // The twelve spaces indent each case arm to its place inside the generated `case $command
        // in`.
        commandOptions.append(12, ' ').append(c.word).append(") options='").append(words(c.mask)).append("' ;;\n");
    }
    std::string valued;
    std::string values;
    // Options that take an argument form the `valued` pattern. After one of them the script offers
    // only its listed values, or nothing when it has none.
    for (const OptionInfo& o : ToolOptionTable()) {
        if (o.argument.empty()) continue;
        valued += (valued.empty() ? "" : "|") + o.name;
        if (o.values.empty()) continue;
        std::string list;
        for (const std::string& v : o.values) list += (list.empty() ? "" : " ") + v;
        values += "        " + o.name + ") COMPREPLY=($(compgen -W '" + list + "' -- \"$cur\")); return ;;\n";
    }
    // _init_completion -s splits "--opt=value", and `$split && return` leaves such a value alone.
    // The loop skips each valued option's argument, so the first other word is taken as the
    // command, and an unknown word is cleared to ''. At the first positional word the topics and
    // "help" are offered alongside file names.
    return "# bash completion for trelvane(1): options and their values for the command on\n"
           "# the line, command words, file and directory names. Made from the tool's\n"
           "# option table when it is built.\n"
           "_trelvane()\n"
           "{\n"
           "    local cur prev words cword split\n"
           "    _init_completion -s || return\n"
           "\n"
           "    case $prev in\n" +
           values +
           "        " + valued + ") return ;;\n"
           "    esac\n"
           "    $split && return\n"
           "\n"
           "    # The command is the first word that is neither an option nor an\n"
           "    # option's value; after -- every word is a file.\n"
           "    local i command='' positional=0 files=''\n"
           "    for ((i = 1; i < cword; i++)); do\n"
           "        case ${words[i]} in\n"
           "            --) files=1 ;;\n"
           "            " + valued + ") [[ $files ]] || ((i++)) ;;\n"
           "            -?*) ;;\n"
           "            *) [[ $positional == 0 ]] && command=${words[i]}; ((positional++)) ;;\n"
           "        esac\n"
           "    done\n"
           "    case $command in " + commands + ") ;; *) command='' ;; esac\n"
           "\n"
           "    if [[ $cur == -* && ! $files ]]; then\n"
           "        local options\n"
           "        case $command in\n" +
           commandOptions +
           "            help) return ;;\n"
           "            *) options='" + words(kForFilter) + "' ;;\n"
           "        esac\n"
           "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    case $command in\n"
           "        help) ((positional == 1)) && COMPREPLY=($(compgen -W '" + topics + "' -- \"$cur\")); return ;;\n"
           "        preview) if ((positional == 1)); then _filedir; else _filedir -d; fi; return ;;\n"
           "        demo) _filedir -d; return ;;\n"
           "    esac\n"
           "    [[ $positional == 0 && ! $files ]] && COMPREPLY=($(compgen -W '" + topics + " help' -- \"$cur\"))\n"
           "    _filedir\n"
           "} &&\n"
           "    complete -F _trelvane trelvane\n";
}

}  // namespace trelvane::cli
