#include "platform/frontend/window_frame.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace platform {

namespace {

// The source index whose span holds the centre of target index i, when
// target_size indices show source_size ones.
int centre_sample(int i, int target_size, int source_size) {
    return static_cast<int>((2L * i + 1) * source_size / (2L * target_size));
}

void put_pixel(uint8_t* at, uint32_t value, int bytes) {
    switch (bytes) {
    case 4: std::memcpy(at, &value, 4); break;
    case 2: {
        const auto v = static_cast<uint16_t>(value);
        std::memcpy(at, &v, 2);
        break;
    }
    default:
        // Three bytes of the pixel value, in the order the host stores it.
        for (int i = 0; i < 3; ++i)
            at[i] = static_cast<uint8_t>(value >> (8 * (std::endian::native == std::endian::little ? i : 2 - i)));
        break;
    }
}

// One row of the picture, scaled, as pixels of that many bytes.
template <int bytes>
void draw_row(uint8_t* out, const uint8_t* in, const std::vector<int>& column_of,
              const std::array<uint32_t, 16>& colours) {
    for (const int column : column_of) {
        put_pixel(out, colours[in[column] & 15], bytes);
        out += bytes;
    }
}

}  // namespace

FrameRect picture_rect(int window_width, int window_height) {
    FrameRect r;
    if (window_width * 3 >= window_height * 4) {
        r.h = window_height;
        r.w = window_height * 4 / 3;
    } else {
        r.w = window_width;
        r.h = window_width * 3 / 4;
    }
    r.x = (window_width - r.w) / 2;
    r.y = (window_height - r.h) / 2;
    return r;
}

bool WindowFrame::take(const Picture& picture) {
    const int width = std::max(picture.width, 0);
    const int height = std::max(picture.height, 0);
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const bool blank = picture.text_mode || picture.pixels.size() != size;
    const bool same_frame = width == width_ && height == height_ && blank == blank_;
    if (blank) {
        if (same_frame) return false;
        pixels_.assign(size, 0);
        palette_.fill(0);
    } else if (!same_frame || picture.palette != palette_) {
        pixels_ = picture.pixels;
        palette_ = picture.palette;
    } else {
        bool any = false;
        for (int y = 0; y < height; ++y) {
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
            if (std::memcmp(&pixels_[at], &picture.pixels[at], static_cast<std::size_t>(width)) == 0) continue;
            std::memcpy(&pixels_[at], &picture.pixels[at], static_cast<std::size_t>(width));
            changed_rows_[static_cast<std::size_t>(y)] = 1;
            any = true;
        }
        return any;
    }
    width_ = width;
    height_ = height;
    blank_ = blank;
    changed_rows_.assign(static_cast<std::size_t>(height), 0);
    all_changed_ = true;
    return true;
}

std::vector<FrameRect> WindowFrame::draw(const FrameTarget& target, bool whole) {
    std::vector<FrameRect> changed;
    if (!target.pixels || target.width <= 0 || target.height <= 0) return changed;
    const int bytes = target.bytes_per_pixel;
    const bool new_target = whole || target.pixels != target_pixels_ || target.width != target_width_ ||
                            target.height != target_height_ || target.pitch != target_pitch_ ||
                            bytes != target_bytes_ || target.format != target_format_;
    if (new_target) {
        target_pixels_ = target.pixels;
        target_width_ = target.width;
        target_height_ = target.height;
        target_pitch_ = target.pitch;
        target_bytes_ = bytes;
        target_format_ = target.format;
        rect_ = picture_rect(target.width, target.height);
        const uint32_t black = target.pixel_value(0);
        for (int y = 0; y < target.height; ++y) {
            uint8_t* row = target.pixels + static_cast<std::ptrdiff_t>(y) * target.pitch;
            for (int x = 0; x < target.width; ++x) put_pixel(row + x * bytes, black, bytes);
        }
        all_changed_ = true;
    }
    if (all_changed_) {
        column_of_.resize(static_cast<std::size_t>(std::max(rect_.w, 0)));
        for (int x = 0; x < rect_.w; ++x) column_of_[static_cast<std::size_t>(x)] = centre_sample(x, rect_.w, width_);
        row_of_.resize(static_cast<std::size_t>(std::max(rect_.h, 0)));
        for (int y = 0; y < rect_.h; ++y) row_of_[static_cast<std::size_t>(y)] = centre_sample(y, rect_.h, height_);
        for (std::size_t i = 0; i < colours_.size(); ++i) colours_[i] = target.pixel_value(palette_[i]);
    }

    const bool something = width_ > 0 && height_ > 0 && rect_.w > 0 && rect_.h > 0;
    const std::size_t row_bytes = static_cast<std::size_t>(std::max(rect_.w, 0)) * static_cast<std::size_t>(bytes);
    int last_drawn = -1;  // the rect_ row drawn last, for the rows that repeat it
    for (int y = 0; something && y < rect_.h; ++y) {
        const int source_row = row_of_[static_cast<std::size_t>(y)];
        if (!all_changed_ && !changed_rows_[static_cast<std::size_t>(source_row)]) continue;
        uint8_t* out = target.pixels + static_cast<std::ptrdiff_t>(rect_.y + y) * target.pitch +
                       static_cast<std::ptrdiff_t>(rect_.x) * bytes;
        if (last_drawn == y - 1 && y > 0 && row_of_[static_cast<std::size_t>(y - 1)] == source_row) {
            std::memcpy(out, out - target.pitch, row_bytes);
        } else {
            const uint8_t* in = &pixels_[static_cast<std::size_t>(source_row) * static_cast<std::size_t>(width_)];
            switch (bytes) {
            case 4: draw_row<4>(out, in, column_of_, colours_); break;
            case 2: draw_row<2>(out, in, column_of_, colours_); break;
            default: draw_row<3>(out, in, column_of_, colours_); break;
            }
        }
        if (!changed.empty() && last_drawn == y - 1) ++changed.back().h;
        else changed.push_back({rect_.x, rect_.y + y, rect_.w, 1});
        last_drawn = y;
    }
    std::fill(changed_rows_.begin(), changed_rows_.end(), 0);
    all_changed_ = false;
    if (new_target) return {{0, 0, target.width, target.height}};
    return changed;
}

}  // namespace platform
