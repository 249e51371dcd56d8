// A stand-in for the 64-bit host, built for x64 Windows and run under Wine:
// the shipped trelvane.auf2 loaded by the system's own loader, relocated
// away from its preferred base, its export and filter table read as the host
// reads them, and func_proc_video called with this program's own
// get_image_data and set_image_data on random RGBA images held between
// inaccessible pages. The DLL's calls to msvcrt's allocators go through this
// program (its import table is pointed here), which places every block
// against an inaccessible page, can refuse any one of them, and checks that
// nothing stays allocated after a call. Every image must equal what the core
// linked into this program makes of it with the host's RGB <-> YC48
// conversion, alpha unchanged.
//
//   trelvane_auf2_host.exe [gtest flags] DLL        the tests
//   trelvane_auf2_host.exe --time DLL [FRAMES]      per-frame time, 720x480
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "convert/rgb_yc.h"
#include "frame/frame_driver.h"
#include "presets/presets.h"
#include "plugin/plugin_table.h"
#include "plugin2/filter2_host.h"
#include "plugin/wine/win_harness.h"
#include "support/test_frames.h"
#include "support/test_seed.h"

namespace trelvane {
namespace {

using host2::CheckItem;
using host2::FilterPluginTable;
using host2::FilterProcVideo;
using host2::ObjectInfo;
using host2::PixelRgba;
using host2::SelectItem;
using host2::TrackItem;

std::string gDllPath;

// ---- The DLL's heap, watched ----

// The DLL's imports of msvcrt's malloc, free, _aligned_malloc and
// _aligned_free point here. Every block ends against an inaccessible page
// (its size rounded up to the alignment, 16 as msvcrt's malloc gives: the
// only bytes past the end that do not fault); the allocation of a chosen
// index can be refused; blocks still held after a call show. Blocks the
// DLL's runtime took before it was watched go back to msvcrt.
struct HeapBooks {
    SRWLOCK lock = SRWLOCK_INIT;
    std::map<void*, std::unique_ptr<wine::GuardedBlock>> blocks;
    int allocations = 0;
    int refuse = -1;
    void (*realFree)(void*) = nullptr;
    void (*realAlignedFree)(void*) = nullptr;
};
HeapBooks gHeap;

struct HeapLock {
    HeapLock() { AcquireSRWLockExclusive(&gHeap.lock); }
    ~HeapLock() { ReleaseSRWLockExclusive(&gHeap.lock); }
};

void* Allocate(size_t bytes, size_t alignment) {
    {
        HeapLock held;
        if (gHeap.allocations++ == gHeap.refuse) return nullptr;
    }
    if (bytes > (size_t{1} << 40)) return nullptr;
    auto block = std::make_unique<wine::GuardedBlock>((std::max<size_t>(bytes, 1) + alignment - 1) / alignment * alignment, true);
    void* const p = block->data();
    if (p == nullptr) return nullptr;
    HeapLock held;
    gHeap.blocks[p] = std::move(block);
    return p;
}

void Release(void* p, void (*real)(void*)) {
    std::unique_ptr<wine::GuardedBlock> block;  // freed after the lock
    {
        HeapLock held;
        const auto it = gHeap.blocks.find(p);
        if (it != gHeap.blocks.end()) {
            block = std::move(it->second);
            gHeap.blocks.erase(it);
        }
    }
    if (block == nullptr && p != nullptr) real(p);
}

void* Malloc(size_t bytes) { return Allocate(bytes, 16); }
void* AlignedMalloc(size_t bytes, size_t alignment) { return Allocate(bytes, std::max<size_t>(alignment, 16)); }
void Free(void* p) { Release(p, gHeap.realFree); }
void AlignedFree(void* p) { Release(p, gHeap.realAlignedFree); }

bool WatchHeap(wine::RelocatedDll& dll) {
    const auto patch = [&dll](const char* name, auto* hook) {
        return dll.PatchImport("msvcrt.dll", name, reinterpret_cast<void*>(hook));
    };
    gHeap.realFree = reinterpret_cast<void (*)(void*)>(patch("free", Free));
    gHeap.realAlignedFree = reinterpret_cast<void (*)(void*)>(patch("_aligned_free", AlignedFree));
    return patch("malloc", Malloc) != nullptr && patch("_aligned_malloc", AlignedMalloc) != nullptr &&
           gHeap.realFree != nullptr && gHeap.realAlignedFree != nullptr;
}

// Counting starts afresh; refuse >= 0 refuses the allocation of that index.
void ResetHeap(int refuse) {
    HeapLock held;
    gHeap.allocations = 0;
    gHeap.refuse = refuse;
}

size_t LiveBlocks() {
    HeapLock held;
    return gHeap.blocks.size();
}

// ---- One call of func_proc_video, with the host's image callbacks ----

struct Image {
    int w = 0;
    int h = 0;
    std::vector<PixelRgba> pixels;
};

Image RandomImage(int w, int h, uint32_t salt) {
    Image image{w, h, std::vector<PixelRgba>(static_cast<size_t>(w) * static_cast<size_t>(h))};
    test::Rng rng(test::ProgramSeed() ^ (salt * 0x9E3779B9u));
    for (PixelRgba& p : image.pixels) {
        const uint32_t v = rng.Next();
        p = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
             static_cast<uint8_t>(v >> 24)};
    }
    return image;
}

// What one call did. The callbacks have no context argument: they find the
// call through the thread they run on, and a callback on any other thread
// counts as stray.
struct CallRecord {
    const Image* source = nullptr;
    wine::GuardedBlock* held = nullptr;  // the object's image as the host holds it
    DWORD thread = 0;
    int gets = 0;
    int sets = 0;
    bool wrongSize = false;
};
thread_local CallRecord* tCall = nullptr;
std::atomic<int> gStrayCallbacks{0};

void GetImageData(PixelRgba* buffer) {
    CallRecord* call = tCall;
    if (call == nullptr || GetCurrentThreadId() != call->thread) {
        ++gStrayCallbacks;
        return;
    }
    ++call->gets;
    std::memcpy(buffer, call->held->data(), call->held->size());
}

void SetImageData(const PixelRgba* buffer, int w, int h) {
    CallRecord* call = tCall;
    if (call == nullptr || GetCurrentThreadId() != call->thread) {
        ++gStrayCallbacks;
        return;
    }
    ++call->sets;
    if (w != call->source->w || h != call->source->h || buffer == nullptr) {
        call->wrongSize = true;
        return;
    }
    std::memcpy(call->held->data(), buffer, call->held->size());
}

struct Outcome {
    bool result = false;
    Image image;  // the object's image after the call
    int gets = 0;
    int sets = 0;
    bool wrongSize = false;
};

// The host's records are longer than the part the filter reads: the rest is
// there, and zero.
struct HostObject {
    ObjectInfo info{};
    uint8_t rest[128] = {};
};
struct HostVideo {
    FilterProcVideo head{};
    void* rest[32] = {};
};

// The host's side of calls on one image: the object's image as the host
// holds it (fenced), and the records the filter gets.
class HostCall {
public:
    explicit HostCall(const Image& source) : source_(source), held_(source.pixels.size() * sizeof(PixelRgba), true) {
        object_.info.width = source.w;
        object_.info.height = source.h;
        video_.head.object = &object_.info;
        video_.head.get_image_data = GetImageData;
        video_.head.set_image_data = SetImageData;
    }

