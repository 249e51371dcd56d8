// Samples of a plane row in any of the formats (a y4m stream's, a GStreamer
// buffer's): one byte each up to 8 bits, two little-endian bytes above; and
// the YC48-to-code lookup.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trelvane {

template <int Bytes>
inline unsigned LoadSample(const uint8_t* row, int index) {
    if constexpr (Bytes == 1) {
        return row[index];
    } else {
        return static_cast<unsigned>(row[2 * index]) | (static_cast<unsigned>(row[2 * index + 1]) << 8);
    }
}

template <int Bytes>
inline void StoreSample(uint8_t* row, int index, unsigned code) {
    if constexpr (Bytes == 1) {
        row[index] = static_cast<uint8_t>(code);
    } else {
        row[2 * index] = static_cast<uint8_t>(code);
        row[2 * index + 1] = static_cast<uint8_t>(code >> 8);
    }
}

// The code of a YC48 value from an output table indexed by value + 32768.
inline unsigned OutCode(const uint16_t* table, int yc48) {
    return table[static_cast<size_t>(yc48 + 32768)];
}

}  // namespace trelvane
