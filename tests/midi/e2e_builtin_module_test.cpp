// The built-in module end to end: read, edit with auto-send, send and read
// back, all seen in the memory file it keeps (QDL55_MODULE_STATE).
#include <gtest/gtest.h>

#include "tests/support/pty_module.h"

namespace {

TEST(MidiEndToEnd, BuiltInModuleKeepsWhatTheEditorSends) {
    std::array<e2e::Timbre, 6> parts;
    std::string state;
    for (int p = 0; p < 6; ++p) {
        parts[static_cast<std::size_t>(p)] =
            e2e::make_timbre("STATE PART " + std::to_string(p + 1), static_cast<uint8_t>(5 * p + 2));
        state.append(parts[static_cast<std::size_t>(p)].begin(), parts[static_cast<std::size_t>(p)].end());
    }
    test::WorkFolder folder;
    e2e::prepare(folder);
    folder.write("module.bin", state);

    const std::string script =
        "alt-m r \"2\" enter\n"  // part 2 into the editor
        "alt-o a \"3\" enter\n"  // every key of the Level box to part 3
        "l + enter enter enter\n"
        "alt-m s \"5\" enter\n"  // the edited timbre to part 5
        "alt-m r \"1\" enter\n"
        "alt-m r \"5\" enter\n"  // and back: then on to part 6
        "alt-m s \"6\" enter\n"
        "alt-f q y";
    const test::RunResult r =
        e2e::run(folder, script, {{"QDL55_MIDI", "module"}, {"QDL55_MODULE_STATE", (folder / "module.bin").string()}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, e2e::closing_line);

    e2e::Timbre edited = parts[1];
    ++edited[26];
    std::array<e2e::Timbre, 6> want = parts;
    for (std::size_t k : {26U, 27U, 28U}) want[2][k] = edited[k];
    want[4] = edited;
    want[5] = edited;
    const std::string got = folder.read("module.bin");
    ASSERT_EQ(got.size(), 300U);
    for (std::size_t p = 0; p < 6; ++p) {
        SCOPED_TRACE("part " + std::to_string(p + 1));
        EXPECT_EQ(
            e2e::hex(e2e::Bytes(got.begin() + static_cast<long>(50 * p), got.begin() + static_cast<long>(50 * p + 50))),
            e2e::hex(e2e::Bytes(want[p].begin(), want[p].end())));
    }
}

}  // namespace
