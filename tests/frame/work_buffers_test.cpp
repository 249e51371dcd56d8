// Work-buffer sizes, reuse, replacement, failures and release.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/test_pattern.h"
#include "frame/work_buffers.h"
#include "plugin/plugin_table.h"
#include "support/test_frames.h"

namespace trelvane {
namespace {

// Fixture on test::BufferTest, which supplies `buffers` and the allocation Log(). Pointers lists
// the four blocks in the order EnsureWorkBuffers asks for them (pad Cr, pad Cb, low Cr, low Cb),
// so it lines up with Log().sizes; kNone is their state after release or failure.
class WorkBufferLifecycle : public test::BufferTest {
protected:
    std::vector<int16_t*> Pointers(const WorkBuffers& b) { return {b.padCr, b.padCb, b.lowCr, b.lowCb}; }
    const std::vector<int16_t*> kNone = {nullptr, nullptr, nullptr, nullptr};
};

TEST_F(WorkBufferLifecycle, SizesAlignmentAndZeroFill) {
    // Expected sizes follow pad = 8 * pitch + 256 and low = 8 * pitch: pitch 720 gives 5760 + 256
    // = 6016 and 5760; pitch 1 gives 264 and 8.
    const struct {
        int pitch;
        size_t pad, low;
    } cases[] = {{1, 264, 8}, {720, 6016, 5760}, {1921, 15624, 15368}};
    for (const auto& c : cases) {
        SCOPED_TRACE("pitch " + std::to_string(c.pitch));
        // The buffers are kept between cases, but each pitch differs from the last, so every case
        // asks for four new blocks; clearing the log leaves only those four requests to compare.
        Log().sizes.clear();
        Log().alignments.clear();
        EXPECT_EQ(PadBufferBytes(c.pitch), c.pad);
        EXPECT_EQ(LowBufferBytes(c.pitch), c.low);
        ASSERT_EQ(EnsureWorkBuffers(buffers, c.pitch), 1);
        EXPECT_EQ(buffers.allocatedPitch, c.pitch);
        EXPECT_EQ(Log().sizes, (std::vector<size_t>{c.pad, c.pad, c.low, c.low}));
        EXPECT_EQ(Log().alignments, std::vector<size_t>(4, 16));
        const size_t bytes[] = {c.pad, c.pad, c.low, c.low};
        const std::vector<int16_t*> blocks = Pointers(buffers);
        for (size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[k]) % 16, 0u) << "buffer " << k;
            // A block of bytes[k] bytes holds bytes[k] / 2 int16_t values, and every one must read
            // as zero straight after allocation.
            const std::vector<int16_t> contents(blocks[k], blocks[k] + bytes[k] / 2);
            EXPECT_EQ(contents, std::vector<int16_t>(bytes[k] / 2, 0)) << "buffer " << k;
        }
    }
}

TEST_F(WorkBufferLifecycle, SamePitchReusesOtherPitchReplacesAll) {
    ASSERT_EQ(EnsureWorkBuffers(buffers, 720), 1);
    const std::vector<int16_t*> first = Pointers(buffers);
    ASSERT_EQ(EnsureWorkBuffers(buffers, 720), 1);
    EXPECT_EQ(Pointers(buffers), first);
    // Only the first call allocated; a repeat at the same pitch keeps all four pointers.
    EXPECT_EQ(Log().allocations, 4);
    EXPECT_EQ(Log().releases, 0);

    // Any change of pitch, smaller or larger, frees and replaces all four blocks rather than
    // keeping ones that are big enough.
    for (const int pitch : {360, 1024}) {  // smaller, then larger
        ASSERT_EQ(EnsureWorkBuffers(buffers, pitch), 1);
        EXPECT_EQ(buffers.allocatedPitch, pitch);
        EXPECT_EQ(Log().live.size(), 4u);
    }
    // The three pitches 720, 360 and 1024 give 3 x 4 allocations; the two changes each release
    // four.
    EXPECT_EQ(Log().allocations, 12);
    EXPECT_EQ(Log().releases, 8);
}

