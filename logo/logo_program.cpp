#include "logo/logo_program.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>

#include "logo/adapter.h"
#include "logo/dos.h"
#include "logo/options.h"
#include "logo/picture_format.h"
#include "platform/bus/cpu.h"
#include "platform/video/ega_vga.h"
#include "platform/bus/io_bus.h"
#include "platform/bus/pic8259.h"
#include "platform/bus/pit_timer.h"
#include "platform/machine/exit.h"
#include "platform/video/video_bios.h"

namespace logo {

namespace {

namespace port = platform::port::vga;
namespace vga = platform::vga;
namespace fn = platform::video_bios_function;
using platform::CpuRegisters;
using platform::high_byte;
using platform::inb;
using platform::low_byte;
using platform::make_word;
using platform::outb;

constexpr uint16_t display_segment = 0xA000;
constexpr uint16_t second_display_segment = 0xB000;
constexpr uint8_t timer_vector = 0x08;
constexpr uint8_t ctrl_break_vector = 0x23;
constexpr uint8_t pit_mode3_channel0 = 0x36;  // channel 0, low then high byte, mode 3
constexpr uint16_t mono_crtc_port = 0x3B4;
constexpr uint16_t status_port_low_bits = 0x0A;
constexpr uint8_t esc = 0x1B, ctrl_c = 0x03;
constexpr uint8_t exit_error = 255;
constexpr std::size_t overscan_slot = 16;
constexpr std::size_t dac_entries_per_retrace = 8;

constexpr std::string_view message_ega_required = "EGA required.";
constexpr std::string_view message_colour_required = "Color mode required.";
constexpr std::string_view message_mono_required = "Monochrome mode required.";
constexpr std::string_view message_vga_required = "VGA required.";
constexpr std::size_t bad_time_blanks = 34;
constexpr std::size_t refused_blanks = 53;

// The program's state; the timer and Ctrl-Break handlers reach it here.
struct LogoState {
    std::array<uint16_t, 4> destination_segments{display_segment, display_segment, display_segment, display_segment};
    uint16_t wait_limit = 1;
    platform::cpu::InterruptHandler previous_timer = nullptr;
    bool timer_installed = false;
    uint8_t exit_code = 0;
    bool vga_present = false;
    uint16_t colour_count = 0xFFFF;
    uint8_t saved_mode = 0;
    uint8_t saved_attribute = 0;
    uint16_t saved_cursor_shape = 0;
    uint16_t crtc_port = 0;
    uint16_t status_port = 0;
    uint8_t rows = 0;
    Options options;
    PictureHeader header;
    std::optional<VgaRegisterBlock> registers;
    std::array<uint8_t, 17> saved_palette{};
    std::array<uint8_t, 768> saved_dac{};
};

LogoState state;
std::atomic<uint16_t> tick_counter{0};

void int10(CpuRegisters& r, std::span<uint8_t> buffer = {}) { platform::video_bios(r, buffer); }

void set_default_palette_loading(bool on) {
    CpuRegisters r;
    r.ax = make_word(fn::alternate_select, on ? 0 : 1);
    r.bx = fn::select_default_palette_loading;
    int10(r);
}

void set_video_refresh(bool on) {
    CpuRegisters r;
    r.ax = make_word(fn::alternate_select, on ? 0 : 1);
    r.bx = fn::select_video_refresh;
    int10(r);
}

void set_mode(uint8_t mode) {
    CpuRegisters r;
    r.ax = make_word(fn::set_mode, mode);
    int10(r);
}

std::optional<std::array<uint8_t, platform::state_information_size>> vga_state_information() {
    std::array<uint8_t, platform::state_information_size> info{};
    CpuRegisters r;
    r.ax = make_word(fn::state_information, 0);
    int10(r, info);
    if (low_byte(r.ax) != fn::state_information) return std::nullopt;
    return info;
}

void screen_off() {
    write_sequencer(vga::seq_clocking_mode, read_sequencer(vga::seq_clocking_mode) | vga::clocking_screen_off);
}

int fail(std::string_view text) {
    std::string out = "\r\n";
    out += text;
    out += "\r\n";
    dos::write_error(out);
    return exit_error;
}

void tick_handler() {
    tick_counter.fetch_add(1);
    if (state.previous_timer) state.previous_timer();
}

// Puts the caller's palette registers and DAC entries back (VGA only).
void restore_vga_palette() {
    const uint16_t status = state.status_port;
    set_video_refresh(false);
    for (uint8_t i = 0; i < vga::ac_palette_count; ++i) write_attribute(status, i, state.saved_palette[i] & 0x3F);
    write_attribute(status, vga::ac_overscan, state.saved_palette[overscan_slot]);
    blank_display(status);
    outb(port::dac_write_index, 0);
    std::size_t at = 0;
    for (std::size_t group = 0; group < vga::dac_entries / dac_entries_per_retrace; ++group) {
        wait_vertical_retrace(status);
        for (std::size_t i = 0; i < dac_entries_per_retrace * 3; ++i) outb(port::dac_data, state.saved_dac[at++]);
    }
    set_video_refresh(true);
    blank_display(status);
}

int end_sequence() {
    const uint16_t status = state.status_port;
    wait_retrace_start(status);
    blank_display(status);
    write_sequencer(vga::seq_map_mask, 0x0F);
    clear_segment(display_segment);

    set_default_palette_loading(false);
    if (state.vga_present) {
        std::array<uint8_t, 768> zeros{};
        CpuRegisters r;
        r.ax = make_word(fn::palette, fn::palette_set_dac_block);
        r.bx = 0;
        r.cx = 256;
        int10(r, zeros);
    }

    wait_retrace_start(status);
    blank_display(status);
    set_mode(state.saved_mode);

    wait_retrace_start(status);
    blank_display(status);
    if (state.vga_present) restore_vga_palette();

    set_default_palette_loading(true);
    CpuRegisters r;
    r.ax = make_word(fn::character_generator, fn::font_information);
    r.bx = 0;
    int10(r);
    const uint8_t last_row = low_byte(r.dx);
    r.ax = make_word(fn::get_mode, 0);
    int10(r);
    const uint8_t columns = high_byte(r.ax);
    r.ax = make_word(fn::set_cursor_shape, 0);
    r.cx = state.saved_cursor_shape;
    int10(r);
    r.ax = make_word(fn::scroll_up, 0);
    r.bx = make_word(state.saved_attribute, 0);
    r.cx = 0;
    r.dx = make_word(last_row, static_cast<uint8_t>(columns - 1));
    int10(r);
    display_on(status);

    if (state.timer_installed) {
        platform::cpu::set_vector(timer_vector, state.previous_timer);
        state.timer_installed = false;
    }
    return state.exit_code;
}

// Vector 0x23 during the key wait.
void ctrl_break_handler() {
    state.exit_code = exit_error;
    platform::exit_process(end_sequence());
}

void set_timer_standard_rate() {
    platform::cpu::disable_interrupts();
    outb(platform::port::pit::command, pit_mode3_channel0);
    outb(platform::port::pit::channel0, 0x00);
    outb(platform::port::pit::channel0, 0x00);
    platform::cpu::enable_interrupts();
}

// An active EGA or VGA, or the message that says what is missing; keeps what
// end_sequence puts back (mode, text attribute, cursor shape). The exit code
// of the message, or nothing when the adapter will do.
std::optional<int> check_adapter() {
    CpuRegisters r;
    r.ax = make_word(fn::character_generator, fn::font_information);
    r.bx = 0;
    r.dx = 0;
    int10(r);
    if (low_byte(r.dx) == 0) return fail(message_ega_required);
    state.rows = low_byte(r.dx);

    state.crtc_port = platform::bios_data_word(platform::bios_data::crtc_port);
    state.status_port = static_cast<uint16_t>((state.crtc_port & 0xFFF0) | status_port_low_bits);
    const uint8_t info = platform::bios_data_byte(platform::bios_data::ega_info);
    if (info == 0 || (info & platform::ega_info::not_active)) return fail(message_ega_required);

    state.vga_present = vga_state_information().has_value();

    r = CpuRegisters{};
    r.ax = make_word(fn::get_mode, 0);
    int10(r);
    state.saved_mode = low_byte(r.ax) & 0x7F;
    const uint8_t page = high_byte(r.bx);
    r.ax = make_word(fn::read_character, 0);
    r.bx = make_word(page, 0);
    int10(r);
    state.saved_attribute = high_byte(r.ax);
    r.ax = make_word(fn::get_cursor, 0);
    r.bx = make_word(page, 0);
    int10(r);
    state.saved_cursor_shape = r.cx;
    return std::nullopt;
}

// Before the picture is decoded: a display that suits its mode (colour or
// monochrome, a VGA where it needs one), then the mode set and the picture's
// registers loaded behind a blank screen. The exit code of the message that
// says what does not suit, or nothing.
std::optional<int> prepare_display() {
    const uint8_t mode = state.header.mode();
    const bool mono_display = state.crtc_port == mono_crtc_port;
    if (mono_display && mode != mode_mono_graphics) return fail(message_colour_required);
    if (!mono_display && mode == mode_mono_graphics) return fail(message_mono_required);
    if (!state.vga_present &&
        (mode > mode_ega_graphics || (state.registers && (state.registers->graphics_mode & gc_mode_256_colour))))
        return fail(message_vga_required);

    const uint16_t status = state.status_port;
    wait_retrace_start(status);
    blank_display(status);
    write_sequencer(vga::seq_map_mask, 0x0F);
    clear_segment(display_segment);
    clear_segment(second_display_segment);
    if (state.vga_present) screen_off();

    set_default_palette_loading(false);
    set_mode(mode);

    if (state.vga_present) {
        screen_off();
        if (const auto info = vga_state_information())
            state.colour_count = static_cast<uint16_t>((*info)[platform::state_colour_count] |
                                                       ((*info)[platform::state_colour_count + 1] << 8));
    }
    blank_display(status);
    set_default_palette_loading(true);
    if (state.header.register_set_flag == register_set_flag_write && state.registers)
        load_vga_registers(*state.registers, state.crtc_port, status);
    return std::nullopt;
}

void save_vga_palette() {
    const uint16_t status = state.status_port;
    for (uint8_t i = 0; i < vga::ac_palette_count; ++i) {
        inb(status);
        outb(port::attribute, i);
        state.saved_palette[i] = inb(port::attribute_read);
    }
    inb(status);
    outb(port::attribute, vga::ac_overscan);
    state.saved_palette[overscan_slot] = inb(port::attribute_read);

    outb(port::dac_read_index, 0);
    std::size_t at = 0;
    for (std::size_t group = 0; group < vga::dac_entries / dac_entries_per_retrace; ++group) {
        wait_vertical_retrace(status);
        for (std::size_t i = 0; i < dac_entries_per_retrace * 3; ++i)
            state.saved_dac[at++] = inb(port::dac_data) & 0x3F;
    }
}

void show(const PictureBlock& picture) {
    const uint16_t status = state.status_port;
    wait_retrace_start(status);
    blank_display(status);
    if (state.vga_present) save_vga_palette();
    wait_retrace_start(status);
    blank_display(status);
    load_attribute_palette(state.header, status);
    if (state.header.has_vga_data() && state.vga_present) load_dac_palette(picture.dac_palette, status);
    set_video_refresh(true);
    blank_display(status);
    write_sequencer(vga::seq_map_mask, 0x0F);
    display_on(status);

    state.previous_timer = platform::cpu::get_vector(timer_vector);
    platform::cpu::set_vector(timer_vector, tick_handler);
    state.timer_installed = true;
}

void key_wait() {
    const auto entries = state.options.key_list_at
                             ? std::optional(key_list(state.options.line, *state.options.key_list_at))
                             : std::nullopt;
    for (;;) {
        const uint8_t c = dos::flush_and_read();
        if (!entries) {
            state.exit_code = 0;
            return;
        }
        ConsoleKey key{c, 0};
        if (c == 0) key.second_code = dos::read_char();
        if (const auto code = match_key(*entries, key)) {
            state.exit_code = *code;
            return;
        }
    }
}

void wait() {
    tick_counter = 0;
    do {
        if (const auto c = dos::direct_input()) {
            if (*c == esc) break;
            if (*c == ctrl_c) {
                state.exit_code = exit_error;
                break;
            }
        }
        state.exit_code = 0;
    } while (tick_counter.load() < state.wait_limit);

    if (state.wait_limit == 1) {
        platform::cpu::set_vector(ctrl_break_vector, ctrl_break_handler);
        key_wait();
    }
}

}  // namespace

int logo_main(std::string_view command_line, std::span<const uint8_t> picture_block) {
    state = LogoState{};
    tick_counter = 0;
    dos::start();

    const auto picture = split_picture_block(picture_block);
    if (!picture) {
        // The block is built into the program: one too short to hold its header is a broken build.
        dos::write_error("qdl55lgo: the picture block is damaged\r\n");
        std::abort();
    }

    state.options = parse_options(command_line);
    if (state.options.error == OptionError::refused) return fail(std::string(refused_blanks, ' '));
    if (state.options.error == OptionError::bad_time) return fail(std::string(bad_time_blanks, ' '));
    state.wait_limit = state.options.wait_limit;
    if (state.wait_limit != 1) set_timer_standard_rate();

    if (const auto failed = check_adapter()) return *failed;

    state.header = picture->header;
    if (state.header.has_vga_data())
        state.registers = parse_register_block(picture->register_bytes.first<register_block_size>());

    if (const auto failed = prepare_display()) return *failed;
    DisplayPlanes planes;
    decode_picture(state.header, picture->planes, state.vga_present && state.colour_count <= 2, planes);

    show(*picture);
    wait();
    return end_sequence();
}

}  // namespace logo
