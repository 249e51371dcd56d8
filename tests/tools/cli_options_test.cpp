// The command line: every option in both spellings, demo, refusals, --help.
#include "cli_options.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <regex>
#include <thread>

#include "presets/closest_names.h"
#include "tool_test_support.h"

namespace trelvane::cli {
namespace {

using Args = std::vector<std::string>;

TEST(CliOptions, DefaultsAreTheStreamDefaultOnTheAutoLineBetweenStandardStreams) {
    const ParseOutcome p = ParseCommandLine({});
    ASSERT_TRUE(p.ok);
    const ToolOptions& o = p.options;
    const FilterSettings d = DefaultStreamSettings();
    EXPECT_EQ(o.command, Command::kFilter);
    EXPECT_EQ(o.settings.mode, d.mode);
    EXPECT_EQ(o.settings.strength, d.strength);
    EXPECT_EQ(o.settings.noise, d.noise);
    EXPECT_EQ(o.settings.guide, d.guide);
    EXPECT_EQ(o.line, LineChoice::kAuto);
    EXPECT_EQ(o.settings.line640, Line640For(LineChoice::kAuto));
    EXPECT_EQ(o.settings.packed, 1);
    EXPECT_EQ(o.settings.test, 0);
    EXPECT_FALSE(o.settingsGiven);
    EXPECT_EQ(o.progress, ProgressChoice::kAuto);
    EXPECT_FALSE(o.yc48.has_value());
    EXPECT_EQ(o.input, "-");
    EXPECT_EQ(o.output, "-");
    EXPECT_EQ(o.maxFrames, -1);
    // The streams smooth guided by luma, with its comb and snap.
    EXPECT_GT(o.settings.guide, 0);
    EXPECT_EQ(std::pair(o.settings.comb, o.settings.snap), std::pair(1, 1));
    // Raw YC48 has no planes to smooth: the default and the presets are
    // their band-limit alone there, and --guide given is refused.
    for (const FilterPreset* preset : {static_cast<const FilterPreset*>(nullptr), &FilterPresets()[1]}) {
        Args args{"--yc48", "8x4"};
        // The preset is appended after --yc48, so the YC48 band-limit rules must hold whichever of
        // the two is seen first.
        if (preset != nullptr) args.insert(args.end(), {"--preset", preset->name});
        const ParseOutcome raw = ParseCommandLine(args);
        ASSERT_TRUE(raw.ok) << raw.error;
        const FilterPreset& from = preset != nullptr ? *preset : FilterPresets()[0];
        // On YC48 guide is forced to 0 even though the stream default checked above is above 0,
        // and mode takes the preset's modeAlone, not its mode.
        EXPECT_EQ(raw.options.settings.guide, 0);
        EXPECT_EQ(raw.options.settings.mode, from.modeAlone);
        EXPECT_EQ(raw.options.settings.strength, from.strength);
        EXPECT_FALSE(raw.options.chromaDelay.automatic);
    }
    // Giving --guide explicitly with --yc48 is a refusal, not a silent override to 0.
    EXPECT_FALSE(ParseCommandLine({"--yc48", "8x4", "--guide", "4"}).ok);
}

// A preset sets mode, strength, noise and guide; each given on its own wins,
// before or after the preset; the line stays auto unless given.
TEST(CliOptions, ExplicitSettingsOverrideAPresetInAnyOrder) {
    for (const FilterPreset& preset : FilterPresets()) {
        SCOPED_TRACE(preset.name);
        const ParseOutcome plain = ParseCommandLine({"--preset", preset.name});
        ASSERT_TRUE(plain.ok) << plain.error;
        EXPECT_EQ(plain.options.settings.mode, preset.mode);
        EXPECT_EQ(plain.options.settings.strength, preset.strength);
        EXPECT_EQ(plain.options.settings.noise, preset.noise);
        EXPECT_EQ(plain.options.settings.guide, preset.guide);
        EXPECT_EQ(plain.options.line, LineChoice::kAuto);
        // settingsGiven turns true from a preset alone, while the empty command line above leaves
        // it false.
        EXPECT_TRUE(plain.options.settingsGiven);
        // The two lists put the explicit settings on both sides of the preset and use both the
        // "--opt value" and "--opt=value" spellings, so a preset read later must not overwrite
        // --strength=5 or --no-snap given earlier.
        for (const Args& args : {Args{"--strength=5", "--no-snap", "--preset", preset.name, "--mode", "1"},
                                 Args{"--preset=" + std::string(preset.name), "--mode", "1", "--strength", "5",
                                      "--no-snap"}}) {
            const ParseOutcome p = ParseCommandLine(args);
            ASSERT_TRUE(p.ok) << p.error;
            EXPECT_EQ(p.options.settings.mode, 1);
            EXPECT_EQ(p.options.settings.strength, 5);
            // Noise is not given explicitly, so it stays the preset's, and comb stays 1 because
            // only --no-snap was given.
            EXPECT_EQ(p.options.settings.noise, preset.noise);
            EXPECT_EQ(p.options.settings.snap, 0);
            EXPECT_EQ(p.options.settings.comb, 1);
        }
    }
    const ParseOutcome line = ParseCommandLine({"--line", "720", "--preset", FilterPresets()[0].name});
    EXPECT_EQ(line.options.settings.line640, 0);
    // A later --line=auto replaces an earlier 720, so the last --line given wins.
    EXPECT_EQ(ParseCommandLine({"--line", "720", "--line=auto"}).options.settings.line640,
              Line640For(LineChoice::kAuto));
    // Presets are found in any case.
    const ParseOutcome anyCase = ParseCommandLine({"--preset", "BroadCast"});
    ASSERT_TRUE(anyCase.ok) << anyCase.error;
    EXPECT_EQ(anyCase.options.settings.strength, FindFilterPreset("broadcast")->strength);
    // Broadcast's strength differs from the default, so the case-insensitive match above cannot
    // pass by accident.
    EXPECT_NE(anyCase.options.settings.strength, DefaultStreamSettings().strength);
    const ParseOutcome unknown = ParseCommandLine({"--preset", "tape"});
    EXPECT_FALSE(unknown.ok);
    // An unknown preset's error quotes the word given and names every known preset.
    EXPECT_NE(unknown.error.find("'tape'"), std::string::npos) << unknown.error;
    for (const FilterPreset& preset : FilterPresets()) EXPECT_NE(unknown.error.find(preset.name), std::string::npos);
    // -q silences the progress line whatever --progress says.
    EXPECT_EQ(ParseCommandLine({"--progress", "always", "-q"}).options.progress, ProgressChoice::kNever);
    EXPECT_EQ(ParseCommandLine({"--progress=always"}).options.progress, ProgressChoice::kAlways);
}

TEST(CliOptions, EveryOptionInBothSpellings) {
    // The options mix both spellings; the two words left over become input and output in that
    // order.
    const ParseOutcome p = ParseCommandLine({"--mode", "2", "--strength=0", "--noise", "128", "--line=720", "--progress", "never",
                                             "--no-mmx", "--test-pattern", "--threads", "3", "--frames=7",
                                             "-q", "--yc48", "720x480:768", "in.yc", "out.yc"});
    ASSERT_TRUE(p.ok) << p.error;
    const ToolOptions& o = p.options;
    EXPECT_EQ(o.settings.mode, 2);
    EXPECT_EQ(o.settings.strength, 0);
    EXPECT_EQ(o.settings.noise, 128);
    // --line=720 gives line640 0, --no-mmx clears packed and --test-pattern sets test to 1.
    EXPECT_EQ(o.settings.line640, 0);
    EXPECT_EQ(o.settings.packed, 0);
    EXPECT_EQ(o.settings.test, 1);
    EXPECT_EQ(o.threads, 3);
    EXPECT_EQ(o.maxFrames, 7);
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(o.progress, ProgressChoice::kNever);
    ASSERT_TRUE(o.yc48.has_value());
    EXPECT_EQ(o.yc48->width, 720);
    EXPECT_EQ(o.yc48->height, 480);
    EXPECT_EQ(o.yc48->pitch, 768);
    EXPECT_EQ(o.input, "in.yc");
    EXPECT_EQ(o.output, "out.yc");

    // Without ":pitch" the pitch equals the width (5); a lone "-" is a file name, not an option;
    // after "--" even "-odd-name" is taken as the output.
    const ParseOutcome plain = ParseCommandLine({"--yc48", "5x3", "-", "--", "-odd-name"});
    ASSERT_TRUE(plain.ok) << plain.error;
    EXPECT_EQ(plain.options.yc48->pitch, 5);
    EXPECT_EQ(plain.options.input, "-");
    EXPECT_EQ(plain.options.output, "-odd-name");

    // The container route's options, repeatable where they say so; -n after
    // -y takes it back.
    const ParseOutcome route = ParseCommandLine({"-y", "--video-codec=ffvhuff", "--video-option", "context=1",
                                                 "--video-option=pred=median", "--drop-stream", "2",
                                                 "--drop-stream=subtitle", "in.avi", "out.mkv"});
    ASSERT_TRUE(route.ok) << route.error;
    // --video-option and --drop-stream accumulate in the order given across both spellings, rather
    // than the last one replacing the earlier ones.
    EXPECT_TRUE(route.options.overwrite);
    EXPECT_EQ(route.options.videoCodec, "ffvhuff");
    EXPECT_EQ(route.options.videoOptions, (Args{"context=1", "pred=median"}));
    EXPECT_EQ(route.options.dropStreams, (Args{"2", "subtitle"}));
    // A later -n cancels an earlier --overwrite.
    EXPECT_FALSE(ParseCommandLine({"--overwrite", "-n"}).options.overwrite);
}

TEST(CliOptions, DemoTakesAnOptionalDirectory) {
    // demo without a directory uses "trelvane-demo".
    EXPECT_EQ(ParseCommandLine({"demo"}).options.demoDir, "trelvane-demo");
    // Options before the command still apply to the demo, as strength 32 shows.
    const ParseOutcome p = ParseCommandLine({"--strength", "32", "demo", "pics"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.options.command, Command::kDemo);
    EXPECT_EQ(p.options.demoDir, "pics");
    EXPECT_EQ(p.options.settings.strength, 32);
    // demo takes at most one directory.
    EXPECT_FALSE(ParseCommandLine({"demo", "a", "b"}).ok);
    EXPECT_TRUE(ParseCommandLine({"--no-mmx", "-q", "--noise=3", "demo"}).ok);
    // Options the demo would ignore are refused, each by name.
    for (const Args& args : std::vector<Args>{{"--yc48", "4x4", "demo"}, {"demo", "--mode", "2"},
                                              {"--frames", "1", "demo"}, {"--threads=2", "demo"},
                                              {"demo", "--line", "720"}, {"--test-pattern", "demo"}}) {
        const ParseOutcome refused = ParseCommandLine(args);
        EXPECT_FALSE(refused.ok) << ::testing::PrintToString(args);
        // The refused option's name is the word after "demo" when demo comes first; otherwise it
        // is the first word cut at '=', so "--threads=2" becomes "--threads".
        const std::string name = args[0] == "demo" ? args[1] : args[0].substr(0, args[0].find('='));
        EXPECT_EQ(refused.error,
                  "demo does not take " + name +
                      " (only --strength, --noise, --no-mmx, --guide, --no-comb, --no-snap, --quiet and --verbose)");
    }
    // After "--", demo is a file like any other.
    const ParseOutcome file = ParseCommandLine({"--", "demo", "out.y4m"});
    ASSERT_TRUE(file.ok);
    EXPECT_EQ(file.options.command, Command::kFilter);
    EXPECT_EQ(file.options.input, "demo");
    // "demo" followed by "--" still accepts a directory that starts with '-'.
    EXPECT_EQ(ParseCommandLine({"demo", "--", "-pics"}).options.demoDir, "-pics");
}

TEST(CliOptions, RefusesBadValuesWithAReason) {
    // The cases cover out-of-range values, signs, trailing characters, empty or missing values,
    // unknown options, a value on a flag, a third positional word, bad --yc48 geometry (zero size,
    // a pitch of 9 below a width of 10, oversize, a wrong separator, overflowing digits) and -y
    // after preview.
    const std::vector<Args> bad = {
        {"--mode", "5"},       {"--mode", "-1"},         {"--mode", "1x"},        {"--mode", ""},
        {"--mode"},            {"--strength", "129"},    {"--noise", "+3"},       {"--line", "700"},
        {"--threads", "0"},    {"--threads", "257"},     {"--frames", "-2"},      {"--bogus"},
        {"-x"},                {"--no-mmx=1"},           {"a", "b", "c"},         {"--yc48", "0x10"},
        {"--yc48", "10x"},     {"--yc48", "10x10:9"},    {"--yc48", "16385x1"},   {"--yc48", "8192x8192"},
        {"--yc48", "10*10"},   {"--yc48", "99999999999999999999x1"},
        {"--video-option", "level"}, {"--video-option", "=3"}, {"--video-codec", ""}, {"--drop-stream", "video"},
        {"--drop-stream", "-1"},    {"--drop-stream", "1a"},  {"-y=1"},              {"preview", "in", "-y"},
    };
    for (const Args& args : bad) {
        const ParseOutcome p = ParseCommandLine(args);
        EXPECT_FALSE(p.ok) << ::testing::PrintToString(args);
        EXPECT_FALSE(p.error.empty());
        // Every refusal must fit on one line, because the tool prints it as a single "trelvane:
        // ..." line, as the next test checks.
        EXPECT_EQ(p.error.find('\n'), std::string::npos);
    }
}

TEST(CliOptions, UsageErrorsExitTwoWithOneLineAndHelpExitsZero) {
    testing::TempDir dir;
    const testing::ToolRun bad = testing::RunToolOn({"--mode", "9"}, "", "");
    // A usage error exits with status 2 and ends with a pointer to --help.
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "trelvane: --mode: expected a whole number from 0 to 4, got '9' (see trelvane --help)\n");

    // The usage text is read back from the file named as RunToolOn's third argument.
    const testing::ToolRun help = testing::RunToolOn({"--help"}, "", dir.Path("help.txt"));
    EXPECT_EQ(help.status, 0);
    const std::string usage = testing::ReadFile(dir.Path("help.txt"));
    EXPECT_NE(usage.find("Usage: trelvane"), std::string::npos);
    for (const FilterPreset& preset : FilterPresets()) EXPECT_NE(usage.find(PresetSummary(preset)), std::string::npos);
    // Every setting is offered with its range, as the settings table has it
    // (a line of help may wrap between the bounds).
    for (const SettingRow& row : kSettingRows) {
        // Each option must start a line indented by two spaces, hence the "\n  " prefix rather
        // than a bare search.
        std::string option = "\n  ";
        option += row.option;
        EXPECT_NE(usage.find(option), std::string::npos) << row.option;
        if (row.kind != SettingKind::kTrackBar) continue;
        // For a track bar with lower 0 and upper 128 the pattern is \b0\s+to\s+128\b: \s+ lets the
        // help wrap between the bounds, and \b keeps "10 to 1280" from matching.
        std::string range = "\\b";
        range += std::to_string(row.lower);
        range += "\\s+to\\s+";
        range += std::to_string(row.upper);
        range += "\\b";
        EXPECT_TRUE(std::regex_search(usage, std::regex(range))) << row.option;
    }
    // --version wins over an earlier valid option and a later unknown --bogus: status 0, and only
    // the version line is printed.
    const testing::ToolRun version = testing::RunToolOn({"--mode", "2", "--version", "--bogus"}, "", dir.Path("v.txt"));
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(std::regex_match(testing::ReadFile(dir.Path("v.txt")), std::regex("trelvane \\d+\\.\\d+\\.\\d+\n")))
        << testing::ReadFile(dir.Path("v.txt"));
    // Writing to /dev/full fails with ENOSPC, so --help must report the failed write and exit 1;
    // the check is skipped where that device is not writable.
    if (::access("/dev/full", W_OK) == 0) {
        const testing::ToolRun full = testing::RunToolOn({"--help"}, "", "/dev/full");
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(full.err, "trelvane: cannot write the usage text: No space left on device\n");
    }

    // The input is never truncated by naming it as the output too.
    testing::WriteFile(dir.Path("same.y4m"), "YUV4MPEG2 W2 H2\n");
    // Naming the same file as input and output is a usage error (status 2), and the file's bytes
    // must be unchanged afterwards.
    const testing::ToolRun same = testing::RunToolOn({dir.Path("same.y4m"), dir.Path("same.y4m")}, "", "");
    EXPECT_EQ(same.status, 2);
    EXPECT_EQ(testing::ReadFile(dir.Path("same.y4m")), "YUV4MPEG2 W2 H2\n");

    const testing::ToolRun missing = testing::RunToolOn({dir.Path("absent.y4m")}, "", "");
    // A missing input exits 1, not the usage status 2.
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot open input"), std::string::npos);
}

// A slip of the keyboard is answered with what was probably meant; a long
// option's unique beginning is taken as getopt_long takes it.
TEST(CliOptions, TyposGetTheClosestOptionPresetOrCommand) {
    // Each slip is paired with its exact error: the closest name is offered only when one is near
    // enough (--colour and -x get none), a single-dash long option is matched to its double-dash
    // form, and an ambiguous prefix lists every candidate.
    const struct {
        Args args;
        std::string error;
    } slips[] = {
        {{"--strenght", "20"}, "unknown option '--strenght'; did you mean --strength?"},
        {{"--presets", "vhs"}, "unknown option '--presets'; did you mean --preset?"},
        {{"-strength", "20"}, "unknown option '-strength'; did you mean --strength?"},
        {{"--nosie=3"}, "unknown option '--nosie'; did you mean --noise?"},
        {{"--colour"}, "unknown option '--colour'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--no", "3"}, "option '--no' is ambiguous: --noise, --no-mmx, --no-comb, --no-snap or --no-overwrite?"},
        {{"--preset", "vsh"}, "--preset: expected vhs or broadcast (in any case), got 'vsh'; did you mean vhs?"},
        {{"--frame", "3", "in.y4m"},
         "--frame is an option of preview only (trelvane preview INPUT ...); did you mean --frames?"},
        {{"help", "previe"}, "help: there is no command 'previe' (only preview, measure, demo and help); did you mean preview?"},
    };
    for (const auto& slip : slips) {
        const ParseOutcome p = ParseCommandLine(slip.args);
        EXPECT_FALSE(p.ok) << ::testing::PrintToString(slip.args);
        EXPECT_EQ(p.error, slip.error);
    }
    // Unique prefixes (--thread, --progres, --str) resolve to the full option, and options.preset
    // keeps the word as typed ("VHS").
    const ParseOutcome shortened = ParseCommandLine({"--thread", "2", "--progres=always", "--str", "9", "--preset", "VHS"});
    ASSERT_TRUE(shortened.ok) << shortened.error;
    EXPECT_EQ(shortened.options.threads, 2);
    EXPECT_EQ(shortened.options.progress, ProgressChoice::kAlways);
    EXPECT_EQ(shortened.options.settings.strength, 9);
    EXPECT_EQ(shortened.options.preset, "VHS");
    // EditDistance ignores case and counts the swap VSH/vhs as one edit; "previw" to "Preview" is
    // one insertion once case is ignored.
    EXPECT_EQ(EditDistance("VSH", "vhs"), 1u);
    EXPECT_EQ(EditDistance("previw", "Preview"), 1u);

