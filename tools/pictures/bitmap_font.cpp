// The 5x7 label font: its glyphs and how they are drawn.
#include "pictures/bitmap_font.h"

#include <array>
#include <cstddef>

namespace trelvane::cli {

namespace {

// One character of the font: its code point and its rows from top to bottom, each a string of
// kGlyphWidth characters in which '#' is a lit pixel (DrawText looks at nothing but '#').
struct Glyph {
    char32_t c;
    std::array<const char*, kGlyphHeight> rows;
};

// GlyphFor scans this table in order and takes the first match, so each code point should appear
// only once. Only capitals are listed, because small letters are mapped onto them before the
// search.
constexpr Glyph kGlyphs[] = {
    {' ', {".....", ".....", ".....", ".....", ".....", ".....", "....."}},
    {'!', {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."}},
    {'\'', {"..#..", "..#..", ".#...", ".....", ".....", ".....", "....."}},
    {'(', {"...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#."}},
    {')', {".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#..."}},
    {'+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}},
    {',', {".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."}},
    {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
    {'/', {".....", "....#", "...#.", "..#..", ".#...", "#....", "....."}},
    {':', {".....", "..#..", "..#..", ".....", "..#..", "..#..", "....."}},
    {'=', {".....", ".....", "#####", ".....", "#####", ".....", "....."}},
    {'?', {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
    {'_', {".....", ".....", ".....", ".....", ".....", ".....", "#####"}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {U'\u2026', {".....", ".....", ".....", ".....", ".....", ".....", "#.#.#"}},
};

// The ellipsis in UTF-8. It is three bytes but one character to CharCount, so TextWidth measures
// it as a single glyph.
constexpr std::string_view kEllipsis = "\u2026";

// The length in bytes of the character that starts with `lead`: a byte that
// cannot start one counts as a character of its own.
size_t CharBytes(std::string_view text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // Lead bytes 0xC2 to 0xDF start two bytes, 0xE0 to 0xEF three, and 0xF0 to 0xF4 four. ASCII,
    // continuation bytes (0x80 to 0xBF), 0xC0, 0xC1 and anything above 0xF4 count as one byte.
    const size_t bytes = lead < 0xC2 || lead > 0xF4 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    for (size_t k = 1; k < bytes; ++k) {
        // A sequence cut short by the end of the text, or by a byte without the 10xxxxxx
        // continuation pattern, shrinks to its lead byte. The next byte is then read as a
        // character of its own, and the scan never runs past the end.
        if (at + k >= text.size() || (static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 1;
    }
    return bytes;
}

// The code point of the character at `at`, bytes long; 0 for a byte that
// starts none.
char32_t CodePoint(std::string_view text, size_t at, size_t bytes) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // A lone non-ASCII byte gets 0, which no glyph has, so it draws as '?'.
    if (bytes == 1) return lead < 0x80 ? lead : 0;
    // The lead keeps its low 7 - bytes bits (mask 0x1F, 0x0F or 0x07), and each continuation byte
    // adds 6 more bits. For the ellipsis E2 80 A6 the value goes 0x02, then 0x80, then 0x2026.
    char32_t c = lead & (0x7F >> bytes);
    for (size_t k = 1; k < bytes; ++k) c = (c << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    return c;
}

size_t CharCount(std::string_view text) {
    size_t count = 0;
    // Steps by CharBytes, so a malformed sequence counts one character per stray byte, just as
    // DrawText advances over it.
    for (size_t at = 0; at < text.size(); at += CharBytes(text, at)) ++count;
    return count;
}

// Small letters draw as capitals; anything else the font lacks as '?'.
const Glyph& GlyphFor(char32_t c) {
    // Only ASCII small letters are folded; other letters are looked up as they are.
    if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
    const Glyph* unknown = nullptr;
    for (const Glyph& g : kGlyphs) {
        if (g.c == c) return g;
        // Remembers the '?' glyph during the scan, so a missing character needs no second pass.
        // The table holds '?', so unknown is set whenever the loop ends without a match.
        if (g.c == '?') unknown = &g;
    }
    return *unknown;
}

}  // namespace

int TextWidth(std::string_view text, int scale) {
    if (text.empty()) return 0;
    // Each character takes its glyph plus one blank column, less the trailing blank. For example,
    // 2 characters at scale 2 are 2*6*2 - 2 = 22 pixels.
    return static_cast<int>(CharCount(text)) * (kGlyphWidth + 1) * scale - scale;
}

std::string FitText(std::string_view text, int width, int scale) {
    if (TextWidth(text, scale) <= width) return std::string(text);
    // Room left for the kept text after the ellipsis and the one-column gap before it. For
    // example, width 30 at scale 1 leaves 30 - 5 - 1 = 24.
    const int room = width - TextWidth(kEllipsis, scale) - scale;
    size_t end = 0;
    // end ends up as the longest prefix, always on a character boundary, whose width fits in room.
    // With room 24 at scale 1, four characters (23 pixels) fit and five (29) do not. When room is
    // below zero nothing fits, and only the ellipsis comes back.
    for (size_t next = 0; next < text.size() && TextWidth(text.substr(0, next), scale) <= room;) {
        end = next;
        next += CharBytes(text, next);
    }
    while (end > 0 && text[end - 1] == ' ') --end;
    return std::string(text.substr(0, end)) + std::string(kEllipsis);
}

void DrawText(RgbImage& image, int x, int y, std::string_view text, int scale, Rgb colour) {
    for (size_t at = 0; at < text.size();) {
        const size_t bytes = CharBytes(text, at);
        // Decodes in the same CharBytes steps as CharCount, so each drawn glyph matches one
        // counted character and TextWidth agrees with what is drawn.
        const Glyph& g = GlyphFor(CodePoint(text, at, bytes));
        at += bytes;
        for (int row = 0; row < kGlyphHeight; ++row) {
            for (int col = 0; col < kGlyphWidth; ++col) {
                if (g.rows[static_cast<size_t>(row)][col] == '#') {
                    // FillRect clips to the image, so text may start off the edge or run past it.
                    FillRect(image, x + col * scale, y + row * scale, scale, scale, colour);
                }
            }
        }
        // Advances by one glyph plus one blank column, the spacing TextWidth assumes.
        x += (kGlyphWidth + 1) * scale;
    }
}

}  // namespace trelvane::cli
