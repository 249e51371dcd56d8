// The registration table the host reads, and frames driven through it.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "plugin/plugin_table.h"
#include "support/test_frames.h"
#include "trelvane_version.h"

namespace trelvane {
namespace {

// Copies `count` values from one of the table's arrays into a vector, so a whole array is compared
// in one EXPECT_EQ and printed in full when it differs.
std::vector<int> Ints(const int* values, int count) {
    return std::vector<int>(values, values + count);
}

// The label's bytes, terminator included.
std::vector<unsigned char> Bytes(const char* label) {
    return std::vector<unsigned char>(label, label + std::strlen(label) + 1);
}

// Every field the filter declares is checked against literal values, so any change to names,
// defaults, ranges or callbacks shows up here.
TEST(PluginTable, DeclaresTheFilterAndItsSettings) {
    const FILTER_DLL* table = GetFilterTable();
    ASSERT_NE(table, nullptr);

    EXPECT_EQ(table->flag, 0x00040000);
    EXPECT_STREQ(table->name, "Trelvane");
    EXPECT_EQ(table->information, std::string("Trelvane version ") + TRELVANE_VERSION);
    // regex_match must cover the whole string, so the version has to be exactly three
    // dot-separated numbers such as 1.2.3; any suffix fails.
    EXPECT_TRUE(std::regex_match(TRELVANE_VERSION, std::regex(R"(\d+\.\d+\.\d+)"))) << TRELVANE_VERSION;

    ASSERT_EQ(table->track_n, 3);
    EXPECT_EQ(Bytes(table->track_name[0]), Bytes("mode"));
    EXPECT_EQ(Bytes(table->track_name[1]), (std::vector<unsigned char>{0x8B, 0xAD, 0x93, 0x78, 0}));
    EXPECT_EQ(Bytes(table->track_name[2]), Bytes("noise"));
    EXPECT_EQ(Ints(table->track_default, 3), (std::vector<int>{0, 64, 48}));
    EXPECT_EQ(Ints(table->track_s, 3), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(Ints(table->track_e, 3), (std::vector<int>{4, 128, 128}));

    ASSERT_EQ(table->check_n, 3);
    EXPECT_EQ(Bytes(table->check_name[0]), Bytes("640"));
    EXPECT_EQ(Bytes(table->check_name[1]), Bytes("MMX"));
    EXPECT_EQ(Bytes(table->check_name[2]), Bytes("test"));
    EXPECT_EQ(Ints(table->check_default, 3), (std::vector<int>{1, 1, 0}));

    // The host calls these pointers directly, so they must be the library's own ProcessFrame and
    // ReleaseWorkBuffers.
    EXPECT_EQ(table->func_proc, &ProcessFrame);
    EXPECT_EQ(table->func_exit, &ReleaseWorkBuffers);
    EXPECT_EQ(table->func_init, nullptr);
    EXPECT_EQ(table->func_update, nullptr);
    EXPECT_EQ(table->func_WndProc, nullptr);
}

TEST(PluginTable, LeavesEveryOtherFieldEmpty) {
    const FILTER_DLL* table = GetFilterTable();
    EXPECT_EQ(table->x, 0);
    EXPECT_EQ(table->y, 0);
    EXPECT_EQ(table->track, nullptr);
    EXPECT_EQ(table->check, nullptr);
    EXPECT_EQ(table->ex_data_ptr, nullptr);
    EXPECT_EQ(table->ex_data_size, 0);
    // Pointer fields of different types are gathered as const void* so that a single loop can
    // check that each one is null.
    const void* const empty[] = {table->func_save_start,  table->func_save_end,     table->exfunc,
                                 table->hwnd,             table->dll_hinst,         table->ex_data_def,
                                 table->func_is_saveframe, table->func_project_load, table->func_project_save,
                                 table->func_modify_title, table->dll_path};
    for (const void* field : empty) EXPECT_EQ(field, nullptr);
    EXPECT_EQ(table->reserve[0], 0);
    EXPECT_EQ(table->reserve[1], 0);
}

// Widths 720 and 37 both sit below the pitch of 736, so each row carries unused pixels past its
// width.
TEST(PluginTable, DefaultSettingsPassTheFrameThrough) {
    const FILTER_DLL* table = GetFilterTable();
    for (const int w : {720, 37}) {
        test::OwnedFrame frame = test::MakeRandomFrame(w, 10, 736, 90u + w);
        const uint64_t before = test::FrameHash(frame);
        const test::OwnedFrame copy = frame;
        // The defaults are read back from the table itself, so this check holds for whatever
        // defaults the table declares.
        EXPECT_EQ(test::RunLikeHost({table->track_default[0], table->track_default[1], table->track_default[2]},
                                    {table->check_default[0], table->check_default[1], table->check_default[2]},
                                    frame),
                  1);
        EXPECT_EQ(test::FrameHash(frame), before);
        EXPECT_TRUE(test::SamePixels(copy, frame));
    }
}

// The host's current values reach the pipeline in the table's order: the same
// frame through func_proc and through the driver with those settings. The
// library never writes to its table.
TEST(PluginTable, FuncProcReadsTheHostsCurrentValues) {
    // Each case pairs the host's track and check arrays with the FilterSettings they must produce.
    // The first two cases swap strength and noise (40/10 against 10/40), so reading the two tracks
    // in the wrong order would fail.
    const struct {
        int track[3];
        int check[3];
        FilterSettings settings;
    } cases[] = {
        {{4, 40, 10}, {0, 0, 0}, {.mode = 4, .strength = 40, .noise = 10, .line640 = 0, .packed = 0}},
        {{4, 10, 40}, {1, 0, 0}, {.mode = 4, .strength = 10, .noise = 40, .line640 = 1, .packed = 0}},
        {{2, 96, 0}, {0, 1, 1}, {.mode = 2, .strength = 96, .noise = 0, .line640 = 0, .packed = 1, .test = 1}},
        {{0, 64, 48}, {1, 1, 1}, {.mode = 0, .line640 = 1, .packed = 1, .test = 1}},
    };
    // A byte copy of the whole table, taken before any frame is run. The memcmp at the end shows
    // that neither func_proc nor func_exit wrote to it.
    unsigned char table[sizeof(FILTER_DLL)];
    std::memcpy(table, GetFilterTable(), sizeof table);
    // The driver side uses buffers of its own, apart from the process buffers behind func_proc, so
    // the two runs share no state. These buffers are freed after the loop.
    WorkBuffers own;
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.track[0]) + ", strength " + std::to_string(c.track[1]));
        // Seed 95 is used for every case, so each case filters the same starting frame.
        test::OwnedFrame viaHost = test::MakeRandomFrame(30, 9, 32, 95u);
        test::OwnedFrame viaDriver = viaHost;
        ASSERT_EQ(test::RunLikeHost(c.track, c.check, viaHost), 1);
        ASSERT_EQ(ProcessFrameWith(own, c.settings, viaDriver.View()), 1);
        EXPECT_TRUE(test::SamePixels(viaDriver, viaHost));
    }
    FreeWorkBuffers(own);
    // func_exit accepts a null filter and still returns 1.
    EXPECT_EQ(GetFilterTable()->func_exit(nullptr), 1);
    EXPECT_EQ(std::memcmp(table, GetFilterTable(), sizeof table), 0);
}

}  // namespace
}  // namespace trelvane
