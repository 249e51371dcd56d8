// The .auf2 filter table, GetFilterPluginTable, and func_proc_video: RGBA images through the driver.
#include "plugin2/filter2_table.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "convert/rgb_yc.h"
#include "frame/filter_settings.h"
#include "frame/work_buffers.h"
#include "presets/presets.h"
#include "trelvane_version.h"

namespace trelvane::host2 {

namespace {

// The settings' defaults are the .auf's (the host's) defaults.
const FilterSettings kDefaults{};

// "none", then the presets by name (ASCII, widened), ending in a null name.
struct PresetChoices {
    PresetChoices() {
        names.reserve(FilterPresets().size());
        list.push_back({L"none", 0});
        int value = 0;
        for (const FilterPreset& preset : FilterPresets()) {
            names.emplace_back(preset.name, preset.name + std::char_traits<char>::length(preset.name));
            list.push_back({names.back().c_str(), ++value});
        }
        list.push_back({nullptr, 0});
    }
    std::vector<std::wstring> names;
    std::vector<SelectChoice> list;
};

// The items are the host's to write: each call reads them afresh.
const PresetChoices gPresetChoices;
// An integer track bar of the settings table, with its range and the host's
// default; the label is the .auf's, in UTF-16.
TrackItem Track(const wchar_t* label, const SettingRow& row) {
    return {L"track", label, double(row.defaultValue), double(row.lower), double(row.upper), 1.0};
}
TrackItem gMode = Track(L"mode", SettingNamed("mode"));
TrackItem gStrength = Track(L"\u5F37\u5EA6", SettingNamed("strength"));
TrackItem gNoise = Track(L"noise", SettingNamed("noise"));
CheckItem gLine640{L"check", L"640", kDefaults.line640 != 0};
CheckItem gPacked{L"check", L"MMX", kDefaults.packed != 0};
CheckItem gTest{L"check", L"test", kDefaults.test != 0};
SelectItem gPreset{L"select", L"preset", 0, gPresetChoices.list.data()};
void* gItems[] = {&gMode, &gStrength, &gNoise, &gLine640, &gPacked, &gTest, &gPreset, nullptr};

FilterPluginTable gTable{
    kFilterFlagVideo | kFilterFlagFilterObject,
    L"Trelvane",
    nullptr,  // label: the host's default group
    L"Trelvane version " TRELVANE_VERSION,
    gItems,
    ProcessVideo,
    nullptr,  // func_proc_audio
    nullptr,  // func_create
    nullptr,  // func_destroy
};

// A track bar's value as an integer setting: rounded to the nearest, and
// within the declared range whatever the host wrote (NaN gives the lower end).
int TrackValue(const TrackItem& item) {
    double v = item.value;
    if (!(v >= item.lower)) v = item.lower;
    if (v > item.upper) v = item.upper;
    return static_cast<int>(std::lround(v));
}

struct FreeBlock {
    void operator()(void* block) const { std::free(block); }
};
template <typename T>
using Block = std::unique_ptr<T[], FreeBlock>;

template <typename T>
Block<T> Allocate(size_t count) {
    return Block<T>(static_cast<T*>(std::malloc(count * sizeof(T))));
}

}  // namespace

FilterSettings ReadItemSettings() {
    FilterSettings s;
    s.mode = TrackValue(gMode);
    s.strength = TrackValue(gStrength);
    s.noise = TrackValue(gNoise);
    s.line640 = gLine640.value ? 1 : 0;
    s.packed = gPacked.value ? 1 : 0;
    s.test = gTest.value ? 1 : 0;
    const std::span<const FilterPreset> presets = FilterPresets();
    if (gPreset.value >= 1 && static_cast<size_t>(gPreset.value) <= presets.size()) {
        const FilterPreset& preset = presets[static_cast<size_t>(gPreset.value) - 1];
        ApplyPresetWithoutGuide(preset, s);
    }
    return s;
}

bool ProcessVideo(FilterProcVideo* video) {
    if (video == nullptr || video->object == nullptr || video->get_image_data == nullptr ||
        video->set_image_data == nullptr) {
        return false;
    }
    const FilterSettings settings = ReadItemSettings();
    if (settings.mode == 0 && settings.test == 0) return true;
    const int w = video->object->width;
    const int h = video->object->height;
    if (w <= 0 || h <= 0) return true;
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (count > SIZE_MAX / sizeof(PIXEL_YC)) return false;
    const Block<PixelRgba> rgba = Allocate<PixelRgba>(count);
    const Block<PIXEL_YC> yc = Allocate<PIXEL_YC>(count);
    if (rgba == nullptr || yc == nullptr) return false;

    video->get_image_data(rgba.get());
    for (size_t i = 0; i < count; ++i) yc[i] = RgbToYc({rgba[i].r, rgba[i].g, rgba[i].b});
    WorkBuffers buffers;
    const int handled = ProcessFrameWith(buffers, settings, YcFrame{yc.get(), w, h, w});
    FreeWorkBuffers(buffers);
    if (handled == 0) return false;
    for (size_t i = 0; i < count; ++i) {
        const Rgb c = YcToRgb(yc[i]);
        rgba[i].r = c.r;
        rgba[i].g = c.g;
        rgba[i].b = c.b;
    }
    video->set_image_data(rgba.get(), w, h);
    return true;
}

}  // namespace trelvane::host2

extern "C" trelvane::host2::FilterPluginTable* GetFilterPluginTable(void) {
    return &trelvane::host2::gTable;
}
