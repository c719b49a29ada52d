#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/harness.h"
#include "tests/tones/tone_fixture.h"

namespace {

using test::name_at;
using test::type_at;

// The three Tones commands through the real program's menu, in both screen modes.
TEST(TonesMenu, CommandsWorkThroughTheMenuBarInBothModes) {
    for (const std::string video : {"vga", "hercules"}) {
        SCOPED_TRACE(video);
        test::WorkFolder folder;
        if (video == "vga") folder.add_logo();
        const std::string internal = test::distinct_tone_file('I');
        folder.write("tone0.dat", internal);
        const std::string script =
            "alt-t a 9 enter \"0\" enter\n"  // nothing loaded yet: empty texts
            "alt-t t 0 enter pgdn esc\n"
            "alt-t e 0 enter \"2\" enter \"two\" enter \"kind\" enter \"0\" enter\n"
            "alt-t a 4 enter \"0\" enter\n"
            "alt-f q\n";
        test::RunOptions options;
        options.video = video;
        const test::RunResult r = test::run_headless(folder, script, options);
        EXPECT_EQ(r.exit_code, 0) << r.err;

        EXPECT_EQ(folder.read("tone9.dat"), std::string(3079, '\0'));
        std::string edited = internal;
        edited.replace(name_at(2), 12, std::string("TWO       ") + '\0' + '\0');
        edited.replace(type_at(2), 12, std::string("KIND      ") + '\0' + '\0');
        EXPECT_EQ(folder.read("tone0.dat"), edited);
        EXPECT_EQ(folder.read("tone4.dat"), std::string(7, '\0') + edited.substr(7));
    }
}

// The work folder's tone file for the internal tones, as the build makes it.
TEST(NeutralToneFile, HasPlaceholderNamesInTheLayout) {
    std::ifstream in(QDL55_TONE0_DAT, std::ios::binary);
    ASSERT_TRUE(in) << QDL55_TONE0_DAT;
    std::ostringstream s;
    s << in.rdbuf();
    const std::string file = s.str();
    ASSERT_EQ(file.size(), 3079u);
    EXPECT_EQ(file.substr(0, 7), std::string(7, '\0'));
    const auto typed = [](std::string text) {
        text.resize(10, ' ');
        return text + '\0' + '\0';
    };
    for (int n = 1; n <= 128; ++n) {
        EXPECT_EQ(file.substr(name_at(n), 12), typed("TONE " + std::to_string(n))) << "tone " << n;
        EXPECT_EQ(file.substr(type_at(n), 12), typed("INTERNAL")) << "tone " << n;
    }
}

}  // namespace
