// The card choice, and moving a tone file into and out of the tables.
#include "library/library_file.h"
#include "shell/file_list.h"
#include "platform/dos/dos_file.h"
#include "platform/video/graphics.h"
#include "platform/machine/termination.h"
#include "shell/shell.h"
#include "tones/tones.h"

namespace tones {

namespace {

using shell::colour_mode;
using shell::screen_x;
using shell::screen_y;

void text_at(int x, int y, const char* text) { platform::outtextxy(screen_x(x), screen_y(y), text); }

// Reads chosen_tone_file into the tables; false when it cannot be opened.
bool read_tone_tables() {
    const char* name = chosen_tone_file.data();
    if (!platform::in_current_directory(name)) return false;
    platform::DosFile file = platform::dos_open(name, platform::OpenMode::read);
    if (!file) return false;
    // The header is never looked at; a read error counts as the end of the file.
    std::array<uint8_t, body_bytes> body{};
    long got = 0;
    if (file.seek(names_offset, platform::SeekFrom::start) == names_offset) got = file.read(body.data(), body.size());
    decode_body(std::span<const uint8_t>(body).first(got > 0 ? static_cast<std::size_t>(got) : 0), tone_names,
                tone_types);
    return true;
}

}  // namespace

int choose_tone_card() {
    shell::show_file_list("*.dat");
    if (colour_mode()) platform::setcolor(1);
    text_at(500, 215, "_______________");
    text_at(501, 230, "Tone card nr.?");
    text_at(505, 245, "(0 = internal)");
    if (colour_mode()) platform::setcolor(3);
    text_at(500, 260, "->");
    char card[2];
    shell::line_input(516, 260, card, 1);
    shell::popup_close(screen_x(500), screen_y(16));

    chosen_tone_file = tone_file_name(card[0]);
    if (!read_tone_tables()) {
        platform::report_missing_file(chosen_tone_file.data());
        shell::message_box(shell::message::tone_file_not_found);
        return 1;
    }
    return 0;
}

bool write_tone_tables(const char* command) {
    const char* name = chosen_tone_file.data();
    if (!platform::in_current_directory(name)) return false;
    platform::DosFile file =
        platform::dos_open_locked(name, platform::OpenMode::read_write, platform::LockKind::exclusive);
    if (!file) return false;
    const platform::WholeWrite whole;
    const long length = file.length();
    if (length < 0) return false;
    // A file Add tone file has just made empty held nothing of its own.
    const auto before = length == 0 ? std::nullopt : library::content_for_history(file);
    // A file we just created has no header yet: give it a defined one rather
    // than the hole that writing from offset 7 would leave.
    if (length < names_offset) {
        const long missing = names_offset - length;
        if (file.seek(length, platform::SeekFrom::start) != length ||
            file.write(created_header.data() + length, static_cast<std::size_t>(missing)) != missing)
            return false;
    }
    const std::array<uint8_t, body_bytes> body = encode_body(tone_names, tone_types);
    if (file.seek(names_offset, platform::SeekFrom::start) != names_offset ||
        file.write(body.data(), body.size()) != static_cast<long>(body.size()))
        return false;
    library::record_in_history(name, before, file, command);
    return file.close();
}

}  // namespace tones
