// Records that cross the boundary between the 64-bit successor host
// (AviUtl ExEdit2) and this filter, the .auf2 plug-in.
//
// Written from the host's published plug-in SDK (MIT), filter2.h as of the
// SDK of 2026-08-08, for the parts this filter uses: the filter table that
// GetFilterPluginTable returns, the setting items it lists, and the record
// handed to func_proc_video. The host reads and writes these records
// directly, so on the plug-in's target (x64 Windows: 8-byte pointers, 4-byte
// int and wchar_t of 2 bytes) the layouts below are fixed; the static
// asserts keep them. Strings are UTF-16. The host runs on x64 only, where
// there is one calling convention.
//
// Track bars use the item type "track" with its original six fields. Newer
// SDKs (from 2026-05-24) add "track2", two fields longer, and keep "track"
// working; the original type also works with hosts older than that.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trelvane::host2 {

// A track bar. The host writes the current value before each call.
struct TrackItem {
    const wchar_t* type;  // L"track"
    const wchar_t* name;
    double value;
    double lower;
    double upper;
    double step;
};

// A check box. The host writes the current value before each call.
struct CheckItem {
    const wchar_t* type;  // L"check"
    const wchar_t* name;
    bool value;
};

// One entry of a select list; a null name ends the list.
struct SelectChoice {
    const wchar_t* name;
    int value;
};

// A select list: value is the chosen entry's value, written by the host
// before each call.
struct SelectItem {
    const wchar_t* type;  // L"select"
    const wchar_t* name;
    int value;
    const SelectChoice* list;
};

struct PixelRgba {
    uint8_t r, g, b, a;
};

// The object being filtered. The record goes on (audio positions, layer,
// effect identifiers, ...); this filter reads only its image size.
struct ObjectInfo {
    int64_t id;
    int frame;
    int frameTotal;
    double time;
    double timeTotal;
    int width;
    int height;
};

// Handed to func_proc_video. More callbacks follow the four declared here
// (Direct3D textures, other objects, shaders); this filter calls none.
// get_image_data fills `buffer` with width x height pixels of the object's
// image, rows top to bottom without gaps; set_image_data replaces the image.
struct FilterProcVideo {
    const void* scene;
    const ObjectInfo* object;
    void (*get_image_data)(PixelRgba* buffer);
    void (*set_image_data)(const PixelRgba* buffer, int width, int height);
};

// FilterPluginTable::flag bits.
constexpr int kFilterFlagVideo = 1;         // func_proc_video is called
constexpr int kFilterFlagFilterObject = 8;  // usable as a filter object (same image size)

// What GetFilterPluginTable returns. items is a null-terminated list of
// pointers to the item records above.
struct FilterPluginTable {
    int flag;
    const wchar_t* name;
    const wchar_t* label;  // the host's group for the filter; null: its default
    const wchar_t* information;
    void** items;
    bool (*func_proc_video)(FilterProcVideo* video);
    bool (*func_proc_audio)(void* audio);
    void* (*func_create)(int64_t effect_id);
    void (*func_destroy)(int64_t effect_id, void* userdata);
};

#if defined(_WIN64)
static_assert(sizeof(void*) == 8 && sizeof(wchar_t) == 2 && sizeof(bool) == 1);
static_assert(sizeof(TrackItem) == 48 && offsetof(TrackItem, value) == 16 && offsetof(TrackItem, step) == 40);
static_assert(sizeof(CheckItem) == 24 && offsetof(CheckItem, value) == 16);
static_assert(sizeof(SelectChoice) == 16 && offsetof(SelectChoice, value) == 8);
static_assert(sizeof(SelectItem) == 32 && offsetof(SelectItem, value) == 16 && offsetof(SelectItem, list) == 24);
static_assert(sizeof(PixelRgba) == 4);
static_assert(offsetof(ObjectInfo, time) == 16 && offsetof(ObjectInfo, width) == 32 && offsetof(ObjectInfo, height) == 36);
static_assert(offsetof(FilterProcVideo, object) == 8 && offsetof(FilterProcVideo, get_image_data) == 16 &&
              offsetof(FilterProcVideo, set_image_data) == 24);
static_assert(sizeof(FilterPluginTable) == 72 && offsetof(FilterPluginTable, items) == 32 &&
              offsetof(FilterPluginTable, func_proc_video) == 40 && offsetof(FilterPluginTable, func_destroy) == 64);
#endif

}  // namespace trelvane::host2
