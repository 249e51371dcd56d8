// The registration table, GetFilterTable, and the entry points func_proc and func_exit.
#include "plugin/plugin_table.h"

#include <array>
#include <cstddef>

#include "frame/work_buffers.h"
#include "trelvane_version.h"

namespace {

using trelvane::HostControl;
using trelvane::kSettingRows;
using trelvane::SettingRow;

// One column of the settings table for the host's track bars or check boxes,
// in the table's order: the arrays FILTER_DLL points at, fixed at compile
// time. Labels are in the host's code page (CP932), as the table holds them.
template <HostControl control, int count, class Column>
constexpr auto HostColumn(Column column) {
    std::array<decltype(column(kSettingRows[0])), count> values{};
    trelvane::ForEachHostSetting([&](const SettingRow& row, HostControl shownAs, int index) {
        if (shownAs == control) values[static_cast<size_t>(index)] = column(row);
    });
    return values;
}

constexpr auto Label = [](const SettingRow& row) { return row.hostLabel; };
constexpr auto Default = [](const SettingRow& row) { return row.defaultValue; };
constexpr auto Lower = [](const SettingRow& row) { return row.lower; };
constexpr auto Upper = [](const SettingRow& row) { return row.upper; };

constexpr int kTracks = trelvane::kHostTrackCount;
constexpr int kChecks = trelvane::kHostCheckCount;
constexpr auto kTrackNames = HostColumn<HostControl::kTrackBar, kTracks>(Label);
constexpr auto kTrackDefault = HostColumn<HostControl::kTrackBar, kTracks>(Default);
constexpr auto kTrackLower = HostColumn<HostControl::kTrackBar, kTracks>(Lower);
constexpr auto kTrackUpper = HostColumn<HostControl::kTrackBar, kTracks>(Upper);
constexpr auto kCheckNames = HostColumn<HostControl::kCheckBox, kChecks>(Label);
constexpr auto kCheckDefault = HostColumn<HostControl::kCheckBox, kChecks>(Default);

const char kInformation[] = "Trelvane version " TRELVANE_VERSION;

// The table lies in writable memory: the host owns the fields that are its
// own (track, check, ...), and the library never writes to it after load.
FILTER_DLL gFilterTable = {
    FILTER_FLAG_EX_INFORMATION,
    0,
    0,
    "Trelvane",
    kTracks,
    kTrackNames.data(),
    kTrackDefault.data(),
    kTrackLower.data(),
    kTrackUpper.data(),
    kChecks,
    kCheckNames.data(),
    kCheckDefault.data(),
    trelvane::ProcessFrame,
    nullptr,  // func_init
    trelvane::ReleaseWorkBuffers,
    nullptr,  // func_update
    nullptr,  // func_WndProc
    nullptr,  // track
    nullptr,  // check
    nullptr,  // ex_data_ptr
    0,        // ex_data_size
    kInformation,
    nullptr,  // func_save_start
    nullptr,  // func_save_end
    nullptr,  // exfunc
    nullptr,  // hwnd
    nullptr,  // dll_hinst
    nullptr,  // ex_data_def
    nullptr,  // func_is_saveframe
    nullptr,  // func_project_load
    nullptr,  // func_project_save
    nullptr,  // func_modify_title
    nullptr,  // dll_path
    {0, 0},
};

}  // namespace

extern "C" FILTER_DLL* TRELVANE_CDECL GetFilterTable(void) {
    return &gFilterTable;
}

namespace trelvane {

FilterSettings ReadSettings(const FILTER& fp) {
    FilterSettings settings;
    ForEachHostSetting([&](const SettingRow& row, HostControl control, int index) {
        settings.*row.field = (control == HostControl::kTrackBar ? fp.track : fp.check)[index];
    });
    return settings;
}

int TRELVANE_CDECL ProcessFrame(FILTER* fp, FILTER_PROC_INFO* fpip) {
    if (fp == nullptr || fpip == nullptr || fp->track == nullptr || fp->check == nullptr) return 0;
    return ProcessFrameWith(ProcessWorkBuffers(), ReadSettings(*fp),
                            {fpip->ycp_edit, fpip->w, fpip->h, fpip->max_w});
}

int TRELVANE_CDECL ReleaseWorkBuffers(FILTER* /*fp*/) {
    FreeWorkBuffers(ProcessWorkBuffers());
    return 1;
}

}  // namespace trelvane
