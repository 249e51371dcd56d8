// A stand-in for the host, built for 32-bit Windows and run under Wine: the
// shipped trelvane.auf loaded by the system's own loader (LoadLibraryW,
// KERNEL32 and msvcrt as Windows has them), relocated away from its preferred
// base, and called as the host calls it: GetFilterTable, func_proc for
// frames, func_exit, each at a stack pointer of 0, 4, 8 and 12 modulo 16 on a
// thread with a 64 KiB stack, with the calling convention and callee-saved
// state checked and every frame in memory fenced by inaccessible pages.
// Every frame must equal what the core linked into this program (the same
// sources, built by the same compiler) makes of it.
//
//   trelvane_auf_host.exe [gtest flags] DLL        the tests
//   trelvane_auf_host.exe --time DLL [FRAMES]      per-frame time, 720x480
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "frame/frame_driver.h"
#include "plugin/checked_call.h"
#include "plugin/dll_frame_cases.h"
#include "plugin/filter_host.h"
#include "plugin/wine/win_harness.h"
#include "support/test_frames.h"

namespace trelvane {
namespace {

std::string gDllPath;

// The host's threads are not all the main thread; this one is small.
constexpr size_t kStackBytes = 64 * 1024;

template <typename T>
uint32_t Address(T* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// The pixels of a frame at the end or at the start of a guarded block.
struct GuardedFrame {
    GuardedFrame(const test::OwnedFrame& frame, bool atEnd)
        : block(frame.pixels.size() * sizeof(PIXEL_YC), atEnd), pixels(reinterpret_cast<PIXEL_YC*>(block.data())) {
        std::memcpy(pixels, frame.pixels.data(), block.size());
    }
    test::OwnedFrame Read(const test::OwnedFrame& shape) const {
        test::OwnedFrame out = shape;
        std::memcpy(out.pixels.data(), pixels, block.size());
        return out;
    }
    wine::GuardedBlock block;
    PIXEL_YC* pixels;
};

// The frame as the core in this program leaves it, and its result.
test::OwnedFrame Reference(test::OwnedFrame frame, const FilterSettings& s, int* result) {
    WorkBuffers buffers;
    *result = ProcessFrameWith(buffers, s, frame.View());
    FreeWorkBuffers(buffers);
    return frame;
}

class AufUnderWine : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        dll_.emplace(gDllPath);
        ASSERT_NE(dll_->module(), nullptr) << dll_->error() << " (the plug-in comes from the mingw preset)";
        ASSERT_TRUE(dll_->relocated()) << "loaded at its preferred base " << std::hex << dll_->preferredBase();
        wine::ReportFaultsIn(*dll_, "trelvane.auf");
        const uint32_t getTable = Address(dll_->Export("GetFilterTable"));
        ASSERT_NE(getTable, 0u);
        const uint32_t table = Call(getTable, {}, 0);
        ASSERT_EQ(Call(getTable, {}, 0), table) << "GetFilterTable gives one table";
        table_ = reinterpret_cast<FILTER_DLL*>(static_cast<uintptr_t>(table));
        // Pointers inside the image only if every relocation was applied.
        ASSERT_TRUE(dll_->Contains(table_));
        ASSERT_TRUE(dll_->Contains(reinterpret_cast<void*>(table_->func_proc)));
        ASSERT_TRUE(dll_->Contains(reinterpret_cast<void*>(table_->func_exit)));
        ASSERT_TRUE(dll_->Contains(table_->name));
        host_.emplace(*table_);
    }

    void TearDown() override {
        if (host_) {
            EXPECT_EQ(FuncExit(), 1u);
        }
        host_.reset();
        dll_.reset();
    }

    // A call at this test's stack offset on a thread of its own.
    uint32_t Call(uint32_t fn, std::initializer_list<uint32_t> args, uint32_t pops) {
        uint32_t result = 0;
        std::string problems;
        EXPECT_TRUE(wine::RunOnThread(kStackBytes, [&] {
            result = test::CallWithChecks(fn, GetParam(), args, pops, problems);
        }));
        EXPECT_EQ(problems, "");
        return result;
    }

    uint32_t FuncExit() { return Call(Address(host_->filter.func_exit), {Address(&host_->filter)}, 0); }

    uint32_t FuncProc(const FilterSettings& s, PIXEL_YC* pixels, int w, int h, int pitch) {
        host_->Set(s, pixels, w, h, pitch);
        return Call(Address(host_->filter.func_proc), {Address(&host_->filter), Address(&host_->info)}, 0);
    }

    // The frame through the DLL, fenced at its end or its start, equals the
    // reference, result included, and nothing past each row's width (the
    // pitch's padding) has changed.
    void ExpectLikeCore(const FilterSettings& s, const test::OwnedFrame& frame, bool atEnd) {
        int want = -1;
        const test::OwnedFrame expected = Reference(frame, s, &want);
        GuardedFrame guarded(frame, atEnd);
        EXPECT_EQ(FuncProc(s, guarded.pixels, frame.w, frame.h, frame.pitch), static_cast<uint32_t>(want));
        const test::OwnedFrame got = guarded.Read(frame);
        EXPECT_TRUE(test::SamePixels(expected, got));
        for (int r = 0; r < frame.h; ++r) {
            for (int c = frame.w; c < frame.pitch; ++c) {
                ASSERT_TRUE(got.At(r, c) == frame.At(r, c)) << "padding written at row " << r << ", column " << c;
            }
        }
    }