    // One call on this thread, from the source image.
    bool Run(const FilterPluginTable& table) {
        std::memcpy(held_.data(), source_.pixels.data(), held_.size());
        record_ = CallRecord{&source_, &held_, GetCurrentThreadId()};
        tCall = &record_;
        const bool result = table.func_proc_video(&video_.head);
        tCall = nullptr;
        return result;
    }

    Outcome Result(bool result) const {
        Outcome out{result, Image{source_.w, source_.h, std::vector<PixelRgba>(source_.pixels.size())},
                    record_.gets, record_.sets, record_.wrongSize};
        std::memcpy(out.image.pixels.data(), held_.data(), held_.size());
        return out;
    }

private:
    const Image& source_;
    wine::GuardedBlock held_;
    HostObject object_;
    HostVideo video_;
    CallRecord record_;
};

Outcome CallFilter(const FilterPluginTable& table, const Image& source) {
    HostCall call(source);
    const bool result = call.Run(table);
    return call.Result(result);
}

// ---- The reference ----

// The image as the core in this program leaves it: each pixel to YC48 and
// back with the host's arithmetic, alpha as it came; mode 0 without the
// test pattern leaves the image alone.
Image Expected(const Image& source, const FilterSettings& s) {
    if (s.mode == 0 && s.test == 0) return source;
    std::vector<PIXEL_YC> yc(source.pixels.size());
    for (size_t i = 0; i < yc.size(); ++i) yc[i] = RgbToYc({source.pixels[i].r, source.pixels[i].g, source.pixels[i].b});
    WorkBuffers buffers;
    EXPECT_EQ(ProcessFrameWith(buffers, s, YcFrame{yc.data(), source.w, source.h, source.w}), 1);
    FreeWorkBuffers(buffers);
    Image out = source;
    for (size_t i = 0; i < yc.size(); ++i) {
        const Rgb c = YcToRgb(yc[i]);
        out.pixels[i] = {c.r, c.g, c.b, source.pixels[i].a};
    }
    return out;
}

::testing::AssertionResult SameImage(const Image& expected, const Image& got) {
    const auto same = [](const PixelRgba& a, const PixelRgba& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    const auto at = std::mismatch(expected.pixels.begin(), expected.pixels.end(), got.pixels.begin(), same);
    if (at.first == expected.pixels.end()) return ::testing::AssertionSuccess();
    const auto i = static_cast<size_t>(at.first - expected.pixels.begin());
    const auto rgba = [](const PixelRgba& p) {
        char text[32];
        std::snprintf(text, sizeof text, "(%d, %d, %d, %d)", p.r, p.g, p.b, p.a);
        return std::string(text);
    };
    return ::testing::AssertionFailure() << "first difference at x " << i % static_cast<size_t>(expected.w) << ", y "
                                         << i / static_cast<size_t>(expected.w) << ": expected RGBA "
                                         << rgba(*at.first) << ", got " << rgba(*at.second);
}

// ---- The settings as the host sets them ----

// What the host writes into the items before a call, and the settings the
// filter must take from them.
struct ItemValues {
    double mode, strength, noise;
    bool line640, packed, test;
    int preset;  // 0 none, k the k-th of FilterPresets()

    FilterSettings Settings() const {
        FilterSettings s{static_cast<int>(mode), static_cast<int>(strength), static_cast<int>(noise), line640, packed,
                         test};
        if (preset > 0) {
            const FilterPreset& p = FilterPresets()[static_cast<size_t>(preset) - 1];
            ApplyPresetWithoutGuide(p, s);
        }
        return s;
    }
    std::string Describe() const {
        std::ostringstream text;
        text << "mode " << mode << " strength " << strength << " noise " << noise << " 640 " << line640 << " MMX "
             << packed << " test " << test << " preset " << preset;
        return text.str();
    }
};

class Auf2UnderWine : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dll_ = new wine::RelocatedDll(gDllPath);
        if (dll_->module() == nullptr) return;
        wine::ReportFaultsIn(*dll_, "trelvane.auf2");
        watched_ = WatchHeap(*dll_);
        using GetTableFn = FilterPluginTable* (*)();
        const auto getTable = reinterpret_cast<GetTableFn>(dll_->Export("GetFilterPluginTable"));
        if (getTable != nullptr) table_ = getTable();
    }
    static void TearDownTestSuite() {
        delete dll_;
        dll_ = nullptr;
        table_ = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(dll_->module(), nullptr) << dll_->error() << " (the plug-in comes from the mingw64 preset)";
        ASSERT_NE(table_, nullptr) << "no GetFilterPluginTable, or it gave null";
        ASSERT_TRUE(watched_) << "the DLL does not import malloc, free, _aligned_malloc and _aligned_free";
        gStrayCallbacks = 0;
    }
    void TearDown() override { EXPECT_EQ(gStrayCallbacks.load(), 0) << "image callbacks on a thread not called"; }

