// Keys for code under test that reads the keyboard of this process, given in
// steps: when the code finds the BIOS buffer empty, the next step's keys are
// put into it. A wait with no step left fails the test instead of hanging it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/input/key_script.h"
#include "platform/input/keyboard.h"

namespace test {

class ScriptedKeys {
public:
    // Whether a look for a key without waiting (a poll) also takes the next
    // step, as the headless PC's key script does, or only a wait does.
    enum class Handover { at_waits, at_polls_too };
    // What a wait with no step left does: fail, or leave the buffer to
    // on_wait (which may put a key there itself).
    enum class WhenOut { fail, leave_to_on_wait };

    explicit ScriptedKeys(Handover handover = Handover::at_waits, WhenOut when_out = WhenOut::fail)
        : handover_(handover), when_out_(when_out) {
        platform::keyboard().set_feeder([this](bool wait) { ask(wait); });
    }
    ~ScriptedKeys() { platform::keyboard().set_feeder(nullptr); }
    ScriptedKeys(const ScriptedKeys&) = delete;
    ScriptedKeys& operator=(const ScriptedKeys&) = delete;

    void set_handover(Handover handover) { handover_ = handover; }
    void clear() { steps_.clear(); }

    // One step for each step of a key script.
    void script(const std::string& text) {
        platform::ScriptError error;
        auto parsed = platform::parse_key_script(text, error);
        if (!parsed) throw std::runtime_error("bad test keys: " + error.message);
        for (const platform::ScriptStep& s : parsed->steps) {
            const auto keys = parsed->keys(s);
            steps_.emplace_back(keys.begin(), keys.end());
        }
    }
    // One step of these keys; the BIOS buffer takes 15 of them at most.
    void step(std::vector<uint16_t> keys) { steps_.push_back(std::move(keys)); }
    // One step for each key.
    void one_by_one(const std::vector<uint16_t>& keys) {
        for (uint16_t k : keys) steps_.push_back({k});
    }

    bool all_taken() const { return steps_.empty(); }
    std::size_t steps_left() const { return steps_.size(); }
    std::size_t steps_taken() const { return taken_; }

    // Called each time the code waits for a key, before a step is handed over,
    // with the screen as it is then.
    std::function<void()> on_wait;
    // Called each time the code looks for a key without waiting.
    std::function<void()> on_poll;

private:
    void ask(bool wait) {
        if (wait && on_wait) on_wait();
        if (!wait && on_poll) on_poll();
        if (!wait && handover_ == Handover::at_waits) return;
        if (steps_.empty()) {
            if (wait && when_out_ == WhenOut::fail)
                throw std::runtime_error("the code waited for a key the test did not give");
            return;
        }
        const std::vector<uint16_t> keys = std::move(steps_.front());
        steps_.pop_front();
        ++taken_;
        for (uint16_t k : keys) platform::keyboard().push(k);  // beyond 15 lost, as on the PC
    }

    Handover handover_;
    WhenOut when_out_;
    std::deque<std::vector<uint16_t>> steps_;
    std::size_t taken_ = 0;
};

}  // namespace test
