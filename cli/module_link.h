// The sound module through the editor's MIDI interface and backends, without
// a screen: the machine settings, the emulated MPU-401 and its driver.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "timbre/timbre_data.h"

namespace cli {

class ModuleLink {
public:
    // Reads the QDL55_* settings, connects the interface's cable and installs
    // the driver; SettingError or Failure when that cannot be done.
    ModuleLink();
    ~ModuleLink();
    ModuleLink(const ModuleLink&) = delete;
    ModuleLink& operator=(const ModuleLink&) = delete;

    // Failure when the module stays silent.
    timbre::TimbreData read(int part);
    // Nothing when the module stays silent.
    std::optional<timbre::TimbreData> try_read(int part);
    void send(int part, const timbre::TimbreData& data);
    // Any MIDI bytes, as they stand.
    void send_bytes(std::span<const uint8_t> bytes);
    // Waits until what was sent has crossed the cable, then for pause more.
    void wait_after_sending(std::chrono::milliseconds pause);
};

}  // namespace cli