    static void* Item(int i) { return table_->items[i]; }
    static void SetItems(const ItemValues& v) {
        static_cast<TrackItem*>(Item(0))->value = v.mode;
        static_cast<TrackItem*>(Item(1))->value = v.strength;
        static_cast<TrackItem*>(Item(2))->value = v.noise;
        static_cast<CheckItem*>(Item(3))->value = v.line640;
        static_cast<CheckItem*>(Item(4))->value = v.packed;
        static_cast<CheckItem*>(Item(5))->value = v.test;
        static_cast<SelectItem*>(Item(6))->value = v.preset;
    }

    // One call on this thread, with the heap's books checked: the result is
    // the reference image for the settings the items hold, and nothing the
    // call allocated is left.
    void ExpectLikeCore(const ItemValues& v, const Image& source) { ExpectLikeCore(v, source, v.Settings()); }
    void ExpectLikeCore(const ItemValues& v, const Image& source, const FilterSettings& s) {
        SetItems(v);
        ResetHeap(-1);
        const Outcome out = CallFilter(*table_, source);
        EXPECT_TRUE(out.result);
        EXPECT_TRUE(SameImage(Expected(source, s), out.image));
        const bool untouched = s.mode == 0 && s.test == 0;
        EXPECT_EQ(out.gets, untouched ? 0 : 1);
        EXPECT_EQ(out.sets, untouched ? 0 : 1);
        EXPECT_FALSE(out.wrongSize);
        EXPECT_EQ(LiveBlocks(), 0u) << "blocks kept after the call";
    }

