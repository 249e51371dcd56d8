// The GStreamer element "trelvane": its GObject type, properties and pads,
// and the plug-in's entry point. Frames are filtered in place by
// frame_filter.h; everything here forwards to it.
#include <gst/gst.h>
#include <gst/video/gstvideofilter.h>
#include <gst/video/video.h>

#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "frame_filter.h"
#include "presets/closest_names.h"
#include "trelvane_version.h"

using trelvane::DefaultStreamSettings;
using trelvane::FilterPreset;
using trelvane::FilterPresets;
using trelvane::FilterSettings;
using trelvane::kSettingRows;
using trelvane::LineChoice;
using trelvane::SettingKind;
using trelvane::SettingRow;
using trelvane::gstreamer::ElementSettings;
using trelvane::gstreamer::FrameFilter;

GST_DEBUG_CATEGORY_STATIC(trelvane_debug);
#define GST_CAT_DEFAULT trelvane_debug

namespace {

// What the element holds beyond its GObject parts: the properties (under
// the object lock), and on the streaming thread the negotiated format with
// its buffers and the settings of the frame in hand.
struct ElementState {
    ElementSettings settings;
    FrameFilter filter;
    FilterSettings frame;
    trelvane::ChromaOffset frameDelay;
};

}  // namespace

struct GstTrelvane {
    GstVideoFilter parent;
    ElementState* state;
};

struct GstTrelvaneClass {
    GstVideoFilterClass parent_class;
};

G_DEFINE_TYPE(GstTrelvane, gst_trelvane, GST_TYPE_VIDEO_FILTER)

namespace {

// Property ids: 1 + a setting's row in kSettingRows, then the preset.
constexpr guint kPropPreset = 1 + kSettingRows.size();

const SettingRow* RowOf(guint id) { return id >= 1 && id < kPropPreset ? &kSettingRows[id - 1] : nullptr; }
// The chroma delay: not one of the host's settings, but the streams'.
constexpr guint kPropChromaDelay = kPropPreset + 1;

constexpr auto kPropertyFlags =
    static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);

GstTrelvane* Self(gpointer instance) { return static_cast<GstTrelvane*>(instance); }

// The "line" enum's values are the line lengths themselves, 0 for auto.
GType LineType() {
    static const GEnumValue values[] = {
        {0, "The kernels that suit any capture width", "auto"},
        {640, "Low-pass kernels for a 640-sample line", "640"},
        {720, "Low-pass kernels for a 720-sample line", "720"},
        {0, nullptr, nullptr},
    };
    static const GType type = g_enum_register_static("GstTrelvaneLine", values);
    return type;
}

LineChoice LineFromValue(int value) {
    return value == 640 ? LineChoice::k640 : value == 720 ? LineChoice::k720 : LineChoice::kAuto;
}

int ValueOfLine(LineChoice line) {
    return line == LineChoice::k640 ? 640 : line == LineChoice::k720 ? 720 : 0;
}

