// Runs pieces of the editor in this process on a fresh screen, with keys fed
// one at a time from a key script, as the headless PC feeds them.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>

#include "platform/input/key_script.h"
#include "platform/machine/machine.h"

namespace test {

class EditorFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the screen on this adapter and draws the main screen.
    void start_screen(platform::VideoAdapter adapter);
    // Queues the keys of a key script; they are handed over as the code asks.
    void keys(const std::string& script);
    bool all_keys_taken() const { return steps_.empty(); }
    void write_file(const std::string& name, const std::string& bytes);

    int beeps_at(unsigned hz) const;
    // Called at every beep, with the screen as it is then.
    std::function<void(unsigned hz)> on_beep;
    // Called each time the code asks for a key, before the next one is handed over.
    std::function<void()> on_key_wait;

private:
    std::filesystem::path folder_;
    std::filesystem::path previous_;
    std::deque<std::vector<uint16_t>> steps_;   // the keys of each step
    std::vector<unsigned> beeps_;
};

}  // namespace test
