// What the robustness tests share: a full disk (the process's file-size
// limit), the message boxes the editor showed, and whole-process runs.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/library/library_fixture.h"
#include "tests/support/screen_probe.h"
#include "tests/support/editor_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/harness.h"

namespace robust {

inline constexpr test::ShownMessage messages_seen[] = {
    {1, "FILE NOT FOUND! (Press a key...", 120},
    {11, "Unable to create file. Disk problem", 150},
    {16, "No answer from the sound module.", 150},
    {17, "Disk write error. Timbre not saved!", 150},
};

// The in-process editor, with every message box it shows noted.
class Fixture : public test::EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();
        on_key_wait = [this] {
            if (const int code = test::message_on_screen(messages_seen)) messages.push_back(code);
        };
    }
    std::vector<int> messages;
};

using probe::shows_message;

// The editor headless on Hercules in folder, its files limited to limit bytes.
inline test::RunResult run_on_full_disk(const test::WorkFolder& folder, const std::string& script, long limit,
                                        std::map<std::string, std::string> env = {}) {
    return test::run_command({"/usr/bin/prlimit", "--fsize=" + std::to_string(limit), QDL55_BINARY},
                             test::headless_settings(folder, script, "hercules", std::move(env)), folder.path());
}

}  // namespace robust
