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

#include "platform/video/ega_colours.h"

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

}  // namespace platform
