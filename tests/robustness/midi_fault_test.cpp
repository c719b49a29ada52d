// MIDI faults beyond those of tests/midi: an answer split over two data sets,
// an answer of nothing but noise, and the device closed in the middle of an
// answer. The editor never crashes or hangs, says message 16 when the answer
// does not come, and its next transfers work (or, with the device gone, end).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "tests/support/pty_module.h"
#include "tests/robustness/robustness.h"

namespace {

using e2e::Bytes;

// A module at the far end of a pseudo-terminal that answers each timbre
// request with the next of the answers it was given, byte for byte; an answer
// may end by closing the device.
class ScriptedPtyModule {
public:
    struct Answer {
        Bytes bytes;
        bool then_close = false;
    };

    explicit ScriptedPtyModule(std::deque<Answer> answers) : answers_(std::move(answers)) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        path_ = ::ptsname(master_);
        slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);  // no hang-up before the editor opens it
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptedPtyModule() {
        stop_ = true;
        thread_.join();
        close_device();
    }
    ScriptedPtyModule(const ScriptedPtyModule&) = delete;
    ScriptedPtyModule& operator=(const ScriptedPtyModule&) = delete;

    std::string setting() const { return "device:" + path_; }
    // Once the reader has found the device quiet twice since the call, so
    // every byte the editor wrote before it ended has been taken in.
    std::vector<Bytes> messages() {
        const unsigned start = idle_polls_.load();
        for (int i = 0; i < 200 && !reader_done_ && idle_polls_.load() < start + 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard<std::mutex> guard(mutex_);
        return messages_;
    }

private:
    void run() {
        Bytes message;
        // Ends when an answer has closed the device.
        e2e::read_device(master_, stop_, idle_polls_, [&](uint8_t b) {
            if (b == 0xF0) message.clear();
            message.push_back(b);
            if (b != 0xF7 || message[0] != 0xF0) return true;
            {
                std::lock_guard<std::mutex> guard(mutex_);
                messages_.push_back(message);
            }
            if (message.size() > 4 && message[4] == 0x11 && !answers_.empty()) answer();
            message.clear();
            return master_ >= 0;
        });
        reader_done_ = true;
    }
    void answer() {
        const Answer a = answers_.front();
        answers_.pop_front();
        for (std::size_t done = 0; done < a.bytes.size();) {
            const ssize_t w = ::write(master_, a.bytes.data() + done, a.bytes.size() - done);
            if (w <= 0) break;
            done += static_cast<std::size_t>(w);
        }
        if (a.then_close) {
            // Let the bytes cross before the device goes away.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            close_device();
        }
    }
    void close_device() {
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
        master_ = slave_ = -1;
    }

    int master_ = -1, slave_ = -1;
    std::string path_;
    std::deque<Answer> answers_;
    std::atomic<bool> stop_{false};
    std::atomic<unsigned> idle_polls_{0};
    std::atomic<bool> reader_done_{false};
    std::mutex mutex_;
    std::vector<Bytes> messages_;
    std::thread thread_;
};

test::RunResult run(const test::WorkFolder& folder, const std::string& script, const ScriptedPtyModule& module) {
    e2e::prepare(folder);
    return e2e::run(folder, script, {{"QDL55_MIDI", module.setting()}});
}

// The data sets the editor sent, by part.
std::map<int, Bytes> sent_timbres(const std::vector<Bytes>& messages) {
    std::map<int, Bytes> out;
    for (const Bytes& m : messages)
        if (m.size() == 60 && m[4] == 0x12) out[m[6] - 0x0F] = Bytes(m.begin() + 8, m.begin() + 58);
    return out;
}

TEST(MidiFaults, AnswerSplitOverTwoDataSetsLeavesOnlyDataBytesAndTheNextReadWorks) {
    const e2e::Timbre split = e2e::make_timbre("SPLIT ANSWER", 7), whole = e2e::make_timbre("WHOLE ANSWER", 9);
    const Bytes first = e2e::data_set(1, 0, Bytes(split.begin(), split.begin() + 25));
    Bytes answer = first;
    const Bytes second = e2e::data_set(1, 25, Bytes(split.begin() + 25, split.end()));
    answer.insert(answer.end(), second.begin(), second.end());
    ScriptedPtyModule module({{answer}, {e2e::timbre_set(2, whole)}});
    test::WorkFolder folder;
    const test::RunResult r = run(folder,
                                  "alt-m r \"1\" enter snap:split.png alt-m s \"3\" enter\n"
                                  "alt-m r \"2\" enter alt-m s \"4\" enter alt-f q y",
                                  module);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, e2e::closing_line);
    EXPECT_FALSE(robust::shows_message(folder, "split.png", "No answer from the sound module."));
    const auto sent = sent_timbres(module.messages());
    ASSERT_EQ(sent.size(), 2U) << "a data set to parts 3 and 4";
    // What the split answer gave is no good timbre, but it holds no status byte.
    for (uint8_t b : sent.at(3)) EXPECT_LT(b, 0x80);
    EXPECT_EQ(e2e::hex(sent.at(4)), e2e::hex(Bytes(whole.begin(), whole.end())));
}

