// `trelvane demo`: pictures of the test pattern through every mode, for
// judging the filter by eye.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "frame/filter_settings.h"

namespace trelvane::cli {

constexpr int kDemoWidth = 720;
constexpr int kDemoHeight = 480;

// File names the demo writes into its directory, contact sheet last.
std::vector<std::string> DemoFileNames();

struct DemoRequest {
    // Strength, noise and the choice of the scalar or the packed path; the
    // demo sets the mode, the line and the test pattern itself.
    FilterSettings settings;
    std::string dir = "trelvane-demo";
    // Not named: the first of dir, dir-2, dir-3, ... that does not exist.
    bool dirGiven = true;
    bool quiet = false;
};

// Writes the PNGs into request.dir (created if needed); returns the exit
// status.
int RunDemo(const DemoRequest& request, std::FILE* err);

}  // namespace trelvane::cli
