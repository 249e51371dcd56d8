// RGB pictures of YC48 frames, rectangles, copies, and PNG files through libpng.
#include "pictures/rgb_image.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace trelvane::cli {

namespace {

// libpng reports errors through this; the message is kept for the caller,
// and a failed write keeps the system's reason, which libpng's own message
// ("Write Error") leaves out.
struct PngErrorSink {
    // Both the error pointer and the io pointer of the png struct point at this sink, so the error
    // callback and the write callbacks share it.
    std::FILE* file = nullptr;
    char message[256] = {};
    int writeErrno = 0;
};

// Never returns. It copies libpng's message into the sink, cut to 255 characters, and jumps back
// to the setjmp in WritePngRows.
[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngErrorSink*>(png_get_error_ptr(png));
    std::snprintf(sink->message, sizeof sink->message, "%s", message);
    png_longjmp(png, 1);
}

// Warnings are dropped; only errors reach the caller.
void OnPngWarning(png_structp, png_const_charp) {}

void WritePngData(png_structp png, png_bytep data, size_t bytes) {
    auto* sink = static_cast<PngErrorSink*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, bytes, sink->file) != bytes) {
        // errno is saved before png_error, which does not return, so the system's reason reaches
        // WritePng.
        sink->writeErrno = errno;
        png_error(png, "write failed");
    }
}

void FlushPngData(png_structp png) {
    auto* sink = static_cast<PngErrorSink*>(png_get_io_ptr(png));
    if (std::fflush(sink->file) != 0) {
        sink->writeErrno = errno;
        png_error(png, "write failed");
    }
}

// Everything after setjmp lives in this function, which holds no object
// with a destructor.
bool WritePngRows(const RgbImage& image, PngErrorSink& sink) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, OnPngError, OnPngWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // setjmp returns non-zero when OnPngError jumps back here after a failure in any call below.
    // Both structs are then freed, and false is returned.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, WritePngData, FlushPngData);
    // 8 bits per channel, RGB and no interlacing, matching RgbImage's three bytes per pixel.
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        // Rows are width * 3 bytes apart with no padding, which is how RgbImage stores them.
        png_write_row(png, image.rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width) * 3);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

// pitch counts PIXEL_YC elements, not bytes, so the source rows may be longer than width. Each
// pixel goes through YcToRgb.
RgbImage RenderYcFrame(const PIXEL_YC* pixels, int width, int height, int pitch) {
    RgbImage image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb c = YcToRgb(pixels[static_cast<size_t>(y) * static_cast<size_t>(pitch) + static_cast<size_t>(x)]);
            uint8_t* out = image.At(x, y);
            out[0] = c.r;
            out[1] = c.g;
            out[2] = c.b;
        }
    }
    return image;
}

void FillRect(RgbImage& image, int x, int y, int width, int height, Rgb colour) {
    // Both ranges are clipped to the image. A rectangle partly outside draws only the part inside,
    // and one wholly outside draws nothing.
    for (int yy = std::max(y, 0); yy < std::min(y + height, image.height); ++yy) {
        for (int xx = std::max(x, 0); xx < std::min(x + width, image.width); ++xx) {
            uint8_t* out = image.At(xx, yy);
            out[0] = colour.r;
            out[1] = colour.g;
            out[2] = colour.b;
        }
    }
}

void DrawOutline(RgbImage& image, int x, int y, int width, int height, int thickness, Rgb colour) {
    // Four strips drawn inside the rectangle; the corners are filled twice with the same colour.
    FillRect(image, x, y, width, thickness, colour);
    FillRect(image, x, y + height - thickness, width, thickness, colour);
    FillRect(image, x, y, thickness, height, colour);
    FillRect(image, x + width - thickness, y, thickness, height, colour);
}