GParamSpec* settingSpecs[kSettingRows.size()];  // notified when a preset changes their value

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    GstTrelvane* self = Self(object);
    GST_OBJECT_LOCK(self);
    ElementSettings& s = self->state->settings;
    const FilterSettings before = s.values;
    // A preset is set by its name in any case, or "none"; an unknown name is
    // refused with a warning and changes nothing.
    const char* presetName = id == kPropPreset ? g_value_get_string(value) : nullptr;
    const FilterPreset* preset = presetName != nullptr ? trelvane::FindFilterPreset(presetName) : nullptr;
    const bool unknownPreset = preset == nullptr && presetName != nullptr && g_ascii_strcasecmp(presetName, "none") != 0;
    if (const SettingRow* row = RowOf(id)) {
        switch (row->kind) {
            case SettingKind::kTrackBar: s.values.*row->field = g_value_get_int(value); break;
            case SettingKind::kCheckBox: s.values.*row->field = g_value_get_boolean(value) != FALSE ? 1 : 0; break;
            case SettingKind::kChoice: s.line = LineFromValue(g_value_get_enum(value)); break;
        }
    } else if (id == kPropPreset) {
        if (!unknownPreset) s.ChoosePreset(preset);
    } else if (id == kPropChromaDelay) {
        // A value that is not a delay leaves the one before in force.
        const char* text = g_value_get_string(value);
        if (!trelvane::ParseChromaOffset(text != nullptr ? text : "", s.chromaDelay)) {
            GST_WARNING_OBJECT(self, "chroma-delay '%s' is not X or X,Y (pixels right, lines down, within +-%d and "
                                     "+-%d; auto is the command-line tool's); keeping '%s'",
                               text != nullptr ? text : "", trelvane::kMaxOffsetAcross, trelvane::kMaxOffsetDown,
                               trelvane::FormatChromaOffset(s.chromaDelay).c_str());
        }
    } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
    const FilterSettings after = s.values;
    GST_OBJECT_UNLOCK(self);
    if (unknownPreset) {
        std::vector<std::string_view> names = {"none"};
        for (const FilterPreset& p : FilterPresets()) names.push_back(p.name);
        const std::vector<std::string_view> closest = trelvane::ClosestNames(presetName, names);
        const std::string meant = closest.empty() ? "" : " (did you mean " + trelvane::NameList(closest) + "?)";
        g_warning("trelvane: no preset named '%s'%s; the settings stay as they are", presetName, meant.c_str());
    }
    if (id != kPropPreset) return;
    for (size_t i = 0; i < kSettingRows.size(); ++i) {
        if (before.*kSettingRows[i].field != after.*kSettingRows[i].field) {
            g_object_notify_by_pspec(object, settingSpecs[i]);
        }
    }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    GstTrelvane* self = Self(object);
    GST_OBJECT_LOCK(self);
    const ElementSettings& s = self->state->settings;
    if (const SettingRow* row = RowOf(id)) {
        switch (row->kind) {
            case SettingKind::kTrackBar: g_value_set_int(value, s.values.*row->field); break;
            case SettingKind::kCheckBox: g_value_set_boolean(value, s.values.*row->field != 0); break;
            case SettingKind::kChoice: g_value_set_enum(value, ValueOfLine(s.line)); break;
        }
    } else if (id == kPropPreset) {
        g_value_set_string(value, s.preset != nullptr ? s.preset->name : "none");
    } else if (id == kPropChromaDelay) {
        g_value_set_string(value, trelvane::FormatChromaOffset(s.chromaDelay).c_str());
    } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
    GST_OBJECT_UNLOCK(self);
}

void Finalize(GObject* object) {
    delete Self(object)->state;
    G_OBJECT_CLASS(gst_trelvane_parent_class)->finalize(object);
}

gboolean SetInfo(GstVideoFilter* filter, GstCaps*, GstVideoInfo* in, GstCaps*, GstVideoInfo*) {
    try {
        Self(filter)->state->filter.SetFormat(*in);
    } catch (const std::bad_alloc&) {
        GST_ERROR_OBJECT(filter, "no memory for the conversion tables");
        return FALSE;
    }
    return TRUE;
}

// Each frame takes the settings as they are when it arrives. A frame the
// filter would leave as it is passes through without being made writable.
void BeforeTransform(GstBaseTransform* trans, GstBuffer*) {
    ElementState& state = *Self(trans)->state;
    GST_OBJECT_LOCK(trans);
    state.frame = state.settings.ForFrame();
    state.frameDelay = state.settings.chromaDelay;
    GST_OBJECT_UNLOCK(trans);
    const bool negotiated = GST_VIDEO_FILTER(trans)->negotiated != FALSE;
    gst_base_transform_set_passthrough(trans, negotiated && state.filter.LeavesAlone(state.frame, state.frameDelay));
}

GstFlowReturn TransformFrameIp(GstVideoFilter* filter, GstVideoFrame* frame) {
    ElementState& state = *Self(filter)->state;
    std::string problem;
    switch (state.filter.Filter(*frame, state.frame, state.frameDelay, problem)) {
        case FrameFilter::Result::kDone:
            return GST_FLOW_OK;
        case FrameFilter::Result::kNoMemory:
            GST_ELEMENT_ERROR(filter, RESOURCE, FAILED, ("Not enough memory to filter a frame"), (nullptr));
            break;
        case FrameFilter::Result::kDoesNotFit:
            GST_ELEMENT_ERROR(filter, STREAM, FORMAT, ("The frame does not fit its buffer"), ("%s", problem.c_str()));
            break;
    }
    return GST_FLOW_ERROR;
}

// Frames are filtered whole, so a frame must arrive as it will be seen: the
// element never offers upstream to take a crop meta in place of cropping
// (videocrop then crops for real), even where downstream would take one.
gboolean ProposeAllocation(GstBaseTransform* trans, GstQuery* decide, GstQuery* query) {
    if (!GST_BASE_TRANSFORM_CLASS(gst_trelvane_parent_class)->propose_allocation(trans, decide, query)) return FALSE;
    guint index = 0;
    while (gst_query_find_allocation_meta(query, GST_VIDEO_CROP_META_API_TYPE, &index)) {
        gst_query_remove_nth_allocation_meta(query, index);
    }
    return TRUE;
}

