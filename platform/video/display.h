// The picture the PC's monitor shows: colour indices with a palette of RGB
// values, or the blank text screen. Whoever drives the video (the graphics
// layer, or an emulated adapter) writes here; the front-ends present it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace platform {

struct Picture {
    int width = 640;
    int height = 350;
    bool text_mode = true;               // nothing drawn: the monitor shows black
    std::vector<uint8_t> pixels;         // width * height colour indices
    std::array<uint32_t, 16> palette{};  // 0xRRGGBB for each index
};

class Display {
public:
    // Holds the picture while it is drawn or read; drawing code changes it only
    // inside one of these, so a front-end on another thread sees whole operations.
    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(mutex_); }

    Picture& picture() { return picture_; }  // only with the lock held

    // Called by drawing code (lock released) after each change.
    void changed();
    uint64_t version() const { return version_.load(std::memory_order_acquire); }

    // The front-end's wake-up call, run on the drawing thread after a change.
    void set_change_listener(std::function<void()> listener);

    // RGB copy of what the monitor shows now (black when in text mode).
    std::vector<uint32_t> rgb_copy(int& width, int& height);

private:
    std::mutex mutex_;
    Picture picture_;
    std::atomic<uint64_t> version_{0};
    std::function<void()> listener_;
};

Display& display();

// The RGB colour the EGA shows for a 6-bit colour value (bits rgbRGB: the
// upper three give 2/3 intensity, the lower three 1/3).
constexpr uint32_t ega_rgb(unsigned value) {
    auto level = [value](unsigned primary_bit, unsigned secondary_bit) -> uint32_t {
        return ((value >> primary_bit) & 1u ? 0xAAu : 0u) + ((value >> secondary_bit) & 1u ? 0x55u : 0u);
    };
    return (level(2, 5) << 16) | (level(1, 4) << 8) | level(0, 3);
}

// The EGA's power-on palette: entry n shows these 6-bit values.
constexpr std::array<uint8_t, 16> ega_default_palette = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                                         0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

}  // namespace platform
