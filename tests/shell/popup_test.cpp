// Pop-up boxes keep one saved screen: a second box opened over an open one
// would lose the first one's, so the program ends instead.
#include <gtest/gtest.h>

#include "platform/video/graphics.h"
#include "shell/shell.h"
#include "tests/support/editor_fixture.h"

namespace {

using Popup = test::HeadlessScreen;
using PopupDeathTest = Popup;

TEST_F(PopupDeathTest, ABoxOverAnOpenBoxEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            shell::popup_open(100, 100, 300, 150, 4);
            shell::popup_open(120, 110, 320, 160, 5);
        },
        "popup_open: a box is already open");
}

TEST_F(Popup, BoxesOneAfterAnotherGiveEachScreenBack) {
    platform::setfillstyle(platform::fill::solid, 2);
    platform::bar(0, 0, 639, 349);
    for (int box = 0; box < 3; ++box) {
        shell::popup_open(100 + 10 * box, 100, 300, 150, 4 + box);
        EXPECT_NE(platform::getpixel(150, 120), 2u) << "box " << box;
        shell::popup_close(100 + 10 * box, 100);
        EXPECT_EQ(platform::getpixel(150, 120), 2u) << "box " << box;
        EXPECT_EQ(platform::getpixel(305, 155), 2u) << "box " << box << ": its shadow";
    }
}

}  // namespace