    std::optional<wine::RelocatedDll> dll_;
    FILTER_DLL* table_ = nullptr;
    std::optional<test::HostRecords> host_;
};

// Every frame of the shared cases, fenced alternately at its end and at its
// start (at the end, the pixels are only 2-byte aligned for some sizes).
TEST_P(AufUnderWine, FramesMatchTheCoreBuild) {
    bool atEnd = true;
    for (const test::DllFrameCase& c : test::DllFrameCases()) {
        SCOPED_TRACE(c.Describe() + (atEnd ? ", fenced at the end" : ", fenced at the start"));
        ExpectLikeCore(c.settings, test::RandomFrame(c), atEnd);
        atEnd = !atEnd;
    }
}

// The faults the real allocator can be made to give. func_exit before any
// frame. A pitch whose buffers (four of 8 x pitch + 256 bytes) need more
// address space than a 32-bit process has: msvcrt refuses, func_proc gives 0,
// the frame is untouched (a test pattern drawn first stays, as in the core)
// and the blocks that were granted before the refusal are freed; a pitch whose sizes do not fit 32 bits
// is refused without asking. Then the next frame is filtered, and frames
// whose pitch changes every time are too.
TEST_P(AufUnderWine, FaultPaths) {
    EXPECT_EQ(FuncExit(), 1u);
    for (const int pitch : {1 << 26, 1 << 28, 1 << 29}) {
        for (const int testOn : {0, 1}) {
            SCOPED_TRACE("pitch " + std::to_string(pitch) + (testOn ? ", test pattern" : ""));
            const FilterSettings s{.mode = 4, .test = testOn};
            // One row: only its first w pixels are the frame's memory.
            const test::OwnedFrame frame = test::RandomFrame(24, 1, 24, 200 + testOn, false);
            test::OwnedFrame expected = frame;
            WorkBuffers refused;
            ASSERT_EQ(ProcessFrameWith(refused, s, YcFrame{expected.pixels.data(), expected.w, 1, pitch}), 0) << "the core in this program got the buffers; the test needs a larger pitch";
            const uint64_t before = wine::CommittedBytes();
            GuardedFrame guarded(frame, true);
            EXPECT_EQ(FuncProc(s, guarded.pixels, frame.w, 1, pitch), 0u);
            EXPECT_TRUE(test::SamePixels(expected, guarded.Read(frame)));
            EXPECT_LT(wine::CommittedBytes(), before + (uint64_t{16} << 20)) << "memory kept after the refusal";
        }
    }
    ExpectLikeCore({.mode = 4}, test::RandomFrame(21, 9, 24, 210, false), true);
    for (int i = 0; i < 12; ++i) {
        const int pitch = 8 + (i * 37) % 200;
        const FilterSettings s{2 + i % 3, 80, 48, i % 2, (i / 2) % 2, 0};
        SCOPED_TRACE("pitch " + std::to_string(pitch));
        ExpectLikeCore(s, test::RandomFrame(pitch - i % 3, 4 + i % 5, pitch, 300 + i, i % 4 == 0), i % 2 == 0);
    }
    EXPECT_EQ(FuncExit(), 1u);
}

INSTANTIATE_TEST_SUITE_P(StackOffsets, AufUnderWine, ::testing::Values(0u, 4u, 8u, 12u),
                         [](const auto& p) { return "EspMod16Is" + std::to_string(p.param); });

// --time: milliseconds per 720x480 frame in modes 1 and 4 (the other
// settings the host's defaults), through the DLL's func_proc and through the
// core linked into this program, the median of five runs.
int TimeFrames(int frames) {
    wine::RelocatedDll dll(gDllPath);
    if (dll.module() == nullptr) {
        std::fprintf(stderr, "%s\n", dll.error().c_str());
        return 1;
    }
    using GetTableFn = FILTER_DLL*(TRELVANE_CDECL*)();
    auto* getTable = reinterpret_cast<GetTableFn>(dll.Export("GetFilterTable"));
    test::HostRecords host(*getTable());
    WorkBuffers buffers;
    for (const int mode : {1, 4}) {
        const FilterSettings s{.mode = mode};
        test::OwnedFrame frame = test::MakeRandomFrame(720, 480, 720, 1);
        const double viaDll = wine::MedianMilliseconds(frames, [&] {
            host.Set(s, frame.pixels.data(), 720, 480, 720);
            host.filter.func_proc(&host.filter, &host.info);
        });
        const double viaCore = wine::MedianMilliseconds(frames, [&] { ProcessFrameWith(buffers, s, frame.View()); });
        std::printf("mode %d: %.3f ms per frame through trelvane.auf, %.3f ms through the core in this program"
                    " (720x480, %d frames, median of 5 runs)\n",
                    mode, viaDll, viaCore, frames);
    }
    host.filter.func_exit(&host.filter);
    FreeWorkBuffers(buffers);
    return 0;
}

}  // namespace
}  // namespace trelvane

int main(int argc, char** argv) {
    return trelvane::wine::HostMain(argc, argv, trelvane::gDllPath, trelvane::TimeFrames);
}
