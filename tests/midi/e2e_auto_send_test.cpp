// Auto-send and Send on rqst end to end, against the tests' own module on a
// pseudo-terminal: one single-parameter data set per key while it is on, none
// after Send on rqst.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/pty_module.h"

namespace {

using e2e::Bytes;
using e2e::hex_all;

// The keys typed into one field and the limits the field keeps its byte in.
struct FieldKeys {
    int offset;
    int min, max;
    std::vector<std::string> keys;  // "+", "-", "f1" (help, closed by a space) or "enter"
};

// Types the keys into the model timbre as the editor does; each key is one
// message to the part.
std::string type_keys(const std::vector<FieldKeys>& fields, e2e::Timbre& t, int part, std::vector<Bytes>& sent) {
    std::string script;
    for (const FieldKeys& f : fields)
        for (const std::string& k : f.keys) {
            auto& b = t[static_cast<std::size_t>(f.offset)];
            if (k == "+" && b < f.max) ++b;
            if (k == "-" && b > f.min) --b;
            script += k == "f1" ? "f1 space " : k + " ";
            sent.push_back(e2e::parameter_set(part, f.offset, b));
        }
    return script;
}

TEST(MidiEndToEnd, AutoSendSendsEveryKeyOfEveryFieldUntilSendOnRequest) {
    e2e::Timbre t = e2e::make_timbre("AUTO SEND   ", 1);
    t[25] = 127;  // tone number at its maximum
    t[26] = 127;  // level at its maximum
    t[27] = 15;
    t[28] = 1;  // level aftertouch sensitivity at its minimum
    t[29] = 15;
    t[30] = 1;
    t[31] = 8;
    t[32] = 8;
    e2e::PtyModule module;
    module.set_part(1, t);
    test::WorkFolder folder;
    e2e::prepare(folder);
    // A help section of one page: F1 takes one key to close.
    folder.write("QDL55.HLP", "6>>>>>\nThe level box.\n>>>>>\n");

    std::vector<Bytes> sent = {e2e::request(1)};
    e2e::Timbre model = t;
    std::string script = "alt-m r \"1\" enter\nalt-o a \"2\" enter\nl ";
    script += type_keys(
        {{26, 0, 127, {"+", "f1", "enter"}}, {27, 1, 15, {"-", "-", "+", "enter"}}, {28, 1, 15, {"-", "enter"}}}, model,
        2, sent);
    script += "\ne ";
    script += type_keys({{29, 1, 15, {"+", "enter"}},
                         {30, 1, 15, {"-", "enter"}},
                         {31, 1, 15, {"+", "+", "enter"}},
                         {32, 1, 15, {"-", "enter"}}},
                        model, 2, sent);
    // Name/Tone: the whole timbre right after the name, then the tone number's keys.
    script += "\nn \"newname12345\" enter enter ";
    const std::string name = "NEWNAME12345";
    for (std::size_t k = 0; k < 12; ++k) {
        model[2 * k] = static_cast<uint8_t>(name[k] & 0x0F);
        model[2 * k + 1] = static_cast<uint8_t>(name[k] >> 4);
    }
    sent.push_back(e2e::timbre_set(2, model));
    script += type_keys({{25, 0, 127, {"+", "enter"}}}, model, 2, sent);
    // A transfer to part 5 moves auto-send there too.
    script += "\nalt-m s \"5\" enter\nl ";
    sent.push_back(e2e::timbre_set(5, model));
    script += type_keys({{26, 0, 127, {"enter"}}, {27, 1, 15, {"enter"}}, {28, 1, 15, {"enter"}}}, model, 5, sent);
    // Send on rqst: edits stay in the timbre and nothing goes out, also after
    // a read, which ends with the interface reset and released.
    script += "\nalt-o s\nl - enter enter enter\nalt-m r \"1\" enter\nl - - enter enter enter\nalt-m s \"3\" enter\n";
    sent.push_back(e2e::request(1));
    e2e::Timbre last = t;
    last[26] = 125;
    sent.push_back(e2e::timbre_set(3, last));
    script += "alt-f q y";

    const test::RunResult r = e2e::run(folder, script, {{"QDL55_MIDI", module.setting()}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, e2e::closing_line);
    EXPECT_EQ(hex_all(module.messages()), hex_all(sent)) << script;
}

}  // namespace
