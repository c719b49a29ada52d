// Runs pieces of the editor in this process on a fresh screen, with keys fed
// one at a time from a key script, as the headless PC feeds them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/input/key_script.h"
#include "platform/machine/machine.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/scripted_keys.h"

namespace test {

class EditorFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts a headless PC on this adapter with the graphics screen open;
    // start_screen also draws the main screen.
    void open_screen(platform::VideoAdapter adapter);
    void start_screen(platform::VideoAdapter adapter);
    // Queues the keys of a key script; they are handed over as the code asks.
    void keys(const std::string& script);
    bool all_keys_taken() const { return scripted_.all_taken(); }
    void write_file(const std::string& name, const std::string& bytes);

    int beeps_at(unsigned hz) const;
    // Called at every beep, with the screen as it is then.
    std::function<void(unsigned hz)> on_beep;
    // Called each time the code asks for a key, before the next one is handed over.
    std::function<void()> on_key_wait;

    // The keys: a step at every wait or poll that finds the buffer empty.
    ScriptedKeys scripted_{ScriptedKeys::Handover::at_polls_too};

private:
    std::optional<ScratchDirectory> scratch_;  // current while the test runs
    std::vector<unsigned> beeps_;
};

// The user-interface services' screen alone: a headless VGA PC with the
// graphics started and nothing drawn.
class HeadlessScreen : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        open_screen(platform::VideoAdapter::vga);
    }
};

}  // namespace test
