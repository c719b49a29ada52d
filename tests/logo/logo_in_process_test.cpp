// The logo program run inside the test on a headless VGA: timer ticks of the
// /T wait, keys during it, the picture on the monitor while it waits, what the
// picture's optional parts write to the adapter, and the mode put back after.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "logo/logo_program.h"
#include "logo/picture_format.h"
#include "logo/title_art.h"
#include "platform/bus/cpu.h"
#include "platform/input/keyboard.h"
#include "platform/machine/machine.h"
#include "platform/video/display.h"
#include "platform/video/ega_vga.h"
#include "platform/video/video_bios.h"
#include "tests/support/scripted_keys.h"
#include "tests/support/virtual_pc.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t timer_vector = 0x08;

// Sits behind the logo's tick handler: counts the ticks it passes on.
platform::cpu::InterruptHandler system_timer = nullptr;
std::atomic<int> ticks_through_logo{0};
void counting_timer() {
    if (platform::cpu::get_vector(timer_vector) != counting_timer) ++ticks_through_logo;
    if (system_timer) system_timer();
}

const uint16_t esc_key = platform::make_key(platform::scan::esc, 27);
const uint16_t ctrl_c_key = platform::make_key(0x2E, 3);
const uint16_t enter_key = platform::make_key(platform::scan::enter, 13);

class LogoRun : public ::testing::Test {
protected:
    // The logo's PC, as its program has it: the timer's ports, and requests
    // taken at the program's own port accesses and waits.
    static void SetUpTestSuite() {
        platform::PcDescription pc = test::headless_pc();
        pc.timer = true;
        pc.interrupt_thread = false;
        test::start_test_pc(std::move(pc));
    }
    static void TearDownTestSuite() { platform::stop_pc(); }
    void SetUp() override {
        platform::keyboard().flush();
        ticks_through_logo = 0;
        system_timer = platform::cpu::get_vector(timer_vector);
        platform::cpu::set_vector(timer_vector, counting_timer);
        scripted_.on_wait = [this] {
            ++key_waits;
            if (on_key_wait) on_key_wait();
        };
        scripted_.on_poll = [this] {
            poll_ticks.push_back(ticks_through_logo.load());
            if (on_poll) on_poll();
        };
        // The machine as the program finds it.
        platform::bios_data_byte(platform::bios_data::video_mode);
    }
    void TearDown() override { platform::cpu::set_vector(timer_vector, system_timer); }
    int run(const std::string& command_line, std::span<const uint8_t> block = logo::title_picture()) {
        return logo::logo_main(command_line, block);
    }
    int most_ticks_seen() const {
        int most = -1;
        for (int t : poll_ticks) most = std::max(most, t);
        return most;
    }

    std::vector<int> poll_ticks;  // the logo's ticks so far, at each key poll that reached the keyboard
    int key_waits = 0;
    std::function<void()> on_poll;
    std::function<void()> on_key_wait;
    // No keys of its own: the cases put theirs in the buffer, on_key_wait too.
    test::ScriptedKeys scripted_{test::ScriptedKeys::Handover::at_waits, test::ScriptedKeys::WhenOut::leave_to_on_wait};
};

TEST_F(LogoRun, TimedWaitLastsItsTicks) {
    struct Case {
        const char* line;
        int ticks;
    };
    for (const Case c : {Case{" /T5", 91}, Case{" /T0005", 91}, Case{" /T1,000", 18200}, Case{" /T1 /KYN", 18}}) {
        poll_ticks.clear();
        ticks_through_logo = 0;
        // A key that matches nothing does not end a timed wait, list or not.
        bool typed = false;
        on_poll = [&] {
            if (!typed) platform::keyboard().push(platform::make_key(0x15, 'y'));
            typed = true;
        };
        EXPECT_EQ(run(c.line), 0) << c.line;
        EXPECT_EQ(most_ticks_seen(), c.ticks) << c.line;
        EXPECT_EQ(key_waits, 0) << c.line;
    }
}

TEST_F(LogoRun, EscEndsTheTimedWaitAndCtrlCEndsItWith255) {
    struct Case {
        uint16_t key;
        int exit_code;
    };
    for (const Case c : {Case{esc_key, 0}, Case{ctrl_c_key, 255}}) {
        poll_ticks.clear();
        ticks_through_logo = 0;
        std::size_t polls_at_key = 0;
        on_poll = [&] {
            if (poll_ticks.size() == 3) {
                platform::keyboard().push(c.key);
                polls_at_key = poll_ticks.size();
            }
        };
        EXPECT_EQ(run(" /T5"), c.exit_code);
        EXPECT_EQ(poll_ticks.size(), polls_at_key) << "no poll after the key";
        EXPECT_LT(most_ticks_seen(), 91);
    }
}