gboolean Stop(GstBaseTransform* trans) {
    Self(trans)->state->filter.Release();
    return TRUE;
}

// A property for each setting, as the table describes it, starting from the
// stream default.
GParamSpec* SettingProperty(const SettingRow& row, const char* blurb) {
    const int initial = DefaultStreamSettings().*row.field;
    switch (row.kind) {
        case SettingKind::kTrackBar:
            return g_param_spec_int(row.name, row.name, blurb, row.lower, row.upper, initial, kPropertyFlags);
        case SettingKind::kCheckBox:
            return g_param_spec_boolean(row.name, row.name, blurb, initial != 0, kPropertyFlags);
        case SettingKind::kChoice:
            break;
    }
    return g_param_spec_enum(row.name, row.name, blurb, LineType(), ValueOfLine(LineChoice::kAuto), kPropertyFlags);
}

// The descriptions as blurbs: a capital first, kept for the life of the
// process as the properties' static strings.
const std::vector<std::string>& Blurbs() {
    static const std::vector<std::string> blurbs = [] {
        std::vector<std::string> all;
        for (const SettingRow& row : kSettingRows) all.push_back(trelvane::DescribeSetting(row));
        std::string preset =
            "sets mode, strength, noise and guide (comb and snap on) for a kind of capture, by name in any case: none";
        for (const FilterPreset& p : FilterPresets()) {
            preset += std::string(", ") + p.name + " (" + trelvane::PresetSummary(p) + ")";
        }
        all.push_back(preset + "; properties set later override it");
        for (std::string& blurb : all) blurb[0] = g_ascii_toupper(blurb[0]);
        return all;
    }();
    return blurbs;
}

}  // namespace

static void gst_trelvane_class_init(GstTrelvaneClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    object->set_property = SetProperty;
    object->get_property = GetProperty;
    object->finalize = Finalize;

    const std::vector<std::string>& blurbs = Blurbs();
    for (size_t i = 0; i < kSettingRows.size(); ++i) {
        settingSpecs[i] = SettingProperty(kSettingRows[i], blurbs[i].c_str());
        g_object_class_install_property(object, static_cast<guint>(1 + i), settingSpecs[i]);
    }
    g_object_class_install_property(
        object, kPropPreset, g_param_spec_string("preset", "preset", blurbs.back().c_str(), "none", kPropertyFlags));
    g_object_class_install_property(
        object, kPropChromaDelay,
        g_param_spec_string("chroma-delay", "Chroma delay",
                            "Where the capture's colour lies, shifted back before filtering: X pixels right, or "
                            "X,Y with Y lines down (a field's lines on interlaced video); decimals allowed. "
                            "trelvane measure finds it in a recording",
                            "0", kPropertyFlags));

    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(element, "Trelvane chroma re-filter", "Filter/Effect/Video",
                                          "Re-filters the chroma of analog NTSC captures, luma untouched",
                                          "Trelvane developers");
    GstCaps* caps = gst_caps_from_string(GST_VIDEO_CAPS_MAKE(
        "{ I420, Y42B, Y444, Y41B, I420_10LE, I420_12LE, I422_10LE, I422_12LE, Y444_10LE, Y444_12LE, "
        "Y444_16LE, YUY2, UYVY, GRAY8 }"));
    gst_element_class_add_pad_template(element, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
    gst_element_class_add_pad_template(element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
    gst_caps_unref(caps);

    GstBaseTransformClass* transform = GST_BASE_TRANSFORM_CLASS(klass);
    transform->transform_ip_on_passthrough = FALSE;
    transform->before_transform = BeforeTransform;
    transform->stop = Stop;
    transform->propose_allocation = ProposeAllocation;
    GstVideoFilterClass* video = GST_VIDEO_FILTER_CLASS(klass);
    video->set_info = SetInfo;
    video->transform_frame_ip = TransformFrameIp;
}

static void gst_trelvane_init(GstTrelvane* self) {
    self->state = new ElementState;
    gst_base_transform_set_in_place(GST_BASE_TRANSFORM(self), TRUE);
    // A capture is recorded whole: a late preview branch must not make the
    // element drop frames meant for the file.
    gst_base_transform_set_qos_enabled(GST_BASE_TRANSFORM(self), FALSE);
}

namespace {

gboolean PluginInit(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(trelvane_debug, "trelvane", 0, "Trelvane chroma re-filter");
    return gst_element_register(plugin, "trelvane", GST_RANK_NONE, gst_trelvane_get_type());
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, trelvane, "Chroma re-filter for analog NTSC captures",
                  PluginInit, TRELVANE_VERSION, "MIT/X11", "Trelvane", TRELVANE_HOMEPAGE)
