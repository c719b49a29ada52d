/*
 * Turns the display's pixels into a PNG file. write_snapshot copies the picture, png_file_bytes
 * encodes it wholly in memory through append_bytes, and the bytes go to a temporary file that
 * takes the final name only once written and closed without error. A libpng failure comes back as
 * an empty vector.
 */
#include "platform/png/snapshot.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/video/display.h"

namespace platform {

namespace {

void append_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    // No exception may cross libpng's C frames: it ends the picture instead.
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
}

// Given a null flush function, libpng would use its own, which takes the io pointer for a FILE;
// here it is a vector.
void no_flush(png_structp) {}

}  // namespace

std::vector<uint8_t> png_file_bytes(int width, int height, const RowPainter& paint_row) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    // Both buffers are made before setjmp, so a jump back from libpng skips no destructor of
    // theirs.
    std::vector<uint32_t> rgb(static_cast<std::size_t>(width));
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
    // An error in a later libpng call lands here, png_error in append_bytes included; the partial
    // bytes are dropped.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, append_bytes, no_flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        paint_row(y, rgb);
        for (std::size_t x = 0; x < rgb.size(); ++x) {
            png_byte* px = &row[x * 3];
            // Red sits in bits 16 to 23, green in 8 to 15, blue in 0 to 7: 0x123456 gives 0x12,
            // 0x34, 0x56.
            px[0] = static_cast<png_byte>(rgb[x] >> 16);
            px[1] = static_cast<png_byte>(rgb[x] >> 8);
            px[2] = static_cast<png_byte>(rgb[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool write_snapshot(const std::string& path, std::string& error) {
    // Written beside path and renamed over it once whole: a full disk leaves
    // no empty or cut picture behind.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // mkstemp gives access to the owner alone; the picture gets an ordinary new file's mode
    // instead, 0644 under a mask of 022.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        error = path + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    int width = 0, height = 0;
    const std::vector<uint32_t> rgb = display().rgb_copy(width, height);
    const std::vector<uint8_t> png = png_file_bytes(width, height, [&](int y, std::span<uint32_t> row) {
        std::copy_n(rgb.begin() + static_cast<std::ptrdiff_t>(y) * width, row.size(), row.begin());
    });
    bool written = !png.empty();
    if (!written) error = path + ": cannot write the picture";
    if (written && std::fwrite(png.data(), 1, png.size(), file) != png.size()) {
        error = path + ": " + std::strerror(errno);
        written = false;
    }
    // fwrite may only have filled the buffer, so a full disk can first show here or at fclose.
    // Both run even after a failure, but the first error is the one kept.
    if (std::fflush(file) != 0 && written) {
        error = path + ": " + std::strerror(errno);
        written = false;
    }
    if (std::fclose(file) != 0 && written) {
        error = path + ": " + std::strerror(errno);
        written = false;
    }
    if (written && std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        written = false;
    }
    if (!written) ::unlink(temporary.c_str());
    return written;
}

}  // namespace platform