// Each of the four allocations failing in turn: all four are attempted, what
// succeeded is freed, the remembered pitch stays, and the next call allocates
// afresh although it asks for that very pitch.
TEST_F(WorkBufferLifecycle, FailedAllocationLeavesNothingAndIsRetried) {
    for (int failing = 0; failing < 4; ++failing) {
        SCOPED_TRACE("failing allocation " + std::to_string(failing));
        // Each round starts from nothing and holds a good set at pitch 640 before the failing
        // call.
        FreeWorkBuffers(buffers);
        ASSERT_EQ(EnsureWorkBuffers(buffers, 640), 1);
        const int allocations = Log().allocations;
        const int releases = Log().releases;
        // failAt counts allocations overall, so adding `failing` makes the first, second, third or
        // fourth request of the next call fail.
        Log().failAt = allocations + failing;

        EXPECT_EQ(EnsureWorkBuffers(buffers, 720), 0);
        EXPECT_EQ(Pointers(buffers), kNone);
        EXPECT_EQ(buffers.allocatedPitch, 640);
        EXPECT_EQ(Log().allocations, allocations + 4);
        // The four 640 blocks go when the pitch changes, and the three requests that succeeded are
        // released after the failure, which leaves no block live.
        EXPECT_EQ(Log().releases, releases + 4 + 3);
        EXPECT_TRUE(Log().live.empty());

        // allocatedPitch still reads 640 while the pointers are null, so reuse cannot rest on the
        // pitch alone; this call must allocate all four again.
        ASSERT_EQ(EnsureWorkBuffers(buffers, 640), 1);
        EXPECT_EQ(Log().allocations, allocations + 8);
    }
}

// 8 x pitch + 256 bytes may not fit size_t on a 32-bit target: such a pitch
// fails without allocating anything smaller than it needs.
TEST_F(WorkBufferLifecycle, PitchBeyondTheSizeTypeFailsCleanly) {
    // On a 32-bit size_t, 536870879 x 8 + 256 = 4294967288 still fits, while 536870880 x 8 + 256 =
    // 2^32 does not, although its low size 4294967040 does; INT_MAX overflows both there.
    for (const int pitch : {536870879, 536870880, INT_MAX}) {
        SCOPED_TRACE("pitch " + std::to_string(pitch));
        const uint64_t pad = 8 * uint64_t{static_cast<uint32_t>(pitch)} + 256;
        const uint64_t low = 8 * uint64_t{static_cast<uint32_t>(pitch)};
        // A size of 0 stands for a byte count that cannot be expressed in size_t.
        const size_t padExpected = pad <= SIZE_MAX ? static_cast<size_t>(pad) : 0;
        const size_t lowExpected = low <= SIZE_MAX ? static_cast<size_t>(low) : 0;
        EXPECT_EQ(PadBufferBytes(pitch), padExpected);
        EXPECT_EQ(LowBufferBytes(pitch), lowExpected);

        Log() = test::AllocationLog{};
        // Every allocation is refused, so even sizes that fit are only recorded, never handed out.
        Log().refuseAll = true;
        EXPECT_EQ(EnsureWorkBuffers(buffers, pitch), 0);
        EXPECT_EQ(Pointers(buffers), kNone);
        std::vector<size_t> asked;
        // When either size overflows, EnsureWorkBuffers must ask for nothing at all rather than
        // for a wrapped, smaller size.
        if (padExpected != 0 && lowExpected != 0) asked = {padExpected, padExpected, lowExpected, lowExpected};
        EXPECT_EQ(Log().sizes, asked);
    }
    EXPECT_EQ(PadBufferBytes(INT_MAX) == 0, 8 * uint64_t{INT_MAX} + 256 > SIZE_MAX);
    // A negative pitch has no byte count, and EnsureWorkBuffers fails on it.
    EXPECT_EQ(PadBufferBytes(-1), 0u);
    EXPECT_EQ(EnsureWorkBuffers(buffers, -1), 0);
}

TEST_F(WorkBufferLifecycle, FramesAllocateOnlyOutsideModeZeroAndFollowThePitch) {
    for (const int packed : {0, 1}) {
        SCOPED_TRACE("packed " + std::to_string(packed));
        FreeWorkBuffers(buffers);
        Log() = test::AllocationLog{};
        test::OwnedFrame frame = test::MakeRandomFrame(16, 6, 20, 11u);
        for (const int testOn : {0, 1}) {
            // Mode 0 leaves the buffers untouched whether or not the test pattern is on.
            EXPECT_EQ(ProcessFrameWith(buffers, {.mode = 0, .packed = packed, .test = testOn}, frame.View()), 1);
        }
        EXPECT_EQ(Log().allocations, 0);
        EXPECT_EQ(Pointers(buffers), kNone);

        EXPECT_EQ(ProcessFrameWith(buffers, {.mode = 1, .packed = packed}, frame.View()), 1);
        const std::vector<int16_t*> first = Pointers(buffers);
        // Width and height shrink but the pitch stays 20, so the same four blocks serve.
        test::OwnedFrame smaller = test::MakeRandomFrame(9, 3, 20, 12u);  // same pitch
        EXPECT_EQ(ProcessFrameWith(buffers, {.mode = 3, .packed = packed}, smaller.View()), 1);
        EXPECT_EQ(Pointers(buffers), first);
        EXPECT_EQ(Log().allocations, 4);
        // Pitch 24 replaces the blocks: four more allocations and four releases.
        test::OwnedFrame wider = test::MakeRandomFrame(16, 6, 24, 13u);
        EXPECT_EQ(ProcessFrameWith(buffers, {.mode = 1, .packed = packed}, wider.View()), 1);
        EXPECT_EQ(buffers.allocatedPitch, 24);
        EXPECT_EQ(Log().allocations, 8);
        EXPECT_EQ(Log().releases, 4);
    }
}

