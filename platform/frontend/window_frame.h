// The picture as a window shows it: scaled by nearest neighbour into the
// largest centred 4:3 rectangle of the window's pixels, black around it, and
// redrawn only in the rows that changed since the last frame.
//
// Each window pixel shows the picture pixel under its centre. Where the
// rectangle is at least the picture's size, the window pixel under the centre
// of a picture pixel therefore shows that pixel: none is lost.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/video/display.h"

namespace platform {

struct FrameRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const FrameRect&) const = default;
};

// The largest 4:3 rectangle inside a window of that size, centred.
FrameRect picture_rect(int window_width, int window_height);

// The window's pixels, as the front-end lends them for one frame.
struct FrameTarget {
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;                                      // bytes from one row to the next
    int bytes_per_pixel = 4;                            // 2, 3 or 4, in the host's byte order
    uint32_t format = 0;                                // the pixel format's id: another one means other pixel values
    std::function<uint32_t(uint32_t rgb)> pixel_value;  // 0xRRGGBB as a pixel of this format
};

class WindowFrame {
public:
    // With the display's lock held: takes from the picture what changed since
    // the last call. True when anything did.
    bool take(const Picture& picture);

    // Draws what was taken and not drawn yet; everything when whole is set
    // or the target is not the one of the last frame (then the border too).
    // Returns the parts of the target that changed, rows next to each other
    // joined.
    std::vector<FrameRect> draw(const FrameTarget& target, bool whole = false);

private:
    // What the window shows, as colour indices: black (a blank picture of
    // palette entry 0 = black) while the monitor is in text mode.
    int width_ = 0;
    int height_ = 0;
    bool blank_ = true;
    std::vector<uint8_t> pixels_;
    std::array<uint32_t, 16> palette_{};

    std::vector<uint8_t> changed_rows_;  // 1 for each picture row taken and not drawn
    bool all_changed_ = true;

    // The target of the last frame and how the picture lies on it.
    uint8_t* target_pixels_ = nullptr;
    int target_width_ = -1;
    int target_height_ = -1;
    int target_pitch_ = -1;
    int target_bytes_ = -1;
    uint32_t target_format_ = 0;
    FrameRect rect_;
    std::vector<int> column_of_;  // picture column shown in each column of rect_
    std::vector<int> row_of_;     // picture row shown in each row of rect_
    std::array<uint32_t, 16> colours_{};
};

}  // namespace platform
