#include "platform/midi/sound_module.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/machine/host_file.h"
#include "platform/machine/shown.h"

namespace platform {

namespace ms = module_sysex;

namespace {

struct Voice {
    const char* name;  // 12 characters
    uint8_t tone_number, level, velocity, after;
    uint8_t attack, decay, sustain, release;
    uint8_t coarse, fine, bender_lower, bender_upper;
    uint8_t vibrato_rate, waveform, vibrato_depth, vibrato_delay, vibrato_rise;
};

constexpr Voice voices[ms::parts] = {
    {"GRAND PIANO ", 0, 110, 12, 8, 15, 9, 7, 6, 32, 64, 13, 2, 20, 1, 0, 0, 0},
    {"WARM STRINGS", 48, 100, 10, 10, 6, 8, 12, 9, 32, 66, 13, 2, 24, 0, 4, 6, 5},
    {"BRASS SECT. ", 61, 105, 13, 11, 12, 10, 11, 8, 32, 64, 12, 2, 22, 0, 3, 4, 4},
    {"DRAWBAR ORG.", 16, 96, 8, 8, 15, 8, 14, 12, 32, 64, 14, 0, 30, 1, 5, 0, 0},
    {"SOFT FLUTE  ", 73, 90, 11, 9, 9, 8, 12, 10, 44, 64, 13, 2, 26, 1, 6, 8, 7},
    {"FINGER BASS ", 33, 115, 12, 8, 15, 7, 6, 5, 20, 64, 14, 0, 16, 0, 0, 0, 0},
};

constexpr std::size_t memory_bytes = ms::parts * ms::timbre_bytes;

// The file a state path stands for: through a link, the file it names, so that
// the new copy is written beside that file and replaces it rather than the
// link. Empty for a link that leads nowhere.
std::string state_file(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return {};
    std::string target(real);
    std::free(real);
    return target;
}

std::string folder_of(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return folder.empty() ? "." : folder.string();
}

}  // namespace

bool check_module_state(const std::string& path, std::string& why) {
    const std::string file = state_file(path);
    if (file.empty()) {
        why = "a symbolic link to a file that is not there";
        return false;
    }
    const int fd = open_regular_file(file, O_RDONLY, &why);
    if (fd >= 0) {
        ::close(fd);
        if (::access(file.c_str(), W_OK) != 0) {
            why = std::string("cannot be written: ") + std::strerror(errno);
            return false;
        }
    } else if (errno != ENOENT) {
        if (errno != EINVAL) why = "cannot be read: " + why;  // EINVAL: not a regular file, said so
        return false;
    }
    // Every change is written to a new file beside it, then renamed into place.
    const std::string folder = folder_of(file);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        why = "its folder " + folder + " cannot take a new file: " + std::strerror(errno);
        return false;
    }
    return true;
}

ModuleMemory factory_timbres() {
    ModuleMemory m{};
    for (std::size_t p = 0; p < ms::parts; ++p) {
        const Voice& v = voices[p];
        auto& t = m[p];
        for (std::size_t k = 0; k < 12; ++k) {
            const auto c = static_cast<uint8_t>(v.name[k]);
            t[2 * k] = c & 0x0F;
            t[2 * k + 1] = c >> 4;
        }
        // clang-format off
        const uint8_t rest[26] = {0, v.tone_number, v.level, v.velocity, v.after, v.attack, v.decay, v.sustain,
                                  v.release, v.coarse, v.fine, v.bender_lower, v.bender_upper, 14, 14, 14, 0, 0,
                                  v.vibrato_rate, v.waveform, v.vibrato_depth, v.vibrato_delay, v.vibrato_rise,
                                  0, 0, 0};
        // clang-format on
        for (std::size_t i = 0; i < 26; ++i) t[24 + i] = rest[i];
    }
    return m;
}

SoundModule::SoundModule(std::string state_path)
    : memory_(factory_timbres()),
      state_path_(std::move(state_path)),
      assembler_([this](const std::vector<uint8_t>& message) {
          const std::vector<uint8_t> answer = handle(message);
          // The module takes a moment before it answers.
          if (!answer.empty()) deliver_after(answer_delay, answer.data(), answer.size());
      }) {}

bool read_module_state(const std::string& path, ModuleMemory& memory, std::string& why) {
    const int fd = open_regular_file(path, O_RDONLY, &why);
    if (fd < 0) {
        if (errno != ENOENT) return false;
        memory = factory_timbres();  // a module that was never changed
        return true;
    }
    // One byte more than the memory tells a longer file from a whole one.
    std::vector<uint8_t> bytes(memory_bytes + 1);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::string("cannot be read: ") + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    struct stat st {};
    const long long size = ::fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : static_cast<long long>(got);
    ::close(fd);
    if (got != memory_bytes) {
        why = "holds " + std::to_string(size) + " bytes, not the 300 of six timbres";
        return false;
    }
    for (std::size_t i = 0; i < memory_bytes; ++i) memory[i / ms::timbre_bytes][i % ms::timbre_bytes] = bytes[i];
    return true;
}

