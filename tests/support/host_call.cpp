// Frames through the registration table's func_proc, set up as the host does.
#include "support/host_call.h"

#include "plugin/plugin_table.h"

namespace trelvane::test {

int CallFuncProc(const int* track, const int* check, const YcFrame& frame) {
    // The host hands func_proc its FILTER object, whose head is the table,
    // with track and check pointing at the current values (which func_proc
    // only reads).
    FILTER_DLL* table = GetFilterTable();
    FILTER filter = *table;
    filter.track = const_cast<int*>(track);
    filter.check = const_cast<int*>(check);

    FILTER_PROC_INFO info{};
    info.ycp_edit = frame.pixels;
    info.w = frame.w;
    info.h = frame.h;
    info.max_w = frame.pitch;
    info.max_h = frame.h;
    info.org_w = frame.w;
    info.org_h = frame.h;
    return table->func_proc(&filter, &info);
}

int CallFuncProcLikeHost(const FilterSettings& settings, const YcFrame& frame) {
    int track[kHostTrackCount] = {};
    int check[kHostCheckCount] = {};
    ForEachHostSetting([&](const SettingRow& row, HostControl control, int index) {
        (control == HostControl::kTrackBar ? track : check)[index] = settings.*row.field;
    });
    return CallFuncProc(track, check, frame);
}

}  // namespace trelvane::test
