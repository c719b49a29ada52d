#include "platform/sound_module.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/dos_file.h"
#include "platform/midi_machine.h"

namespace platform {

namespace ms = module_sysex;

namespace {

struct Voice {
    const char* name;   // 12 characters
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

}  // namespace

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
        const uint8_t rest[26] = {0, v.tone_number, v.level, v.velocity, v.after, v.attack, v.decay, v.sustain,
                                  v.release, v.coarse, v.fine, v.bender_lower, v.bender_upper, 14, 14, 14, 0, 0,
                                  v.vibrato_rate, v.waveform, v.vibrato_depth, v.vibrato_delay, v.vibrato_rise,
                                  0, 0, 0};
        for (std::size_t i = 0; i < 26; ++i) t[24 + i] = rest[i];
    }
    return m;
}

uint8_t roland_checksum(const uint8_t* bytes, std::size_t count) {
    uint16_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum = static_cast<uint16_t>(sum + bytes[i]);
    return static_cast<uint8_t>((-sum) & 0x7F);
}

SoundModule::SoundModule(std::string state_path)
    : memory_(factory_timbres()), state_path_(std::move(state_path)),
      assembler_([this](const std::vector<uint8_t>& message) {
          std::vector<uint8_t> answer = handle(message);
          if (answer.empty() || !deliver) return;
          // The module takes a moment before it answers.
          auto out = deliver;
          std::thread([out, answer] {
              std::this_thread::sleep_for(answer_delay);
              out(answer.data(), answer.size());
          }).detach();
      }) {}

bool SoundModule::load_state(std::string& error) {
    if (state_path_.empty()) return true;
    std::error_code ec;
    if (!std::filesystem::exists(state_path_, ec)) return true;
    std::ifstream in(state_path_, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        error = "QDL55_MODULE_STATE: " + state_path_ + " cannot be read";
        return false;
    }
    if (bytes.size() != ms::parts * ms::timbre_bytes) {
        error = "QDL55_MODULE_STATE: " + state_path_ + " holds " + std::to_string(bytes.size()) +
                " bytes, not the 300 of six timbres";
        return false;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        memory_[i / ms::timbre_bytes][i % ms::timbre_bytes] = static_cast<uint8_t>(bytes[i]);
    return true;
}

void SoundModule::save_state() {
    if (state_path_.empty()) return;
    // Written beside it and renamed into place, so a state file is always whole.
    const std::string temporary = state_path_ + ".new";
    ignore_file_size_signal();
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (const auto& part : memory_) out.write(reinterpret_cast<const char*>(part.data()), part.size());
        if (!out.flush()) {
            std::fprintf(stderr, "sound module: cannot write %s\n", temporary.c_str());
            out.close();
            std::error_code ec;
            std::filesystem::remove(temporary, ec);
            return;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, state_path_, ec);
    if (ec) std::fprintf(stderr, "sound module: cannot write %s: %s\n", state_path_.c_str(), ec.message().c_str());
}

ModuleMemory SoundModule::memory() {
    std::lock_guard<std::mutex> guard(mutex_);
    return memory_;
}

void SoundModule::send(uint8_t byte) {
    std::lock_guard<std::mutex> guard(mutex_);
    assembler_.feed(byte);
}

std::vector<uint8_t> SoundModule::handle(const std::vector<uint8_t>& m) {
    // F0 41 10 2B cmd a1 a2 a3 ... checksum F7
    if (m.size() < 10 || m[0] != 0xF0 || m.back() != 0xF7) return {};
    if (m[1] != ms::manufacturer || m[2] != ms::device || m[3] != ms::model) return {};
    const std::size_t body = m.size() - 7;   // from the address to the last data byte
    if (roland_checksum(&m[5], body) != m[m.size() - 2]) return {};
    if (m[5] != ms::timbre_address_high || m[6] < ms::part_address_base ||
        m[6] >= ms::part_address_base + ms::parts)
        return {};
    const std::size_t part = m[6] - ms::part_address_base;
    const std::size_t offset = m[7];

    if (m[4] == ms::request) {
        if (m.size() != 13 || offset != 0 || m[8] != 0 || m[9] != 0 || m[10] != ms::timbre_bytes) return {};
        std::vector<uint8_t> answer = {0xF0, ms::manufacturer, ms::device, ms::model, ms::data_set,
                                       ms::timbre_address_high, m[6], 0};
        answer.insert(answer.end(), memory_[part].begin(), memory_[part].end());
        answer.push_back(roland_checksum(&answer[5], 3 + ms::timbre_bytes));
        answer.push_back(0xF7);
        return answer;
    }
    if (m[4] == ms::data_set) {
        const std::size_t count = m.size() - 10;
        if (count == 0 || offset + count > ms::timbre_bytes) return {};
        for (std::size_t i = 0; i < count; ++i) memory_[part][offset + i] = m[8 + i];
        save_state();
    }
    return {};
}

std::unique_ptr<MidiBackend> make_sound_module(const std::string& state_path, std::string& error) {
    auto module = std::make_unique<SoundModule>(state_path);
    if (!module->load_state(error)) return nullptr;
    return module;
}

}  // namespace platform