bool SoundModule::load_state(std::string& error) {
    if (state_path_.empty()) return true;
    ModuleMemory loaded{};
    std::string why;
    if (!read_module_state(state_path_, loaded, why)) {
        error = "QDL55_MODULE_STATE=" + shown(state_path_) + ": " + shown(why);
        return false;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    memory_ = loaded;
    return true;
}

void SoundModule::save_state(const ModuleMemory& memory, unsigned long change) {
    std::lock_guard<std::mutex> saving(save_mutex_);
    // A newer state already written stays: the file always ends with the last one.
    if (change <= saved_change_) return;
    saved_change_ = change;
    const std::string file = state_file(state_path_);
    if (file.empty()) {
        std::fprintf(stderr, "sound module: cannot write %s: a link to a file that is not there\n",
                     shown(state_path_).c_str());
        return;
    }
    // Written beside it and renamed into place, so a state file is always whole.
    const std::string temporary = file + ".new";
    ignore_file_size_signal();
    // A copy left by an earlier run, or whatever else stands under the name,
    // goes first; the new copy is a file of its own, never reached through a
    // link and never a FIFO.
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::fprintf(stderr, "sound module: cannot write %s: %s\n", shown(temporary).c_str(), std::strerror(errno));
        return;
    }
    std::array<uint8_t, memory_bytes> bytes{};
    for (std::size_t i = 0; i < memory_bytes; ++i) bytes[i] = memory[i / ms::timbre_bytes][i % ms::timbre_bytes];
    int error = 0;
    for (std::size_t done = 0; done < bytes.size() && error == 0;) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) done += static_cast<std::size_t>(n);
        else if (n == 0) error = ENOSPC;
        else if (errno != EINTR) error = errno;
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        std::fprintf(stderr, "sound module: cannot write %s: %s\n", shown(temporary).c_str(), std::strerror(error));
        ::unlink(temporary.c_str());
        return;
    }
    if (std::rename(temporary.c_str(), file.c_str()) != 0) {
        std::fprintf(stderr, "sound module: cannot write %s: %s\n", shown(file).c_str(), std::strerror(errno));
        ::unlink(temporary.c_str());
    }
}

ModuleMemory SoundModule::memory() {
    std::lock_guard<std::mutex> guard(mutex_);
    return memory_;
}

void SoundModule::send(uint8_t byte) {
    ModuleMemory changed;
    unsigned long change = 0;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        feeding_ = true;
        assembler_.feed(byte);
        feeding_ = false;
        if (state_path_.empty() || changes_ == sent_change_) return;
        changed = memory_;
        change = sent_change_ = changes_;
    }
    save_state(changed, change);
}

std::vector<uint8_t> SoundModule::handle(const std::vector<uint8_t>& m) {
    // F0 41 10 2B cmd a1 a2 a3 ... checksum F7
    if (m.size() < 10 || m[0] != 0xF0 || m.back() != 0xF7) return {};
    if (m[1] != ms::manufacturer || m[2] != ms::device || m[3] != ms::model) return {};
    const std::size_t body = m.size() - 7;  // from the address to the last data byte
    if (exclusive_checksum(&m[5], body) != m[m.size() - 2]) return {};
    if (m[5] != ms::timbre_address_high || m[6] < ms::part_address_base || m[6] >= ms::part_address_base + ms::parts)
        return {};
    const std::size_t part = m[6] - ms::part_address_base;
    const std::size_t offset = m[7];

    if (m[4] == ms::request) {
        if (m.size() != 13 || offset != 0 || m[8] != 0 || m[9] != 0 || m[10] != ms::timbre_bytes) return {};
        std::vector<uint8_t> answer = {0xF0,         ms::manufacturer,        ms::device, ms::model,
                                       ms::data_set, ms::timbre_address_high, m[6],       0};
        answer.insert(answer.end(), memory_[part].begin(), memory_[part].end());
        answer.push_back(exclusive_checksum(&answer[5], 3 + ms::timbre_bytes));
        answer.push_back(0xF7);
        return answer;
    }
    if (m[4] == ms::data_set) {
        const std::size_t count = m.size() - 10;
        if (count == 0 || offset + count > ms::timbre_bytes) return {};
        for (std::size_t i = 0; i < count; ++i) memory_[part][offset + i] = m[8 + i];
        ++changes_;
        // Inside send() the file is written once the lock is given back.
        if (!feeding_ && !state_path_.empty()) save_state(memory_, sent_change_ = changes_);
    }
    return {};
}

std::unique_ptr<MidiBackend> make_sound_module(const std::string& state_path, std::string& error) {
    auto module = std::make_unique<SoundModule>(state_path);
    if (!module->load_state(error)) return nullptr;
    return module;
}

}  // namespace platform
