// A library file of any bytes: its name table, the chooser's pages and the
// load of the chosen entry. The first byte says how many of the following
// bytes are keys for the chooser; the rest is the file.
#include <cstring>

#include "fuzz/fuzz_machine.h"
#include "library/library.h"
#include "library/library_file.h"
#include "platform/input/keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    fuzz::open_screen();
    const std::size_t key_count = std::min<std::size_t>(data[0] % 16, size - 1);
    std::vector<uint16_t> keys;
    for (std::size_t i = 0; i < key_count; ++i) keys.push_back(fuzz::key_for_byte(data[1 + i]));
    keys.push_back(platform::make_key(platform::scan::enter, 13));
    fuzz::write_file("FUZZ.tmb", data + 1 + key_count, size - 1 - key_count);

    std::strcpy(library::library_name, "FUZZ");
    if (!library::set_library_path()) __builtin_trap();
    {
        platform::DosFile file = platform::dos_open(library::library_path, platform::OpenMode::read);
        if (!file) __builtin_trap();
        library::read_name_table(file);
    }
    for (const auto& entry : library::library_names)
        if (entry[library::name_size] != '\0') __builtin_trap();  // every entry is a string
    fuzz::feed_keys(keys);
    library::load_timbre();
    return 0;
}
