/*
 * Wraps the video adapter and its BIOS as a device table: start installs the adapter before the
 * BIOS, and close undoes both in reverse order.
 */
#include "platform/pc/video_device.h"

#include "platform/video/ega_vga.h"
#include "platform/video/video_bios.h"

namespace platform {

namespace {

bool start_video(const PcDescription& pc, std::string&) {
    install_video_adapter(pc.settings.video);
    start_video_bios(pc.start_video_mode);
    return true;
}

void close_video() {
    stop_video_bios();
    remove_video_adapter();
}

}  // namespace

const PcDevice video_device{"video adapter", nullptr, start_video, nullptr, nullptr, close_video};

}  // namespace platform
