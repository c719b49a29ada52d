// The message box, run in this process: what is on the screen while it
// beeps and waits, and what the caller finds afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/video/font8x8.h"
#include "platform/video/graphics.h"
#include "platform/input/keyboard.h"
#include "platform/machine/machine.h"
#include "platform/machine/speaker.h"
#include "shell/shell.h"
#include "tests/support/editor_fixture.h"
#include "tests/support/scripted_keys.h"

namespace {

class MessageBox : public test::HeadlessScreen {
protected:
    void SetUp() override {
        HeadlessScreen::SetUp();
        // The box waits for its key: this is the screen it waits on.
        scripted_.on_wait = [this] {
            ++waits_;
            waiting_screen_ = screen();
        };
        platform::set_speaker_output({[this](unsigned hz) {
                                          if (hz != 0) beeps_.push_back({hz, screen()});
                                      },
                                      false});
    }
    void TearDown() override {
        platform::set_speaker_output({});
        HeadlessScreen::TearDown();
    }

    static std::vector<unsigned> screen() {
        std::vector<unsigned> pixels;
        for (int y = 0; y < 350; ++y)
            for (int x = 0; x < 640; ++x) pixels.push_back(platform::getpixel(x, y));
        return pixels;
    }
    static unsigned at(const std::vector<unsigned>& s, int x, int y) {
        return s[static_cast<std::size_t>(y * 640 + x)];
    }

    // The text in white on the red face, every pixel of its cells.
    static ::testing::AssertionResult shows(const std::vector<unsigned>& s, int x, int y, const std::string& text) {
        for (std::size_t i = 0; i < text.size(); ++i)
            for (int row = 0; row < 8; ++row)
                for (int col = 0; col < 8; ++col) {
                    const bool set =
                        platform::cp437_font[static_cast<unsigned char>(text[i])][static_cast<std::size_t>(row)] &
                        (0x80 >> col);
                    const int px = x + 8 * static_cast<int>(i) + col;
                    if (at(s, px, y + row) != (set ? 15u : 4u))
                        return ::testing::AssertionFailure()
                               << "\"" << text << "\" pixel (" << px << "," << y + row << ")";
                }
        return ::testing::AssertionSuccess();
    }
    // Nothing but the face inside the border.
    static ::testing::AssertionResult empty_face(const std::vector<unsigned>& s) {
        for (int y = 101; y < 150; ++y)
            for (int x = 101; x < 500; ++x)
                if (at(s, x, y) != 4) return ::testing::AssertionFailure() << "(" << x << "," << y << ") is drawn on";
        return ::testing::AssertionSuccess();
    }

    struct Beep {
        unsigned hz;
        std::vector<unsigned> screen;
    };
    std::vector<Beep> beeps_;
    std::vector<unsigned> waiting_screen_;
    int waits_ = 0;
    test::ScriptedKeys scripted_;  // one space for each box; a second wait fails
};

TEST_F(MessageBox, BeepsOverTheEmptyBoxThenWaitsOnItsTextAndGivesAllBack) {
    struct Case {
        int code;
        std::vector<std::pair<int, std::string>> lines;  // y and text; x below
        std::vector<int> xs;
    };
    const std::vector<Case> cases = {
        {2, {{120, "You MUST open a library first!"}}, {122}},
        {9, {{120, "Part must be in the range 1-6 "}}, {150}},
        {90, {{120, "Memory allocation error. Not enough space."}, {135, "ABORTING!"}}, {120, 250}},
        {20, {{120, "Library changed by another program."}, {135, "Timbre not saved!"}}, {150, 150}},
        {12, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("message " + std::to_string(c.code));
        beeps_.clear();
        waits_ = 0;
        scripted_.step({platform::make_key(platform::scan::space, ' ')});
        platform::setfillstyle(1, 2);
        platform::bar(0, 0, 639, 349);
        platform::setcolor(3);
        const std::vector<unsigned> before = screen();

        shell::message_box(c.code);

        ASSERT_EQ(beeps_.size(), 1U);
        EXPECT_EQ(beeps_[0].hz, 3000U);
        EXPECT_EQ(at(beeps_[0].screen, 100, 100), 15U) << "the box is up during the beep";
        EXPECT_TRUE(empty_face(beeps_[0].screen)) << "no text yet during the beep";
        ASSERT_EQ(waits_, 1);
        if (c.lines.empty()) {
            EXPECT_TRUE(empty_face(waiting_screen_));
        }
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_TRUE(shows(waiting_screen_, c.xs[i], c.lines[i].first, c.lines[i].second));
        EXPECT_EQ(platform::getcolor(), 3);
        EXPECT_TRUE(screen() == before) << "the screen under the box and its shadow is back";
    }
}

}  // namespace
