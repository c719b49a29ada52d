// A help file of any bytes shown for any context: the viewer must always
// come to an end (the key feeder aborts when it is asked for keys forever).
// Byte 0 is the context's first character; the rest is QDL55.HLP.
#include "fuzz/fuzz_machine.h"
#include "shell/shell.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    fuzz::open_screen();
    fuzz::write_file("QDL55.HLP", data + 1, size - 1);
    shell::help_context[0] = static_cast<char>(data[0]);
    fuzz::feed_keys({});
    shell::show_help();
    return 0;
}
