// The emulated EGA/VGA at its ports, and the timer: register files, the
// attribute flip-flop, CRT controller protection, the DAC, plane writes, the
// retrace bit, what the monitor shows, and the tick rate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/video/ega_vga.h"
#include "platform/machine/machine.h"
#include "platform/machine/machine_clock.h"
#include "platform/bus/pit_timer.h"

namespace {

using platform::EgaVga;
using platform::VideoAdapter;
namespace port = platform::port::vga;
namespace vga = platform::vga;

// The device tests run on the headless PC's clock; other tests keep theirs.
class VideoDevice : public ::testing::Test {
protected:
    // Changes only the screen kind in a copy of the current settings, and does so before the test
    // body builds an adapter or a timer, so those devices start out under the headless settings.
    void SetUp() override {
        saved_ = platform::machine_settings();
        platform::MachineSettings s = saved_;
        s.screen = platform::ScreenKind::headless;
        platform::set_machine(s);
    }
    void TearDown() override { platform::set_machine(saved_); }

private:
    // Holds the settings as SetUp found them, so that TearDown can put back whatever an earlier
    // test or the program had chosen.
    platform::MachineSettings saved_;
};

const char* name(platform::AttributeLatch l) { return l == platform::AttributeLatch::index ? "index" : "data"; }
const char* name(platform::AttributeEvent e) {
    return e == platform::AttributeEvent::port_write ? "port_write" : "status_read";
}
const char* name(platform::CountByte b) { return b == platform::CountByte::low ? "low" : "high"; }

TEST(AttributeLatch, Transitions) {
    using L = platform::AttributeLatch;
    using E = platform::AttributeEvent;
    struct Case {
        L from;
        E event;
        L to;
    };
    // Two states times two events give four rows, so the table covers the whole transition
    // function. A port write flips the latch, while a status read ends at index from either state.
    const std::vector<Case> cases = {{L::index, E::port_write, L::data},
                                     {L::data, E::port_write, L::index},
                                     {L::index, E::status_read, L::index},
                                     {L::data, E::status_read, L::index}};
    for (const Case& c : cases)
        EXPECT_EQ(platform::next_attribute_latch(c.from, c.event), c.to)
            << "from=" << name(c.from) << " event=" << name(c.event);
}

TEST(TimerCount, ByteOrderFollowsTheAccessMode) {
    using B = platform::CountByte;
    namespace pit = platform::pit;
    // `expected` is the byte the counter is waiting for before the write. `sets` is the byte that
    // this write fills, `next` is the one awaited afterwards, and `loaded` says whether the count
    // is now complete.
    struct Case {
        uint8_t access;
        B expected;
        B sets, next;
        bool loaded;
    };
    // In low-high access the first write leaves the count incomplete and the second completes it,
    // then the order starts again at low. The single-byte modes complete a count on each write and
    // go on expecting the same byte.
    const std::vector<Case> cases = {{pit::access_low_high, B::low, B::low, B::high, false},
                                     {pit::access_low_high, B::high, B::high, B::low, true},
                                     {pit::access_low, B::low, B::low, B::low, true},
                                     {pit::access_high, B::high, B::high, B::high, true}};
    for (const Case& c : cases) {
        const platform::CountWrite w = platform::count_write(c.access, c.expected);
        // std::to_string takes the access value as an integer, so the message shows a number where
        // streaming the uint8_t would print a character.
        const std::string row = "access=" + std::to_string(c.access) + " expected=" + name(c.expected);
        EXPECT_EQ(w.sets, c.sets) << row;
        EXPECT_EQ(w.next, c.next) << row;
        EXPECT_EQ(w.count_loaded, c.loaded) << row;
    }
}

TEST_F(VideoDevice, AttributeFlipFlopIsResetByTheStatusPort) {
    EgaVga a(VideoAdapter::vga);
    a.write(port::attribute, 0x05);  // index
    a.write(port::attribute, 0x2A);  // data for 5
    a.write(port::attribute, 0x06);  // index 6, data still to come...
    a.read(a.input_status_port());   // ...but the read sets it back to expect an index
    // Taken as an index because of the read just before. Without that reset, 0x07 would land in
    // register 6 as data and 0x15 would become the next index.
    a.write(port::attribute, 0x07);
    a.write(port::attribute, 0x15);
    EXPECT_EQ(a.attribute().regs[5], 0x2A);
    EXPECT_EQ(a.attribute().regs[6], 0x00);
    EXPECT_EQ(a.attribute().regs[7], 0x15);
    a.read(a.input_status_port());
    // Selects register 7 with the palette source bit set alongside it, so the read below also
    // shows that this bit is not taken as part of the register number.
    a.write(port::attribute, 0x07 | vga::ac_palette_source);
    EXPECT_EQ(a.read(port::attribute_read), 0x15);
}

TEST_F(VideoDevice, CrtControllerRegisterElevenProtectsZeroToSeven) {
    struct Case {
        bool protect;
        uint8_t index;
        bool written;
    };
    // 0 and 7 are the ends of the protected range and 8 is the first register beyond it. Register
    // 0x11 must stay writable while protection is on, or a program could not lift it again.
    const std::vector<Case> cases = {{false, 0, true}, {false, 7, true},   {true, 0, false},  {true, 7, false},
                                     {true, 8, true},  {true, 0x11, true}, {true, 0x18, true}};
    for (const Case& c : cases) {
        EgaVga a(VideoAdapter::vga);
        // Set directly in the register file, so the starting state does not depend on the port
        // path under test.
        a.crtc().regs[vga::crtc_vertical_retrace_end] = c.protect ? vga::crtc_protect : 0;
        a.write(port::crtc_colour_index, c.index);
        a.write(port::crtc_colour_data, 0x5A);
        EXPECT_EQ(a.crtc().regs[c.index] == 0x5A, c.written) << "protect=" << c.protect << " index=" << int(c.index);
    }
}

TEST_F(VideoDevice, DacIndexesStepAndValuesKeepSixBits) {
    EgaVga a(VideoAdapter::vga);
    a.write(port::dac_write_index, 5);
    // Six bytes fill two entries, as the index steps after each third byte. Only the low six bits
    // are kept: 0x41 becomes 0x01 and 0xFF becomes 0x3F. Starting from 5, the index therefore
    // reads 7 afterwards.
    for (uint8_t v : {0x41, 0x02, 0x03, 0x3F, 0xFF, 0x06}) a.write(port::dac_data, v);
    EXPECT_EQ(a.dac().entries[5], (std::array<uint8_t, 3>{0x01, 0x02, 0x03}));
    EXPECT_EQ(a.dac().entries[6], (std::array<uint8_t, 3>{0x3F, 0x3F, 0x06}));
    EXPECT_EQ(a.read(port::dac_write_index), 7);
    a.write(port::dac_read_index, 6);
    EXPECT_EQ(a.read(port::dac_read_index), 0x03);  // the DAC is in read mode
    std::vector<uint8_t> read;
    // The first three reads return entry 6 and the fourth must be the first component of entry 7,
    // which shows that reading steps the index as well.
    for (int i = 0; i < 4; ++i) read.push_back(a.read(port::dac_data));
    EXPECT_EQ(read, (std::vector<uint8_t>{0x3F, 0x3F, 0x06, a.dac().entries[7][0]}));
}

TEST_F(VideoDevice, AdaptersAnswerTheirOwnPorts) {
    EgaVga ega(VideoAdapter::ega);
    ega.write(port::dac_write_index, 0);
    ega.write(port::dac_data, 0x3F);
    EXPECT_EQ(ega.dac().entries[0][0], 0) << "the EGA has no DAC";
    EXPECT_EQ(ega.read(port::dac_data), 0xFF);
    EXPECT_EQ(ega.read(port::attribute_read), 0xFF) << "the EGA's registers cannot be read";

    EgaVga herc(VideoAdapter::hercules);
    EXPECT_EQ(herc.crtc_index_port(), port::crtc_mono_index);
    EXPECT_EQ(herc.input_status_port(), port::input_status_1_mono);
    // The colour ports are tried first, while register 0x0A is still zero. The 0x11 found at the
    // end can then only have come through the monochrome ports.
    herc.write(port::crtc_colour_index, 0x0A);
    herc.write(port::crtc_colour_data, 0x11);
    EXPECT_EQ(herc.crtc().regs[0x0A], 0) << "a monochrome adapter has no CRT controller at 0x3D4";
    herc.write(port::crtc_mono_index, 0x0A);
    herc.write(port::crtc_mono_data, 0x11);
    EXPECT_EQ(herc.crtc().regs[0x0A], 0x11);
}

TEST_F(VideoDevice, VerticalRetraceBitToggles) {
    EgaVga a(VideoAdapter::vga);
    int rising = 0, set = 0;
    bool previous = false;
    // At 2 us a read, 7143 reads span about 14.3 ms, one frame at roughly 70 Hz.
    const int reads = 3 * 7143;  // three frames of two-microsecond reads
    for (int i = 0; i < reads; ++i) {
        const bool retrace = a.read(a.input_status_port()) & vga::status_vertical_retrace;
        // Counts the start of each retrace, not each read inside it. Sampling may begin at any
        // point of a frame, even within a retrace, so the checks below accept two to four starts
        // over three frames.
        if (retrace && !previous) ++rising;
        if (retrace) ++set;
        previous = retrace;
    }
    EXPECT_GE(rising, 2);
    EXPECT_LE(rising, 4);
    EXPECT_GT(set, 0);
    // 21429 / 20 is 1071 reads, so the bit must be set for less than about a twentieth of the
    // time.
    EXPECT_LT(set, reads / 20);
}

TEST_F(VideoDevice, PlaneWritesFollowMapMaskSetResetAndBitMask) {
    struct Case {
        std::string name;
        uint8_t map_mask, enable_set_reset, set_reset, bit_mask, value;
        std::array<uint8_t, 4> expected;  // plane bytes, each plane held 0xF0 before
    };
    // Map mask 0x05 selects planes 0 and 2. Enable 0x03 makes planes 0 and 1 take their set/reset
    // bits, 1 and 0, as 0xFF and 0x00, while planes 2 and 3 take the value written. Bit mask 0x0F
    // takes the low half of 0x3C and the high half of the latched 0xF0, giving 0xFC.
    const std::vector<Case> cases = {
        {"map mask selects planes", 0x05, 0, 0, 0xFF, 0x3C, {0x3C, 0xF0, 0x3C, 0xF0}},
        {"set/reset replaces the data", 0x0F, 0x03, 0x01, 0xFF, 0x3C, {0xFF, 0x00, 0x3C, 0x3C}},
        {"bit mask keeps the latched bits", 0x0F, 0, 0, 0x0F, 0x3C, {0xFC, 0xFC, 0xFC, 0xFC}},
    };
    for (const Case& c : cases) {
        EgaVga a(VideoAdapter::vga);
        a.graphics().regs[vga::gc_miscellaneous] = 0x05;  // graphics at 0xA0000, 64 KB
        // The planes must be filled before the read that follows, so that each latch holds 0xF0
        // when the write combines it with the new data.
        for (int p = 0; p < 4; ++p) a.plane(p)[0x100] = 0xF0;
        a.memory_read(0xA0100);  // loads the latches
        a.sequencer().regs[vga::seq_map_mask] = c.map_mask;
        a.graphics().regs[vga::gc_enable_set_reset] = c.enable_set_reset;
        a.graphics().regs[vga::gc_set_reset] = c.set_reset;
        a.graphics().regs[vga::gc_bit_mask] = c.bit_mask;
        a.memory_write(0xA0100, c.value);
        // This address is 0x10100 past 0xA0000. If it wrapped at 64 KB it would hit offset 0x100,
        // the very byte checked below, and 0x99 would show up there.
        a.memory_write(0xB0100, 0x99);  // outside the 64 KB window
        for (int p = 0; p < 4; ++p) EXPECT_EQ(a.plane(p)[0x100], c.expected[p]) << c.name << " plane " << p;
    }
}

TEST_F(VideoDevice, MonitorShowsPlanesThroughPalettesUnlessBlanked) {
    EgaVga a(VideoAdapter::vga);
    a.graphics().regs[vga::gc_miscellaneous] = 0x05;
    a.set_geometry({640, 350, 80});
    a.attribute().regs[vga::ac_colour_plane_enable] = 0x0F;
    a.plane(0)[0] = 0x80;  // pixel (0, 0): colour 1 + 8 = 9
    a.plane(3)[0] = 0x80;
    // With 80 bytes to a row, byte 80 starts row 1, and its lowest bit is the eighth pixel from
    // the left.
    a.plane(1)[80] = 0x01;  // pixel (7, 1): colour 2
    // Colour 9 goes through attribute register 9 to DAC entry 7, so the palette check below
    // exercises both lookups.
    a.attribute().regs[9] = 0x07;
    a.dac().entries[7] = {0x3F, 0x20, 0x01};
    a.attribute().index = vga::ac_palette_source;

    platform::Picture p;
    a.render(p);
    ASSERT_FALSE(p.text_mode);
    EXPECT_EQ(p.pixels[0], 9);
    EXPECT_EQ(p.pixels[640 + 7], 2);
    EXPECT_EQ(p.pixels[1], 0);
    // The expected bytes are v * 4 + v / 16 for each component: 0x3F gives 0xFF, 0x20 gives 0x82
    // and 0x01 gives 0x04.
    EXPECT_EQ(p.palette[9], 0xFF8204u) << "six-bit DAC values widened to eight";

    a.attribute().regs[vga::ac_colour_plane_enable] = 0x07;
    a.render(p);
    EXPECT_EQ(p.pixels[0], 1) << "plane 3 disabled";

    a.attribute().index = 0;  // palette source clear: the display is blanked
    a.render(p);
    EXPECT_EQ(p.palette[9], 0u);
    // The palette source is turned on again first, so that the second blank result comes from the
    // screen-off bit alone.
    a.attribute().index = vga::ac_palette_source;
    a.sequencer().regs[vga::seq_clocking_mode] |= vga::clocking_screen_off;
    a.render(p);
    EXPECT_EQ(p.palette[9], 0u);

    EgaVga ega(VideoAdapter::ega);
    ega.attribute().regs[9] = 0x3A;
    EXPECT_EQ(ega.colour_of(9), platform::ega_rgb(0x3A)) << "the EGA shows its six-bit colours directly";
}

TEST_F(VideoDevice, TimerTicksAtItsCount) {
    struct Case {
        uint8_t low, high;
        uint64_t after_us;
        uint64_t ticks;
    };
    // 65536 counts of 1.193182 MHz: 54925 us a tick, 18.2 a second.
    const std::vector<Case> cases = {
        {0x00, 0x00, 54924, 0}, {0x00, 0x00, 54926, 1}, {0x00, 0x00, 91 * 54926, 91}, {0xA9, 0x04, 1000000, 1000}};
    // A count of zero stands for 65536, so the first tick falls between 54924 and 54926 us. The
    // bytes 0xA9 and 0x04 make 0x04A9, or 1193, which gives about 1000.15 ticks a second and hence
    // 1000 whole ticks in one second.
    for (const Case& c : cases) {
        platform::PitTimer pit;
        // 0x36 selects channel 0, low byte then high byte, and mode 3, so the two writes after it
        // must come in that order.
        pit.write(platform::port::pit::command, 0x36);
        pit.write(platform::port::pit::channel0, c.low);
        pit.write(platform::port::pit::channel0, c.high);
        const uint64_t start = platform::clock_now_us();
        EXPECT_EQ(pit.mode(), 3);
        EXPECT_EQ(pit.take_ticks(start + c.after_us), c.ticks) << c.after_us;
        // Asks again for the same moment: the first call has already consumed the ticks that were
        // due, so none may be reported twice.
        EXPECT_EQ(pit.take_ticks(start + c.after_us), 0u) << "ticks are taken once";
    }
}

}  // namespace
