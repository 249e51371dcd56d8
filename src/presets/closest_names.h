// The names a user probably meant: for the "did you mean" of the tool's and
// the element's messages when an option, a command or a preset is mistyped.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trelvane {

// The number of single-letter insertions, deletions, substitutions and swaps
// of two neighbours that make one word the other, letters compared in any
// case ("strenght" is one from "strength", "VSH" one from "vhs").
size_t EditDistance(std::string_view a, std::string_view b);

// The known names closest to `typed`, in the order given, when the closest
// is near enough to be a slip rather than another word: at most `most`
// edits, and fewer than half the letters of the shorter of the two. Empty
// when none is.
std::vector<std::string_view> ClosestNames(std::string_view typed, std::span<const std::string_view> known,
                                           size_t most = 2);

// "vhs", "vhs or broadcast", "a, b or c" (with `last` before the last name).
std::string NameList(std::span<const std::string_view> names, std::string_view last = " or ");

}  // namespace trelvane
