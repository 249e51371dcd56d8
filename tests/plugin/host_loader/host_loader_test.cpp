// The shipped trelvane.auf run the way the host runs it: mapped from its
// file, its imports bound to stand-ins, its entry point and TLS callbacks run
// for process attach and detach, and GetFilterTable, func_proc and func_exit
// called with the stack pointer at 0, 4, 8 and 12 modulo 16 (Win32 promises
// only 4) and the callee-saved state checked after each call. Every frame must equal what the same source, built for i386 and
// linked in here, makes of it.
#include <gtest/gtest.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>

#include "frame/frame_driver.h"
#include "plugin/checked_call.h"
#include "plugin/dll_frame_cases.h"
#include "plugin/host_loader/pe_image.h"
#include "plugin/host_loader/stand_ins.h"
#include "plugin/plugin_table.h"
#include "support/test_frames.h"

namespace trelvane::host {
namespace {

constexpr uint32_t kProcessDetach = 0;
constexpr uint32_t kProcessAttach = 1;

template <typename T>
uint32_t Address(T* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

using test::RandomFrame;

// A fault inside the DLL ends the test with the address, relative to the
// image, so that it can be found in the unstripped file's disassembly.
uint32_t gImageBase = 0;
void ReportFault(int signal, siginfo_t*, void* context) {
    const auto eip = static_cast<uint32_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EIP]);
    std::fprintf(stderr, "signal %d at %#x, trelvane.auf RVA %#x\n", signal, eip, eip - gImageBase);
    _exit(128 + signal);
}

// What the i386 build of the same source makes of the frame.
test::OwnedFrame Reference(test::OwnedFrame frame, const FilterSettings& s, int* result) {
    static WorkBuffers buffers;  // like the plug-in's: kept for the process
    *result = ProcessFrameWith(buffers, s, frame.View());
    return frame;
}

// One loaded copy of the DLL per test, attached and detached at the stack
// offset the test runs at.
class LoadedPlugin : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dll_.Load(TRELVANE_PLUGIN_DLL, StandInFor, InstallThreadBlock()))
            << dll_.error() << " (the plug-in comes from the mingw preset: build it first)";
        DllAlignedHeap() = AlignedHeap{};
        gImageBase = dll_.base();
        struct sigaction onFault {};
        onFault.sa_sigaction = ReportFault;
        onFault.sa_flags = SA_SIGINFO;
        for (const int sig : {SIGSEGV, SIGBUS, SIGILL}) sigaction(sig, &onFault, nullptr);
        RunProcessHooks(kProcessAttach);
        const uint32_t getTable = dll_.Export("GetFilterTable");
        ASSERT_NE(getTable, 0u);
        table_ = reinterpret_cast<FILTER_DLL*>(static_cast<uintptr_t>(Call(getTable, {}, 0)));
        ASSERT_EQ(Call(getTable, {}, 0), Address(table_)) << "GetFilterTable gives one table";
        host_.emplace(*table_);
    }

    void TearDown() override {
        if (table_ == nullptr) return;
        EXPECT_EQ(FuncExit(), 1);
        EXPECT_TRUE(DllAlignedHeap().live.empty()) << "func_exit left blocks";
        RunProcessHooks(kProcessDetach);
    }

    // As the system loader does: TLS callbacks first, then the entry point,
    // both stdcall (hinstance, reason, reserved).
    void RunProcessHooks(uint32_t reason) {
        for (const uint32_t callback : dll_.tlsCallbacks()) Call(callback, {dll_.base(), reason, 0}, 12);
        EXPECT_EQ(Call(dll_.base() + dll_.entryPoint(), {dll_.base(), reason, 0}, 12), 1u);
    }

    // A call at this test's stack offset; `pops` is what the callee must
    // remove itself (0 for cdecl).
    uint32_t Call(uint32_t fn, std::initializer_list<uint32_t> args, uint32_t pops) {
        std::string problems;
        const uint32_t result = test::CallWithChecks(fn, GetParam(), args, pops, problems);
        EXPECT_EQ(problems, "");
        return result;
    }

    int FuncProc(const FilterSettings& s, test::OwnedFrame& frame) {
        host_->Set(s, frame.pixels.data(), frame.w, frame.h, frame.pitch);
        return static_cast<int>(Call(Address(host_->filter.func_proc), {Address(&host_->filter), Address(&host_->info)}, 0));
    }

    uint32_t FuncExit() { return Call(Address(host_->filter.func_exit), {Address(&host_->filter)}, 0); }

    // The frame through the DLL equals the reference, result included.
    void ExpectLikeCore(const FilterSettings& s, test::OwnedFrame frame) {
        int want = -1;
        const test::OwnedFrame expected = Reference(frame, s, &want);
        EXPECT_EQ(FuncProc(s, frame), want);
        EXPECT_TRUE(test::SamePixels(expected, frame));
    }

    PeImage dll_;
    FILTER_DLL* table_ = nullptr;
    std::optional<test::HostRecords> host_;
};