TEST_F(LogoRun, WaitingLogoShowsTheGeneratorsPictureAndTakesTheFirstKey) {
    platform::Picture shown;
    on_key_wait = [&] {
        auto lock = platform::display().lock();
        shown = platform::display().picture();
        platform::keyboard().push(enter_key);
    };
    EXPECT_EQ(run(""), 0);
    EXPECT_EQ(key_waits, 1);
    EXPECT_TRUE(poll_ticks.empty()) << "the short poll before the key wait took a script key";

    const logo::TitleArt art = logo::draw_title_art();
    ASSERT_FALSE(shown.text_mode);
    ASSERT_EQ(shown.width, 640);
    ASSERT_EQ(shown.height, 350);
    ASSERT_EQ(shown.pixels.size(), art.pixels.size());
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < art.pixels.size(); ++i) {
        const uint32_t expected = platform::ega_rgb(platform::ega_default_palette[art.pixels[i]]);
        if (shown.palette[shown.pixels[i] & 15] != expected) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
}

TEST_F(LogoRun, KeysTypedBeforeThePictureAreThrownAway) {
    platform::keyboard().push(platform::make_key(0x15, 'y'));
    on_key_wait = [] { platform::keyboard().push(platform::make_key(0x31, 'n')); };
    EXPECT_EQ(run(" /KYN"), 2);
}