TEST(MidiFaults, NoiseOnlyOrTheDeviceClosedMidAnswerGiveMessageSixteen) {
    const e2e::Timbre t = e2e::make_timbre("CUT OFF     ", 3);
    const Bytes whole = e2e::timbre_set(2, t);
    ScriptedPtyModule module({
        {{0x90, 0x3C, 0x40, 0x41, 0x10, 0xF7, 0xFE, 0x12, 0x00}},  // part 1: noise, never an F0
        {Bytes(whole.begin(), whole.begin() + 20), true},          // part 2: twelve data bytes, then gone
    });
    test::WorkFolder folder;
    const test::RunResult r = run(folder,
                                  "alt-m r \"1\" enter snap:noise.png space\n"
                                  "alt-m r \"2\" enter snap:closed.png space\n"
                                  "alt-m s \"5\" enter alt-m r \"3\" enter snap:gone.png space\n"
                                  "alt-f q",
                                  module);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, e2e::closing_line);
    for (const char* snap : {"noise.png", "closed.png", "gone.png"})
        EXPECT_TRUE(robust::shows_message(folder, snap, "No answer from the sound module.")) << snap;
}

// A device at the end of its input is the end of MIDI IN: no answer, and the
// editor goes on. A regular file is only read: the request and the timbre
// sent go nowhere, which is said once.
TEST(MidiFaults, ADeviceAtTheEndOfItsInputGivesMessageSixteen) {
    test::WorkFolder folder;
    const std::string notes("\x90\x3C\x40\x80\x3C\x00", 6);
    folder.write("notes.mid", notes);
    const std::string file = (folder / "notes.mid").string();
    const std::pair<std::string, std::string> devices[] = {
        {"/dev/null", ""},
        {file, "QDL55_MIDI=device:" + file +
                   ": a regular file: read as MIDI IN and never written; what the program sends goes nowhere\n"},
    };
    for (const auto& [device, told] : devices) {
        SCOPED_TRACE(device);
        e2e::prepare(folder);
        const test::RunResult r =
            e2e::run_bounded(folder, "alt-m r \"1\" enter snap:end.png space alt-m s \"2\" enter alt-f q",
                             {{"QDL55_MIDI", "device:" + device}});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, e2e::closing_line);
        EXPECT_EQ(r.err, told);
        EXPECT_TRUE(robust::shows_message(folder, "end.png", "No answer from the sound module."));
        EXPECT_EQ(folder.read("notes.mid"), notes);
    }
}

// A device that sends without end, far faster than a cable carries (a flood
// from a loop through a thru port, or a file that is no MIDI port at all):
// the program holds a few kilobytes of it, no more, and says how much it lost.
TEST(MidiFaults, AFloodingDeviceGivesMessageSixteenAndIsToldAtTheEnd) {
    test::WorkFolder folder;
    e2e::prepare(folder);
    const auto env = test::headless_settings(folder, "alt-m r \"1\" enter snap:flood.png space alt-f q", "hercules",
                                             {{"QDL55_MIDI", "device:/dev/zero"}});
    const test::RunResult r =
        test::run_command(e2e::with_kill_timeout(e2e::with_memory_cap({QDL55_BINARY})), env, folder.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, e2e::closing_line);
    EXPECT_TRUE(robust::shows_message(folder, "flood.png", "No answer from the sound module."));
    EXPECT_NE(r.err.find("QDL55_MIDI=device:/dev/zero: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" bytes of MIDI IN lost: more came in than the interface could hold\n"), std::string::npos)
        << r.err;
}

// A module behind a link that hangs up while a Read waits for it, and comes
// back on a new pseudo-terminal that the link then names: the Read ends in
// message 16, the next one reaches the new module, and nothing is said.
TEST(MidiFaults, AModuleThatHangsUpAndComesBackIsReachedAgain) {
    test::WorkFolder folder;
    const std::filesystem::path link = folder / "module-link";
    const auto point = [&](const std::string& target) {
        const std::filesystem::path next = link.string() + ".next";
        std::filesystem::create_symlink(target, next);
        std::filesystem::rename(next, link);
    };
    const auto slave = [](const e2e::PtyModule& m) { return m.setting().substr(std::string("device:").size()); };
    const e2e::Timbre t = e2e::make_timbre("CAME BACK   ", 5);
    auto first = std::make_unique<e2e::PtyModule>();
    e2e::Answer silent;
    silent.kind = e2e::Answer::Kind::silent;
    first->set_part(2, t, silent);
    point(slave(*first));
    e2e::PtyModule second;
    second.set_part(4, t);

    // The first module goes once the request for part 2 reached it.
    std::atomic<bool> editor_done{false};
    bool hung_up = false;
    std::thread far_end([&] {
        const Bytes asked = e2e::request(2);
        while (!editor_done) {
            const auto m = first->messages();
            if (std::find(m.begin(), m.end(), asked) != m.end()) {
                point(slave(second));
                first.reset();
                hung_up = true;
                return;
            }
            // Looked at again soon, without taking a core from the editor on a small machine.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    e2e::prepare(folder);
    const test::RunResult r = e2e::run(folder,
                                       "alt-m r \"2\" enter snap:gone.png space\n"
                                       "alt-m r \"4\" enter snap:back.png alt-m s \"5\" enter alt-f q y",
                                       {{"QDL55_MIDI", "device:" + link.string()}});
    editor_done = true;
    far_end.join();
    ASSERT_TRUE(hung_up) << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, e2e::closing_line);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(robust::shows_message(folder, "gone.png", "No answer from the sound module."));
    EXPECT_FALSE(robust::shows_message(folder, "back.png", "No answer from the sound module."));
    const auto got = second.messages();
    EXPECT_NE(std::find(got.begin(), got.end(), e2e::timbre_set(5, t)), got.end())
        << ::testing::PrintToString(e2e::hex_all(got));
}

}  // namespace