RgbImage Enlarge(const RgbImage& src, int x, int y, int width, int height, int factor) {
    RgbImage out(width * factor, height * factor);
    for (int row = 0; row < out.height; ++row) {
        for (int col = 0; col < out.width; ++col) {
            // Integer division repeats each source pixel. For example, with factor 4, output
            // columns 0 to 3 all copy source column x.
            std::memcpy(out.At(col, row), src.At(x + col / factor, y + row / factor), 3);
        }
    }
    return out;
}

RgbImage Shrink(const RgbImage& src, int factor) {
    // Sizes round up. For example, width 10 at factor 4 gives 3 columns, and the last one averages
    // only source columns 8 and 9.
    RgbImage out((src.width + factor - 1) / factor, (src.height + factor - 1) / factor);
    for (int row = 0; row < out.height; ++row) {
        for (int col = 0; col < out.width; ++col) {
            int sum[3] = {};
            int count = 0;
            for (int y = row * factor; y < std::min((row + 1) * factor, src.height); ++y) {
                for (int x = col * factor; x < std::min((col + 1) * factor, src.width); ++x) {
                    const uint8_t* p = src.At(x, y);
                    for (int c = 0; c < 3; ++c) sum[c] += p[c];
                    ++count;
                }
            }
            // Adding count / 2 rounds the mean to the nearest value. For example, a sum of 5 over
            // 2 pixels gives 3.
            for (int c = 0; c < 3; ++c) out.At(col, row)[c] = static_cast<uint8_t>((sum[c] + count / 2) / count);
        }
    }
    return out;
}

void Blit(RgbImage& dst, const RgbImage& src, int x, int y) {
    // The column range is clipped once for all rows; a source lying wholly left or right of dst
    // returns here.
    const int x0 = std::max(x, 0);
    const int x1 = std::min(x + src.width, dst.width);
    if (x1 <= x0) return;
    for (int row = std::max(y, 0); row < std::min(y + src.height, dst.height); ++row) {
        const uint8_t* from = src.rgb.data() +
                              (static_cast<size_t>(row - y) * static_cast<size_t>(src.width) + static_cast<size_t>(x0 - x)) * 3;
        std::memcpy(dst.At(x0, row), from, static_cast<size_t>(x1 - x0) * 3);
    }
}

bool WritePng(const std::string& path, const RgbImage& image, std::string& error, bool exclusive) {
    // The "x" flag makes fopen fail when the file exists, so an exclusive write never opens an
    // existing file.
    std::FILE* file = std::fopen(path.c_str(), exclusive ? "wbx" : "wb");
    if (file == nullptr) {
        error = "cannot create '" + path + "': " + std::strerror(errno);
        return false;
    }
    PngErrorSink sink;
    sink.file = file;
    const bool written = WritePngRows(image, sink);
    // The file is closed even after a failed write. A failing fclose counts as an error of its
    // own.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        // If the rows were written, the failure came from fclose and the reason is read from
        // errno. Otherwise the reason is the one a write callback saved, or libpng's message when
        // none was saved.
        const int e = written ? errno : sink.writeErrno;
        error = "cannot write '" + path + "': " + (e != 0 || sink.message[0] == '\0' ? std::strerror(e) : sink.message);
        // Only in exclusive mode is the file known to have been created by this call, so only then
        // is the partial file removed.
        if (exclusive) std::remove(path.c_str());
        return false;
    }
    return true;
}

std::string FirstExistingFile(const std::string& dir, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        const std::filesystem::path path = std::filesystem::path(dir) / name;
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link counts as existing. If the
        // check itself fails, ec is set, the status reads as not existing, and the name is passed
        // over.
        if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return path.string();
    }
    return "";
}

std::string FreeDirectory(const std::string& base) {
    std::string dir = base;
    for (int n = 2;; ++n) {
        std::error_code ec;
        // Uses the same check as FirstExistingFile. The loop has no bound and stops at the first
        // free name, trying base, then base-2, base-3 and so on.
        if (!std::filesystem::exists(std::filesystem::symlink_status(dir, ec))) return dir;
        dir = base + "-" + std::to_string(n);
    }
}

}  // namespace trelvane::cli