    static wine::RelocatedDll* dll_;
    static FilterPluginTable* table_;
    static bool watched_;
};

wine::RelocatedDll* Auf2UnderWine::dll_ = nullptr;
FilterPluginTable* Auf2UnderWine::table_ = nullptr;
bool Auf2UnderWine::watched_ = false;

// The loader moved the DLL; it exports GetFilterPluginTable alone; the table
// lies in the image and declares a video filter usable as a filter object,
// the .auf's six controls with the .auf's labels (here UTF-16), ranges and
// defaults, step 1, and a select list of "none" and the presets; nothing else.
TEST_F(Auf2UnderWine, ExportsAndTable) {
    EXPECT_TRUE(dll_->relocated()) << "loaded at its preferred base";
    EXPECT_EQ(dll_->ExportNames(), std::vector<std::string>{"GetFilterPluginTable"});
    ASSERT_TRUE(dll_->Contains(table_));
    EXPECT_TRUE(dll_->Contains(reinterpret_cast<void*>(table_->func_proc_video)));
    EXPECT_EQ(table_->flag, host2::kFilterFlagVideo | host2::kFilterFlagFilterObject);
    EXPECT_EQ(std::wstring(table_->name), L"Trelvane");
    EXPECT_EQ(table_->label, nullptr);
    EXPECT_EQ(std::wstring(table_->information).rfind(L"Trelvane version ", 0), 0u);
    EXPECT_EQ(table_->func_proc_audio, nullptr);
    EXPECT_EQ(table_->func_create, nullptr);
    EXPECT_EQ(table_->func_destroy, nullptr);

    const FILTER_DLL& auf = *GetFilterTable();  // the .auf's table, linked in here
    const auto label = [](const char* cp932) { return wine::Widen(cp932, 932); };  // the .auf's code page
    int n = 0;
    while (table_->items[n] != nullptr) ++n;
    ASSERT_EQ(n, auf.track_n + auf.check_n + 1);
    for (int i = 0; i < auf.track_n; ++i) {
        const auto& t = *static_cast<const TrackItem*>(Item(i));
        SCOPED_TRACE("track " + std::to_string(i));
        EXPECT_EQ(std::wstring(t.type), L"track");
        EXPECT_EQ(std::wstring(t.name), label(auf.track_name[i]));
        EXPECT_EQ(t.value, auf.track_default[i]);
        EXPECT_EQ(t.lower, auf.track_s[i]);
        EXPECT_EQ(t.upper, auf.track_e[i]);
        EXPECT_EQ(t.step, 1.0);
    }
    for (int i = 0; i < auf.check_n; ++i) {
        const auto& c = *static_cast<const CheckItem*>(Item(auf.track_n + i));
        SCOPED_TRACE("check " + std::to_string(i));
        EXPECT_EQ(std::wstring(c.type), L"check");
        EXPECT_EQ(std::wstring(c.name), label(auf.check_name[i]));
        EXPECT_EQ(c.value, auf.check_default[i] != 0);
    }
    const auto& select = *static_cast<const SelectItem*>(Item(n - 1));
    EXPECT_EQ(std::wstring(select.type), L"select");
    EXPECT_EQ(std::wstring(select.name), L"preset");
    EXPECT_EQ(select.value, 0);
    std::vector<std::wstring> names;
    for (int k = 0; select.list[k].name != nullptr; ++k) {
        EXPECT_EQ(select.list[k].value, k);
        names.emplace_back(select.list[k].name);
    }
    std::vector<std::wstring> want{L"none"};
    for (const FilterPreset& p : FilterPresets()) want.push_back(wine::Widen(p.name));
    EXPECT_EQ(names, want);
}

