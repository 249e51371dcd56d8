// Edit distance and the closest known names, for suggestions.
#include "presets/closest_names.h"

#include <algorithm>

namespace trelvane {

namespace {

// Folds ASCII capitals only; every other byte compares exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

size_t EditDistance(std::string_view a, std::string_view b) {
    // Three rows of the table: the one two back is needed for a swap.
    std::vector<size_t> before(b.size() + 1);
    std::vector<size_t> last(b.size() + 1);
    std::vector<size_t> row(b.size() + 1);
    // Row 0: reaching j letters of b from an empty prefix takes j insertions.
    for (size_t j = 0; j <= b.size(); ++j) last[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const bool same = Lower(a[i - 1]) == Lower(b[j - 1]);
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + (same ? 0 : 1)});
            // A swap of neighbours counts as one edit, read from two rows back: "ba" to "ab" gives
            // 1, not 2.
            if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) && Lower(a[i - 2]) == Lower(b[j - 1])) {
                row[j] = std::min(row[j], before[j - 2] + 1);
            }
        }
        // Rotates the buffers so last holds the row just filled; an empty a skips the loop and
        // returns b's length.
        std::swap(before, last);
        std::swap(last, row);
    }
    return last[b.size()];
}

std::vector<std::string_view> ClosestNames(std::string_view typed, std::span<const std::string_view> known,
                                           size_t most) {
    std::vector<std::string_view> closest;
    size_t best = most + 1;
    for (const std::string_view name : known) {
        const size_t d = EditDistance(typed, name);
        // Twice the distance must be under the shorter length: "vsh" to "vhs" is 1 edit, 2 < 3, so
        // it is kept.
        if (2 * d >= std::min(typed.size(), name.size()) || d > best) continue;
        // A strictly closer name drops those gathered so far; ties stay in known's order.
        if (d < best) closest.clear();
        best = d;
        closest.push_back(name);
    }
    return closest;
}

std::string NameList(std::span<const std::string_view> names, std::string_view last) {
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) {
        // `last` goes before the final name and ", " before the others; a single name gets none.
        if (i > 0) list += i + 1 == names.size() ? last : ", ";
        list += names[i];
    }
    return list;
}

}  // namespace trelvane