// The table in the DLL declares what the core build's table declares.
TEST_P(LoadedPlugin, TableMatchesTheCoreBuild) {
    const FILTER_DLL& core = *GetFilterTable();
    EXPECT_EQ(table_->flag, core.flag);
    EXPECT_STREQ(table_->name, core.name);
    EXPECT_STREQ(table_->information, core.information);
    ASSERT_EQ(table_->track_n, core.track_n);
    for (int i = 0; i < core.track_n; ++i) {
        EXPECT_STREQ(table_->track_name[i], core.track_name[i]);
        EXPECT_EQ(table_->track_default[i], core.track_default[i]);
        EXPECT_EQ(table_->track_s[i], core.track_s[i]);
        EXPECT_EQ(table_->track_e[i], core.track_e[i]);
    }
    ASSERT_EQ(table_->check_n, core.check_n);
    for (int i = 0; i < core.check_n; ++i) {
        EXPECT_STREQ(table_->check_name[i], core.check_name[i]);
        EXPECT_EQ(table_->check_default[i], core.check_default[i]);
    }
    EXPECT_EQ(table_->func_init, nullptr);
    EXPECT_EQ(table_->func_update, nullptr);
    EXPECT_EQ(table_->func_WndProc, nullptr);
}

// Every frame of the shared cases (plugin/dll_frame_cases.h).
TEST_P(LoadedPlugin, FramesMatchTheCoreBuild) {
    for (const test::DllFrameCase& c : test::DllFrameCases()) {
        SCOPED_TRACE(c.Describe());
        ExpectLikeCore(c.settings, RandomFrame(c));
    }
}

// The plug-in's faults, through the DLL's own code: func_exit before any
// frame; an allocation refused once (func_proc gives 0 and leaves the frame
// alone, the next frame allocates afresh and is filtered); a hundred frames
// each with a pitch of its own; func_exit twice.
TEST_P(LoadedPlugin, FaultPathsThroughTheDll) {
    AlignedHeap& heap = DllAlignedHeap();
    EXPECT_EQ(FuncExit(), 1u);
    EXPECT_EQ(heap.allocations, 0);

    const FilterSettings mode4{.mode = 4};
    test::OwnedFrame frame = RandomFrame(21, 9, 24, 200, false);
    const test::OwnedFrame before = frame;
    heap.refuse = 1;
    EXPECT_EQ(FuncProc(mode4, frame), 0);
    EXPECT_TRUE(test::SamePixels(before, frame));
    EXPECT_TRUE(heap.live.empty()) << "blocks of the failed allocation kept";
    ExpectLikeCore(mode4, frame);
    EXPECT_EQ(heap.live.size(), 4u);

    const int allocations = heap.allocations;
    for (int i = 0; i < 100; ++i) {
        const int pitch = 8 + (i * 37) % 200;  // differs from the frame before
        const FilterSettings s{2 + i % 3, 80, 48, i % 2, (i / 2) % 2, 0};
        SCOPED_TRACE("pitch " + std::to_string(pitch));
        ExpectLikeCore(s, RandomFrame(pitch - i % 3, 4 + i % 5, pitch, 300 + i, i % 4 == 0));
        ASSERT_EQ(heap.live.size(), 4u);
    }
    EXPECT_EQ(heap.allocations, allocations + 400);

    EXPECT_EQ(FuncExit(), 1u);
    EXPECT_TRUE(heap.live.empty());
    const int releases = heap.releases;
    EXPECT_EQ(FuncExit(), 1u);
    EXPECT_EQ(heap.releases, releases);
}

INSTANTIATE_TEST_SUITE_P(StackOffsets, LoadedPlugin, ::testing::Values(0u, 4u, 8u, 12u),
                         [](const auto& p) { return "EspMod16Is" + std::to_string(p.param); });

// A DLL that imports something without a stand-in is not run: the load
// fails and names the import, so a new dependency of the plug-in is noticed.
TEST(HostLoader, ImportWithoutStandInIsNamed) {
    const auto withholding = [](const std::string& dll, const std::string& name) {
        return name == "_aligned_malloc" ? nullptr : StandInFor(dll, name);
    };
    PeImage dll;
    EXPECT_FALSE(dll.Load(TRELVANE_PLUGIN_DLL, withholding, InstallThreadBlock()));
    EXPECT_EQ(dll.error(), "imports without a stand-in: msvcrt.dll!_aligned_malloc");
}

}  // namespace
}  // namespace trelvane::host
