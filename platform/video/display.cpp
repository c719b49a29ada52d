/*
 * Keeps the one shared picture and announces each change by raising a version count, then calling
 * the listener if one is set.
 */
#include "platform/video/display.h"

namespace platform {

namespace {
Display the_display;
}

Display& display() { return the_display; }

void Display::changed() {
    version_.fetch_add(1, std::memory_order_acq_rel);
    if (listener_) listener_();
}

void Display::set_change_listener(std::function<void()> listener) { listener_ = std::move(listener); }

std::vector<uint32_t> Display::rgb_copy(int& width, int& height) {
    std::lock_guard<std::mutex> guard(mutex_);
    width = picture_.width;
    height = picture_.height;
    std::vector<uint32_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    if (!picture_.text_mode && picture_.pixels.size() == rgb.size()) {
        // Stays black if the pixel count does not match the size; masking keeps the index inside
        // the sixteen palette entries.
        for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = picture_.palette[picture_.pixels[i] & 15];
    }
    return rgb;
}

}  // namespace platform
