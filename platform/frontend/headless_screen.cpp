#include "platform/frontend/headless_screen.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/input/key_script.h"
#include "platform/input/keyboard.h"
#include "platform/machine/exit.h"
#include "platform/machine/shown.h"
#include "platform/png/snapshot.h"
#include "platform/machine/speaker.h"

namespace platform {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

KeyScript script;
std::size_t next_step = 0;

// Hands the script over as the program asks: snaps run when reached, then one
// key (or one burst) goes into the buffer.
void feed(bool wait) {
    while (next_step < script.steps.size()) {
        const ScriptStep& step = script.steps[next_step++];
        switch (step.kind) {
        case ScriptStep::Kind::snap: {
            std::string error;
            if (!write_snapshot(script.path(step), error))
                std::fprintf(stderr, "snap failed: %s\n", shown(error).c_str());
            continue;
        }
        case ScriptStep::Kind::ctrl_break: keyboard().press_break(); return;
        case ScriptStep::Kind::key:
        case ScriptStep::Kind::burst:
            for (uint16_t key : script.keys(step)) keyboard().push(key);
            return;
        }
    }
    if (wait) {
        std::fputs("key script ended\n", stderr);
        exit_process(124);
    }
}

}  // namespace

bool headless_start(const std::string& script_path, std::string& error) {
    // A stream would open a directory and read it as empty; stdio reports the failed read.
    std::unique_ptr<std::FILE, FileCloser> in(std::fopen(script_path.c_str(), "rb"));
    std::string text;
    if (in) {
        char chunk[4096];
        std::size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, in.get())) > 0) text.append(chunk, got);
    }
    if (!in || std::ferror(in.get())) {
        error = "key script " + shown(script_path) + ": cannot be read";
        return false;
    }
    ScriptError script_error;
    auto parsed = parse_key_script(text, script_error);
    if (!parsed) {
        error = "key script " + shown(script_path) + ", line " + std::to_string(script_error.line) + ": " +
                script_error.message;
        return false;
    }
    script = std::move(*parsed);
    next_step = 0;
    keyboard().set_feeder(feed);
    set_speaker_output(SpeakerOutput{nullptr, false});
    return true;
}

}  // namespace platform