// A frame whose buffers cannot be allocated is handed back with 0 and no row
// filtered; a test pattern drawn before stays. The next frame tries again.
TEST_F(WorkBufferLifecycle, FrameWithFailedAllocationIsRetriedNextFrame) {
    for (const int packed : {0, 1}) {
        for (const int testOn : {0, 1}) {
            SCOPED_TRACE("packed " + std::to_string(packed) + ", test " + std::to_string(testOn));
            FreeWorkBuffers(buffers);
            test::OwnedFrame frame = test::MakeRandomFrame(21, 9, 24, 14u);
            test::OwnedFrame expected = frame;
            if (testOn != 0) DrawTestPattern(1, expected.pixels.data(), 21, 9, 24);
            const FilterSettings settings{.mode = 2, .packed = packed, .test = testOn};

            // The third allocation of this frame fails, after two have succeeded.
            Log().failAt = Log().allocations + 2;
            EXPECT_EQ(ProcessFrameWith(buffers, settings, frame.View()), 0);
            // No row is filtered, yet a test pattern drawn before the allocation is still in the
            // frame.
            EXPECT_TRUE(test::SamePixels(expected, frame));
            EXPECT_EQ(Pointers(buffers), kNone);

            // The same settings on the next frame allocate afresh and succeed.
            EXPECT_EQ(ProcessFrameWith(buffers, settings, frame.View()), 1);
            EXPECT_EQ(Log().live.size(), 4u);
        }
    }
}

TEST_F(WorkBufferLifecycle, FuncExitReleasesOnceAndAlwaysReturnsOne) {
    const FILTER_DLL* table = GetFilterTable();
    FILTER filter = *table;
    // func_exit with no buffers allocated returns 1 and releases nothing.
    EXPECT_EQ(table->func_exit(&filter), 1);  // nothing allocated yet
    EXPECT_EQ(Log().releases, 0);

    test::OwnedFrame frame = test::MakeRandomFrame(8, 4, 8, 15u);
    ASSERT_EQ(test::RunLikeHost({1, 64, 48}, {1, 0, 0}, frame), 1);
    EXPECT_EQ(Log().live.size(), 4u);
    // The process-wide buffers take the frame's pitch of 8.
    EXPECT_EQ(ProcessWorkBuffers().allocatedPitch, 8);

    EXPECT_EQ(table->func_exit(&filter), 1);
    EXPECT_EQ(Log().releases, 4);
    EXPECT_EQ(Pointers(ProcessWorkBuffers()), kNone);
    // The argument may be null; with the pointers already cleared, a second exit frees nothing.
    EXPECT_EQ(table->func_exit(nullptr), 1);  // a second time frees nothing
    EXPECT_EQ(Log().releases, 4);

    ASSERT_EQ(test::RunLikeHost({1, 64, 48}, {1, 0, 0}, frame), 1);  // and the next frame allocates
    EXPECT_EQ(Log().allocations, 8);
}

// func_proc works in the process-wide buffers that EnsureWorkBuffers(max_w)
// makes: buffers made beforehand for the same pitch are taken as they are.
TEST_F(WorkBufferLifecycle, HostFramesUseTheBuffersEnsureWorkBuffersMakes) {
    // This one-argument form fills the process-wide buffers rather than caller-owned ones.
    ASSERT_EQ(EnsureWorkBuffers(12), 1);
    const std::vector<int16_t*> made = Pointers(ProcessWorkBuffers());
    EXPECT_EQ(Log().allocations, 4);
    test::OwnedFrame frame = test::MakeRandomFrame(10, 5, 12, 16u);
    // The frame's pitch 12 matches the buffers made beforehand, so the host path reuses them and
    // allocates nothing.
    ASSERT_EQ(test::RunLikeHost({4, 64, 48}, {0, 1, 0}, frame), 1);
    EXPECT_EQ(Pointers(ProcessWorkBuffers()), made);
    EXPECT_EQ(Log().allocations, 4);
    test::OwnedFrame wider = test::MakeRandomFrame(10, 5, 14, 17u);
    // Pitch 14 differs, so the host path replaces all four blocks.
    ASSERT_EQ(test::RunLikeHost({4, 64, 48}, {0, 1, 0}, wider), 1);
    EXPECT_EQ(ProcessWorkBuffers().allocatedPitch, 14);
    EXPECT_EQ(Log().allocations, 8);
}

}  // namespace
}  // namespace trelvane