    // help as a command, and --help after a command, give that command's.
    for (const auto& [args, topic] : {std::pair{Args{"help"}, Command::kFilter}, {Args{"help", "preview"}, Command::kPreview},
                                      {Args{"demo", "--help"}, Command::kDemo}, {Args{"--mode", "2", "-h", "preview", "x"}, Command::kPreview}}) {
        const ParseOutcome p = ParseCommandLine(args);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.options.command, Command::kHelp);
        EXPECT_EQ(p.options.helpTopic, topic) << ::testing::PrintToString(args);
    }
    testing::TempDir dir;
    const testing::ToolRun previewHelp = testing::RunToolOn({"preview", "--help"}, "", dir.Path("help.txt"));
    EXPECT_EQ(previewHelp.status, 0);
    // rfind with position 0 checks that the help text starts with the preview usage line.
    EXPECT_EQ(testing::ReadFile(dir.Path("help.txt")).rfind("Usage: trelvane preview INPUT", 0), 0u);
    // A command mistyped reads as an input file that is not there.
    const testing::ToolRun previw = testing::RunToolOn({"previw", "clip.y4m"}, "", "");
    // A first word that is not a command is opened as the input; here the failure exits 2 and adds
    // a hint naming the command it was probably meant to be.
    EXPECT_EQ(previw.status, 2);
    EXPECT_EQ(previw.err, "trelvane: cannot open input 'previw': No such file or directory; did you mean the command "
                          "'preview' (trelvane preview ...)?\n");
}

