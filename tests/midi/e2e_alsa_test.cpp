// MIDI destinations that cannot be opened, and QDL55_MIDI=alsa:NAME through a
// sequencer peer of the test's where the machine has a sequencer.
#include <RtMidi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "tests/support/pty_module.h"

namespace {

using e2e::Bytes;

bool have_sequencer() { return ::access("/dev/snd/seq", R_OK | W_OK) == 0; }

// A destination that cannot be opened: one line naming it and the reason,
// before the program starts, and exit code 1.
TEST(MidiEndToEnd, UnopenableDestinationEndsWithOneLineAndExitCodeOne) {
    std::vector<std::pair<std::string, std::string>> cases = {
        {"device:/nonexistent/midi", "MIDI device /nonexistent/midi: No such file or directory"},
    };
    if (!have_sequencer()) {
        for (const std::string setting : {"alsa", "alsa:SC-55"})
            cases.push_back({setting, "QDL55_MIDI=" + setting + ": no ALSA sequencer (/dev/snd/seq: "});
    }
    for (const auto& [setting, reason] : cases) {
        SCOPED_TRACE(setting);
        test::WorkFolder folder;
        e2e::prepare(folder);
        const test::RunResult r = e2e::run(folder, "alt-f q", {{"QDL55_MIDI", setting}});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
    }
}

// The far end on the sequencer: a client of the test's with a port each way,
// answering a request for part 1 with a timbre.
class SequencerPeer {
public:
    explicit SequencerPeer(const e2e::Timbre& timbre) : timbre_(timbre) {
        out_.openVirtualPort("out");  // before a request can come in
        in_.ignoreTypes(false, true, true);
        in_.setCallback(&SequencerPeer::on_message, this);
        in_.openVirtualPort("in");
    }
    std::vector<Bytes> messages() {
        std::lock_guard<std::mutex> guard(mutex_);
        return messages_;
    }

private:
    static void on_message(double, std::vector<unsigned char>* m, void* self) {
        auto& me = *static_cast<SequencerPeer*>(self);
        {
            std::lock_guard<std::mutex> guard(me.mutex_);
            me.messages_.push_back(*m);
        }
        if (*m == e2e::request(1)) {
            const Bytes answer = e2e::timbre_set(1, me.timbre_);
            me.out_.sendMessage(&answer);
        }
    }

    e2e::Timbre timbre_;
    std::mutex mutex_;  // before the ports: their threads call back until they close
    std::vector<Bytes> messages_;
    RtMidiOut out_{RtMidi::LINUX_ALSA, "qdl55-test-peer"};
    RtMidiIn in_{RtMidi::LINUX_ALSA, "qdl55-test-peer"};
};

TEST(MidiEndToEnd, AlsaSequencerCarriesReadAndSend) {
    if (!have_sequencer()) GTEST_SKIP() << "no ALSA sequencer on this machine (/dev/snd/seq is absent)";
    {
        test::WorkFolder folder;
        e2e::prepare(folder);
        const test::RunResult r = e2e::run(folder, "alt-f q", {{"QDL55_MIDI", "alsa:no-such-port-anywhere"}});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("no ALSA MIDI port matching no-such-port-anywhere"), std::string::npos) << r.err;
    }
    const e2e::Timbre timbre = e2e::make_timbre("OVER ALSA   ", 9);
    SequencerPeer peer(timbre);
    test::WorkFolder folder;
    e2e::prepare(folder);
    const test::RunResult r =
        e2e::run(folder, "alt-m r \"1\" enter alt-m s \"2\" enter alt-f q", {{"QDL55_MIDI", "alsa:qdl55-test-peer"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(e2e::hex_all(peer.messages()), e2e::hex_all({e2e::request(1), e2e::timbre_set(2, timbre)}));
}

}  // namespace