// A picture of colour 1 everywhere, with a palette and optional parts of its own.
Bytes one_colour_picture(uint8_t mode_byte, uint8_t register_set_flag, const Bytes& dac,
                         const logo::VgaRegisterBlock& registers, const std::array<uint8_t, 16>& palette) {
    std::array<Bytes, 4> packed;
    for (std::size_t p = 0; p < 4; ++p) packed[p] = logo::encode_plane(Bytes(28000, p == 0 ? 0xFF : 0x00));
    logo::PictureHeader h;
    h.mode_byte = mode_byte;
    h.plane_size = 28000;
    h.palette = palette;
    h.overscan = 0x2A;
    for (std::size_t p = 0; p < 4; ++p) h.block_sizes[p] = static_cast<uint16_t>(packed[p].size());
    h.register_set_flag = register_set_flag;
    h.plane_count = 4;
    Bytes block = {'G', 'R', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const auto header = logo::serialise_header(h);
    block.insert(block.end(), header.begin(), header.end());
    if (mode_byte & logo::mode_has_vga_data) {
        block.insert(block.end(), dac.begin(), dac.end());
        const auto r = logo::serialise_register_block(registers);
        block.insert(block.end(), r.begin(), r.end());
    }
    for (const Bytes& p : packed) block.insert(block.end(), p.begin(), p.end());
    return block;
}

struct AdapterState {
    std::array<uint8_t, platform::vga::ac_register_count> attribute{};
    std::array<std::array<uint8_t, 3>, 256> dac{};
    std::array<uint8_t, platform::vga::crtc_register_count> crtc{};
    std::array<uint8_t, platform::vga::gc_register_count> graphics{};
    std::array<uint8_t, platform::vga::seq_register_count> sequencer{};
    uint8_t misc = 0;
    uint8_t plane0_byte = 0;
};

AdapterState adapter_state() {
    platform::EgaVga& a = *platform::video_adapter();
    return {a.attribute().regs, a.dac().entries, a.crtc().regs,   a.graphics().regs,
            a.sequencer().regs, a.misc_output(), a.plane(0)[1000]};
}

TEST_F(LogoRun, PictureWithoutVgaDataWritesPaletteRegistersOnly) {
    std::array<uint8_t, 16> palette{};
    for (std::size_t i = 0; i < 16; ++i) palette[i] = static_cast<uint8_t>(0xC0 | (0x3F - i));  // top bits dropped
    const Bytes block = one_colour_picture(0x10, 9, {}, {}, palette);
    const AdapterState before = adapter_state();
    AdapterState during;
    on_key_wait = [&] {
        during = adapter_state();
        platform::keyboard().push(enter_key);
    };
    ASSERT_EQ(run("", block), 0);
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(during.attribute[i], 0x3F - i) << i;
    EXPECT_EQ(during.attribute[platform::vga::ac_overscan], 0x2A);
    EXPECT_EQ(during.dac, before.dac) << "no DAC palette in the picture";
    EXPECT_EQ(during.crtc[0x11], 0x85) << "no register block in the picture: the mode's own";
    EXPECT_EQ(during.plane0_byte, 0xFF);

    // Afterwards the mode the program found, and the caller's palette, are back.
    const AdapterState after = adapter_state();
    EXPECT_EQ(platform::bios_data_byte(platform::bios_data::video_mode), 0x03);
    EXPECT_EQ(after.attribute, before.attribute);
    EXPECT_EQ(after.dac, before.dac);
    EXPECT_EQ(after.misc, before.misc);
}

TEST_F(LogoRun, VgaDataLoadsTheDacAndFlagNineTheRegisterBlock) {
    Bytes dac(768);
    for (std::size_t n = 0; n < 256; ++n) {
        dac[3 * n] = static_cast<uint8_t>(n & 0x3F);
        dac[3 * n + 1] = static_cast<uint8_t>((n * 3) & 0x3F);
        dac[3 * n + 2] = static_cast<uint8_t>(0x3F - (n & 0x3F));
    }
    logo::VgaRegisterBlock regs;
    for (std::size_t i = 0; i < regs.crtc.size(); ++i) regs.crtc[i] = static_cast<uint8_t>(0x40 + i);
    regs.crtc[0x11] = 0xB5;  // write protection on, and the two bits that are cleared
    regs.attribute_mode = 0x41;
    regs.graphics_mode = 0x1F;
    regs.misc_output = 0xA3;
    regs.enable_set_reset = 0x0F;
    regs.data_rotate = 0x1B;
    regs.read_map_select = 0x02;
    regs.clocking_mode = 0x09;
    regs.memory_mode = 0x0E;

    for (const uint8_t flag : {uint8_t{9}, uint8_t{1}}) {
        const Bytes block = one_colour_picture(0x90, flag, dac, regs, platform::ega_default_palette);
        AdapterState during;
        on_key_wait = [&] {
            during = adapter_state();
            platform::keyboard().push(enter_key);
        };
        ASSERT_EQ(run("", block), 0);
        for (std::size_t n = 0; n < 256; ++n)
            for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(during.dac[n][c], dac[3 * n + c]) << n << "/" << c;
        if (flag != 9) {
            EXPECT_EQ(during.crtc[0], 0x5F) << "flag 1 leaves the mode's registers";
            continue;
        }
        for (std::size_t i = 0; i < regs.crtc.size(); ++i)
            EXPECT_EQ(during.crtc[i], i == 0x11 ? 0x85 : regs.crtc[i]) << "CRT controller register " << i;
        EXPECT_EQ(during.attribute[platform::vga::ac_mode_control], 0x41);
        EXPECT_EQ(during.graphics[platform::vga::gc_mode], 0x10);
        EXPECT_EQ(during.graphics[platform::vga::gc_enable_set_reset], 0);
        EXPECT_EQ(during.graphics[platform::vga::gc_data_rotate], 0);
        EXPECT_EQ(during.graphics[platform::vga::gc_read_map_select], 0x02);
        EXPECT_EQ(during.sequencer[platform::vga::seq_clocking_mode], 0x09);
        EXPECT_EQ(during.sequencer[platform::vga::seq_memory_mode], 0x0E);
        EXPECT_EQ(during.sequencer[platform::vga::seq_reset], 0x03);
        EXPECT_EQ(during.misc, 0xA3);
        EXPECT_EQ(during.plane0_byte, 0xFF) << "decoded after the registers were set";
    }
}

TEST_F(LogoRun, RefusalsComeBeforeAnyChangeToTheAdapter) {
    struct Case {
        const char* line;
        uint8_t mode_byte;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"", 0x0F, "Monochrome mode required."},  // a monochrome picture on a colour display
        {" /T0", 0x90, std::string(34, ' ')},
        {" /N", 0x90, std::string(53, ' ')},
    };
    for (const Case& c : cases) {
        const Bytes block = one_colour_picture(c.mode_byte, 1, Bytes(768, 0), {}, platform::ega_default_palette);
        const uint64_t changes = platform::video_adapter()->changes();
        testing::internal::CaptureStderr();
        const int code = run(c.line, block);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 255) << c.message;
        EXPECT_EQ(err, "\r\n" + c.message + "\r\n");
        EXPECT_EQ(platform::video_adapter()->changes(), changes) << c.message;
        EXPECT_EQ(key_waits, 0) << c.message;
    }
}

}  // namespace