// More --threads than processors only cost memory: they are cut to the
// processors' number, with a note, and the output is the same.
TEST(CliOptions, ThreadsBeyondTheProcessorsAreCutWithANote) {
    const unsigned processors = std::thread::hardware_concurrency();
    // With 256 or more processors, --threads 256 would not exceed them, and with 0 the count is
    // unknown, so there is nothing to check.
    if (processors == 0 || processors >= 256) GTEST_SKIP() << processors << " processors";
    testing::TempDir dir;
    // 16 * 8 * 2 matches a 16x8 4:2:2 frame of 8-bit samples: 128 luma bytes plus two 8x8 chroma
    // planes of 64 bytes each.
    testing::WriteFile(dir.Path("in.y4m"), testing::MakeY4m("YUV4MPEG2 W16 H8 C422", 3, 16 * 8 * 2, 5));
    // The single-thread run gives the reference output that the capped run must match byte for
    // byte.
    ASSERT_EQ(testing::RunToolOn({"--threads", "1", dir.Path("in.y4m"), dir.Path("one.y4m")}, "", "").status, 0);
    for (const bool quiet : {false, true}) {
        Args args = {"--threads", "256", dir.Path("in.y4m"), dir.Path("many.y4m")};
        if (quiet) args.push_back("-q");
        // Standard input and output go to /dev/null, and standard error goes to a file so the note
        // can be read back.
        const int fds[] = {::open("/dev/null", O_RDONLY), ::open("/dev/null", O_WRONLY),
                           ::open(dir.Path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
        const int pid = testing::StartTool(args, fds[0], fds[1], fds[2]);
        // The parent's copies are closed once the tool has started with them.
        for (const int fd : fds) ::close(fd);
        ASSERT_EQ(testing::WaitTool(pid), 0);
        const std::string n = std::to_string(processors);
        EXPECT_EQ(testing::ReadFile(dir.Path("err")),
                  quiet ? "" : "trelvane: note: --threads 256 is more than the " + n + " processors of this machine; using " + n + "\n");
        EXPECT_EQ(testing::ReadFile(dir.Path("many.y4m")), testing::ReadFile(dir.Path("one.y4m")));
        // The output is removed so the second pass does not find an existing many.y4m.
        std::filesystem::remove(dir.Path("many.y4m"));
    }
}

}  // namespace
}  // namespace trelvane::cli
