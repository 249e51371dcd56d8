// The frames both hosts of the 32-bit DLL (the suite's own loader under qemu
// and the stand-in under Wine) send through it and through the core linked
// into the host, as data: the seed is printed once and TRELVANE_SEED
// replays it.
#pragma once

#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "frame/frame_driver.h"
#include "plugin/filter_host.h"
#include "support/test_frames.h"
#include "support/test_seed.h"

namespace trelvane::test {

struct DllFrameCase {
    FilterSettings settings;
    int w, h, pitch;
    bool extreme;  // chroma often at the ends of the 16-bit range
    uint32_t salt;

    std::string Describe() const {
        std::ostringstream text;
        text << "mode " << settings.mode << " strength " << settings.strength << " noise " << settings.noise
             << " 640 " << settings.line640 << " MMX " << settings.packed << " test " << settings.test << ", " << w
             << "x" << h << " pitch " << pitch << (extreme ? ", extreme chroma" : "");
        return text.str();
    }
};

// Luma anywhere; chroma within +-8000 or, for `extreme`, often at the ends
// of the 16-bit range. Every pixel is random, the pitch's padding included.
inline OwnedFrame RandomFrame(int w, int h, int pitch, uint32_t salt, bool extreme) {
    OwnedFrame frame = MakeRandomFrame(w, h, pitch, ProgramSeed() ^ salt);
    Rng rng(ProgramSeed() + salt);
    if (extreme) {
        for (PIXEL_YC& p : frame.pixels) {
            p.cb = rng.Extreme16();
            p.cr = rng.Extreme16();
        }
    }
    return frame;
}

inline OwnedFrame RandomFrame(const DllFrameCase& c) { return RandomFrame(c.w, c.h, c.pitch, c.salt, c.extreme); }

// Every mode with both line kernels, both paths, the test pattern on and
// off, over odd widths, heights that are not a multiple of 4, rows narrower
// than two pixels, pitch above width and extreme chroma, with random strength
// and noise; then two frames of broadcast size.
inline std::vector<DllFrameCase> DllFrameCases() {
    struct Shape {
        int w, h, pitch;
        bool extreme;
    };
    static constexpr Shape kShapes[] = {
        {33, 11, 40, false}, {8, 4, 8, true}, {21, 9, 21, true}, {1, 6, 3, false}, {64, 7, 70, true}};
    Rng rng(ProgramSeed());
    std::vector<DllFrameCase> cases;
    uint32_t salt = 0;
    for (int mode = 0; mode <= 4; ++mode) {
        for (const int line640 : {0, 1}) {
            for (const int packed : {0, 1}) {
                for (const int testOn : {0, 1}) {
                    const Shape& shape = kShapes[salt % std::size(kShapes)];
                    const FilterSettings s{mode, rng.Between(0, 128), rng.Between(0, 128), line640, packed, testOn};
                    cases.push_back({s, shape.w, shape.h, shape.pitch, shape.extreme, ++salt});
                }
            }
        }
    }
    cases.push_back({FilterSettings{.mode = 4}, 720, 486, 736, false, 100});
    cases.push_back({FilterSettings{.mode = 3, .strength = 96, .line640 = 0, .packed = 0}, 720, 480, 720, true, 101});
    return cases;
}

// What the host hands func_proc for a frame: its FILTER (the table's head
// with the host's current values) and the frame's FILTER_PROC_INFO.
struct HostRecords {
    explicit HostRecords(const FILTER_DLL& table) : filter(table) {
        filter.track = track;
        filter.check = check;
    }
    HostRecords(const HostRecords&) = delete;  // filter points into this object
    HostRecords& operator=(const HostRecords&) = delete;

    void Set(const FilterSettings& s, PIXEL_YC* pixels, int w, int h, int pitch) {
        track[0] = s.mode, track[1] = s.strength, track[2] = s.noise;
        check[0] = s.line640, check[1] = s.packed, check[2] = s.test;
        info = FILTER_PROC_INFO{};
        info.ycp_edit = pixels;
        info.w = info.org_w = w;
        info.h = info.max_h = info.org_h = h;
        info.max_w = pitch;
    }

    FILTER filter;
    FILTER_PROC_INFO info{};
    int track[3] = {};
    int check[3] = {};
};

}  // namespace trelvane::test
