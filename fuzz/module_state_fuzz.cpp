// The built-in module's state file, whatever stands at its path and whatever
// it holds. Byte 0: what is planted (a file of the remaining bytes, nothing,
// a directory, a FIFO, a link to such a file, a link to nothing, or a file
// with a FIFO, directory or link to someone else's file under the name of
// the new copy); bytes 1 to 3: the part, offset and length of a data set sent
// once the module is up; the rest: the file's bytes, and the data set's.
// The check and the load never wait and never throw; a path the check takes
// is one the module loads (or refuses by its length) and saves whole, never
// through a link, and someone else's file stays as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fuzz/scratch_folder.h"
#include "platform/midi/midi_machine.h"
#include "platform/midi/sound_module.h"

namespace {

namespace fs = std::filesystem;
namespace ms = platform::module_sysex;

enum class Planted {
    file,
    nothing,
    directory,
    fifo,
    link_to_file,
    dangling_link,
    new_fifo,
    new_directory,
    new_link,
    count
};

constexpr std::size_t memory_bytes = ms::parts * ms::timbre_bytes;
const std::string victim_text = "someone else's file";

const fs::path& folder() { return fuzz::scratch_folder("qdl55-fuzz-state"); }

std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const auto planted = static_cast<Planted>(data[0] % static_cast<uint8_t>(Planted::count));
    const std::string content(reinterpret_cast<const char*>(data + 4), size - 4);

    for (const auto& entry : fs::directory_iterator(folder())) fs::remove_all(entry.path());
    const fs::path state = folder() / "state";
    const fs::path real = folder() / "real";
    const fs::path victim = folder() / "victim";
    const fs::path copy = folder() / "state.new";
    write(victim, victim_text);
    switch (planted) {
    case Planted::file: write(state, content); break;
    case Planted::nothing: break;
    case Planted::directory: fs::create_directory(state); break;
    case Planted::fifo: mkfifo(state.c_str(), 0666); break;
    case Planted::link_to_file:
        write(real, content);
        fs::create_symlink("real", state);
        break;
    case Planted::dangling_link: fs::create_symlink("gone", state); break;
    case Planted::new_fifo:
        write(state, content);
        mkfifo(copy.c_str(), 0666);
        break;
    case Planted::new_directory:
        write(state, content);
        fs::create_directory(copy);
        break;
    case Planted::new_link:
        write(state, content);
        fs::create_symlink("victim", copy);
        break;
    case Planted::count: break;
    }

    std::string why;
    const bool usable = platform::check_module_state(state.string(), why);
    const bool regular_or_none =
        planted != Planted::directory && planted != Planted::fifo && planted != Planted::dangling_link;
    if (usable != regular_or_none) __builtin_trap();
    if (!usable && (why.empty() || why.find('\n') != std::string::npos)) __builtin_trap();
    if (!usable) return 0;

    std::string error;
    auto backend = platform::make_sound_module(state.string(), error);
    const bool whole = planted == Planted::nothing || content.size() == memory_bytes;
    if ((backend != nullptr) != whole) __builtin_trap();
    if (!backend) {
        if (error.empty() || error.find('\n') != std::string::npos) __builtin_trap();
        return 0;
    }
    auto& module = static_cast<platform::SoundModule&>(*backend);
    if (planted != Planted::nothing) {
        const platform::ModuleMemory memory = module.memory();
        for (std::size_t i = 0; i < memory_bytes; ++i)
            if (memory[i / ms::timbre_bytes][i % ms::timbre_bytes] != static_cast<uint8_t>(content[i]))
                __builtin_trap();
    }

    // A data set the module takes: its memory, and so its file, change.
    const uint8_t part = data[1] % ms::parts;
    const uint8_t offset = data[2] % ms::timbre_bytes;
    const std::size_t count = std::max<std::size_t>(1, data[3] % (ms::timbre_bytes - offset + 1));
    std::vector<uint8_t> message = {0xF0,
                                    ms::manufacturer,
                                    ms::device,
                                    ms::model,
                                    ms::data_set,
                                    ms::timbre_address_high,
                                    static_cast<uint8_t>(ms::part_address_base + part),
                                    offset};
    for (std::size_t i = 0; i < count; ++i)
        message.push_back(static_cast<uint8_t>((i < content.size() ? content[content.size() - 1 - i] : i) & 0x7F));
    message.push_back(platform::exclusive_checksum(&message[5], 3 + count));
    message.push_back(0xF7);
    module.handle(message);

    std::string expected;
    for (const auto& timbre : module.memory()) expected.append(timbre.begin(), timbre.end());
    const fs::path file = planted == Planted::link_to_file ? real : state;
    const std::string saved = bytes_of(file);
    if (planted == Planted::new_directory) {
        // The new copy cannot be made: the old file stays whole.
        if (saved != content) __builtin_trap();
    } else if (saved != expected) {
        __builtin_trap();
    }
    if (planted == Planted::link_to_file && !fs::is_symlink(state)) __builtin_trap();
    if (bytes_of(victim) != victim_text) __builtin_trap();
    return 0;
}