// Every mode with both line kernels, both paths and the test pattern on and
// off, over the sizes in turn, with random strength and noise and, in a
// quarter of the runs, a random preset (which sets mode, strength and noise
// to its band-limit alone); then a one-pixel-wide object, track values that are not whole or lie
// outside their range (rounded, and held in the range), and an object of
// 8192 x 8192.
TEST_F(Auf2UnderWine, ImagesMatchTheCore) {
    struct Size {
        int w, h;
    };
    const Size kSizes[] = {{1, 1}, {3, 5}, {721, 13}, {720, 480}, {1920, 1080}};
    const int presets = static_cast<int>(FilterPresets().size());
    test::Rng rng(test::ProgramSeed());
    uint32_t salt = 0;
    for (int mode = 0; mode <= 4; ++mode) {
        for (const bool line640 : {false, true}) {
            for (const bool packed : {false, true}) {
                for (const bool testOn : {false, true}) {
                    const Size size = kSizes[salt % std::size(kSizes)];
                    const int preset = rng.Between(0, 3) == 0 ? rng.Between(1, presets) : 0;
                    const ItemValues v{double(mode), double(rng.Between(0, 128)), double(rng.Between(0, 128)),
                                       line640, packed, testOn, preset};
                    SCOPED_TRACE(v.Describe() + ", " + std::to_string(size.w) + "x" + std::to_string(size.h));
                    ExpectLikeCore(v, RandomImage(size.w, size.h, ++salt));
                }
            }
        }
    }
    ExpectLikeCore({1, 64, 48, true, true, false, 0}, RandomImage(1, 17, 100));
    ExpectLikeCore({2.6, 300, -5, false, true, false, 0}, RandomImage(64, 6, 102),
                   FilterSettings{.mode = 3, .strength = 128, .noise = 0, .line640 = 0});
    ExpectLikeCore({4, 24, 128, true, true, false, 0}, RandomImage(8192, 8192, 101));
}

