// In-process runs of the library commands: a fresh folder and screen, the
// library state as at program start, keys from a script, and the messages the
// message box showed, read back from the screen while it waited for its key.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "library/library_file.h"
#include "library/library_state.h"
#include "platform/input/key_script.h"
#include "platform/input/keyboard.h"
#include "platform/video/font8x8.h"
#include "platform/video/graphics.h"
#include "shell/shell.h"
#include "tests/support/editor_fixture.h"
#include "tests/support/harness.h"
#include "timbre/timbre_data.h"

namespace test {

// The text of cells character cells from screen position (x, y): pixels of
// colour ink are the glyph, others the ground; '?' for no glyph of the font.
inline std::string text_on_screen(int x, int y, int cells, unsigned ink) {
    std::string text;
    for (int cell = 0; cell < cells; ++cell) {
        std::array<uint8_t, 8> rows{};
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                if (platform::getpixel(x + 8 * cell + c, y + r) == ink)
                    rows[static_cast<std::size_t>(r)] |= static_cast<uint8_t>(0x80 >> c);
        char found = '?';
        for (int g = 255; g >= 1; --g)  // downwards, so that an empty cell reads as a blank
            if (platform::cp437_font[static_cast<std::size_t>(g)] == rows) found = static_cast<char>(g);
        if (rows == std::array<uint8_t, 8>{}) found = ' ';
        text += found;
    }
    return text;
}

struct ShownMessage {
    int code;
    const char* text;  // its first line
    int x;             // where the first line starts (design position; y is 120)
};

// The code of the catalogue's message whose box is on the screen; 0 for none.
template <std::size_t N>
int message_on_screen(const ShownMessage (&catalogue)[N]) {
    const unsigned ink = shell::colour_mode() ? 15 : 0;
    for (const ShownMessage& m : catalogue) {
        const int cells = static_cast<int>(std::strlen(m.text));
        if (text_on_screen(shell::screen_x(m.x), shell::screen_y(120), cells, ink) == m.text) return m.code;
    }
    return 0;
}

// The catalogue entries the library commands show.
inline constexpr ShownMessage library_messages[] = {
    {1, "FILE NOT FOUND! (Press a key...", 120},
    {2, "You MUST open a library first!", 122},
    {4, "File already exists!", 150},
    {7, "LIBRARY FULL !", 210},
    {17, "Disk write error. Timbre not saved!", 150},
    {18, "Disk error! Sort stopped, see .bak file", 150},
    {20, "Library changed by another program.", 150},
};

class LibraryFixture : public EditorFixture {
protected:
    void SetUp() override {
        EditorFixture::SetUp();  // the library state as at program start
        // Keys only when the code waits, after a look at the screen.
        scripted_.set_handover(ScriptedKeys::Handover::at_waits);
        scripted_.on_wait = [this] {
            note_message();
            if (on_wait) on_wait();
        };
        scripted_.on_poll = nullptr;
        // The value panel looks up the tone of a loaded timbre; card I has its file.
        write_file("tone0.dat", std::string(7 + 2 * 128 * 12, ' '));
    }

    void script(const std::string& text) { scripted_.script(text); }
    bool all_taken() const { return scripted_.all_taken(); }

    std::string read(const std::string& name) const { return file_bytes(name); }

    std::vector<int> messages;  // message codes in the order they were shown
    // Called whenever the code waits for a key, with the screen as it is then.
    std::function<void()> on_wait;

private:
    void note_message() {
        if (const int code = message_on_screen(library_messages)) messages.push_back(code);
    }
};

// A record as the system writes it: the name as typed at the prompt (blanks
// to the 10th byte, zeros after), a block whose bytes tell the records apart.
inline library::LibraryRecord typed_record(const char* name, uint8_t fill) {
    char entry[13] = {};
    std::memset(entry, ' ', 10);
    std::memcpy(entry, name, std::strlen(name));
    timbre::TimbreData block;
    for (std::size_t i = 0; i < block.bytes.size(); ++i) block[i] = static_cast<uint8_t>(fill + i);
    block[timbre::pos::tone_card] = 0;  // internal tones, whose tone file the fixture has
    block[timbre::pos::tone_number] = static_cast<uint8_t>(fill % 128);
    return library::make_record(entry, block);
}

inline std::string bytes_of(const library::LibraryRecord& r) { return {reinterpret_cast<const char*>(&r), sizeof r}; }

inline std::string file_of(const std::vector<library::LibraryRecord>& records) {
    std::string s;
    for (const auto& r : records) s += bytes_of(r);
    return s;
}

}  // namespace test
