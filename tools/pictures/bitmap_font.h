// A tiny 5x7 bitmap font for labelling pictures: digits, capitals (small
// letters draw as capitals), space, - : , . / ( ) + ' ! = _ and the ellipsis. Text
// is UTF-8: any other character, of however many bytes, draws as one '?'.
#pragma once

#include <string>
#include <string_view>

#include "pictures/rgb_image.h"

namespace trelvane::cli {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

// Width in pixels of text drawn at the given scale (one column of space
// between glyphs).
int TextWidth(std::string_view text, int scale);

// The text, or as much of its beginning as fits `width` pixels at the scale
// followed by an ellipsis, cut between characters.
std::string FitText(std::string_view text, int width, int scale);

// Draws text with its top-left corner at (x, y), each font pixel a
// scale x scale square; pixels outside the image are cut.
void DrawText(RgbImage& image, int x, int y, std::string_view text, int scale, Rgb colour);

}  // namespace trelvane::cli