// Four threads at once, each on an image of its own, with the same items:
// every result equals the one-thread result, and every callback ran on the
// thread of its call.
TEST_F(Auf2UnderWine, FourThreadsAtOnceEqualOneThread) {
    SetItems({4, 40, 100, true, true, false, 0});
    std::vector<Image> sources;
    std::vector<Outcome> alone;
    for (uint32_t k = 0; k < 4; ++k) {
        sources.push_back(RandomImage(720 + static_cast<int>(k), 480 - static_cast<int>(k), 200 + k));
        alone.push_back(CallFilter(*table_, sources.back()));
    }
    std::vector<Outcome> together(4);
    std::vector<std::function<void()>> jobs;
    for (size_t k = 0; k < 4; ++k) {
        jobs.push_back([&, k] {
            for (int repeat = 0; repeat < 3; ++repeat) together[k] = CallFilter(*table_, sources[k]);
        });
    }
    ASSERT_TRUE(wine::RunTogether(jobs));
    for (size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE("thread " + std::to_string(k));
        EXPECT_TRUE(alone[k].result);
        EXPECT_TRUE(together[k].result);
        EXPECT_EQ(together[k].gets, 1);
        EXPECT_EQ(together[k].sets, 1);
        EXPECT_TRUE(SameImage(alone[k].image, together[k].image));
    }
    EXPECT_EQ(LiveBlocks(), 0u);
}

// Each allocation of a call refused in turn: func_proc_video gives false,
// the image is untouched and was never set, nothing stays allocated, and the
// next call works.
TEST_F(Auf2UnderWine, RefusedAllocationGivesFalseAndTheNextCallWorks) {
    const ItemValues v{3, 96, 48, false, true, true, 0};
    SetItems(v);
    const Image source = RandomImage(33, 9, 300);
    ResetHeap(-1);
    ASSERT_TRUE(CallFilter(*table_, source).result);
    const int perCall = gHeap.allocations;
    ASSERT_GE(perCall, 2) << "the image and its YC48 copy at least";
    for (int refuse = 0; refuse < perCall; ++refuse) {
        SCOPED_TRACE("allocation " + std::to_string(refuse) + " of " + std::to_string(perCall) + " refused");
        ResetHeap(refuse);
        const Outcome failed = CallFilter(*table_, source);
        EXPECT_FALSE(failed.result);
        EXPECT_EQ(failed.sets, 0);
        EXPECT_TRUE(SameImage(source, failed.image));
        EXPECT_EQ(LiveBlocks(), 0u);
        ExpectLikeCore(v, source);
    }
}

// --time: milliseconds per 720x480 RGBA image in modes 1 and 4 (the other
// settings the defaults), the whole call with both conversions and the
// host's copies in and out, median of five runs.
int TimeFrames(int frames) {
    wine::RelocatedDll dll(gDllPath);
    if (dll.module() == nullptr) {
        std::fprintf(stderr, "%s\n", dll.error().c_str());
        return 1;
    }
    using GetTableFn = FilterPluginTable* (*)();
    FilterPluginTable& table = *reinterpret_cast<GetTableFn>(dll.Export("GetFilterPluginTable"))();
    const Image source = RandomImage(720, 480, 1);
    for (const int mode : {1, 4}) {
        static_cast<TrackItem*>(table.items[0])->value = mode;
        HostCall call(source);
        const double ms = wine::MedianMilliseconds(frames, [&] { call.Run(table); });
        std::printf("mode %d: %.3f ms per frame through trelvane.auf2 (720x480 RGBA, both conversions, %d frames,"
                    " median of 5 runs)\n",
                    mode, ms, frames);
    }
    return 0;
}

}  // namespace
}  // namespace trelvane

int main(int argc, char** argv) {
    return trelvane::wine::HostMain(argc, argv, trelvane::gDllPath, trelvane::TimeFrames);
}
