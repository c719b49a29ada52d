#include "cli/syx.h"

#include <algorithm>
#include <cstdio>

#include "cli/tool.h"
#include "midi/exclusive.h"

namespace cli {

std::string hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

namespace {

constexpr uint8_t end_of_exclusive = 0xF7;
constexpr uint8_t first_status = 0x80;
constexpr std::size_t data_set_bytes = 60;  // header 8, timbre 50, checksum, F7

enum class Fault { none, manufacturer, truncated, device, model, command, size, address, checksum };

// What keeps a whole message (F0 ... F7) of length bytes from being a timbre for
// the module; m holds its first bytes, all of them when it has the right size.
Fault check_message(std::span<const uint8_t> m, std::size_t length) {
    const auto& head = midi::data_set_template;
    if (length < 2 || m[1] != head[1]) return Fault::manufacturer;
    if (length < 5) return Fault::truncated;
    if (m[2] != head[2]) return Fault::device;
    if (m[3] != head[3]) return Fault::model;
    if (m[4] != head[4]) return Fault::command;
    if (length != data_set_bytes) return Fault::size;
    if (m[5] != head[5] || m[6] < 0x10 || m[6] > 0x15 || m[7] != 0x00) return Fault::address;
    uint16_t sum = 0;
    for (std::size_t i = 5; i < data_set_bytes - 2; ++i) sum = static_cast<uint16_t>(sum + m[i]);
    if (m[data_set_bytes - 2] != midi::exclusive_checksum(sum)) return Fault::checksum;
    return Fault::none;
}

std::string fault_text(Fault fault, std::span<const uint8_t> m, std::size_t length) {
    const auto& head = midi::data_set_template;
    switch (fault) {
    case Fault::none: break;
    case Fault::manufacturer: return "manufacturer " + hex(length < 2 ? 0 : m[1]) + ", not " + hex(head[1]);
    case Fault::truncated: return "truncated: " + std::to_string(length) + " bytes";
    case Fault::device: return "device " + hex(m[2]) + ", not " + hex(head[2]);
    case Fault::model: return "model " + hex(m[3]) + ", not " + hex(head[3]);
    case Fault::command: return "command " + hex(m[4]) + ", not a data set (" + hex(head[4]) + ")";
    case Fault::size:
        return "wrong size: " + std::to_string(length) + " bytes, a whole timbre has " + std::to_string(data_set_bytes);
    case Fault::address: return "address " + hex(m[5]) + " " + hex(m[6]) + " " + hex(m[7]) + " is not a part's timbre";
    case Fault::checksum: {
        uint16_t sum = 0;
        for (std::size_t i = 5; i < data_set_bytes - 2; ++i) sum = static_cast<uint16_t>(sum + m[i]);
        return "bad checksum " + hex(m[data_set_bytes - 2]) + ", the data give " + hex(midi::exclusive_checksum(sum));
    }
    }
    return {};
}

}  // namespace

void FileStart::take(std::span<const uint8_t> piece) {
    if (byte) return;
    const auto found = std::find_if_not(piece.begin(), piece.end(), is_real_time);
    real_time += static_cast<std::size_t>(found - piece.begin());
    if (found != piece.end()) byte = *found;
}

std::string FileStart::not_syx() const {
    if (real_time == 0) return "it begins with " + hex(*byte) + ", not with F0";
    return "after " + std::to_string(real_time) + " real-time " + (real_time == 1 ? "byte" : "bytes") + " it has " +
           hex(*byte) + ", not F0";
}

void SyxReader::take(std::span<const uint8_t> bytes) {
    for (const uint8_t b : bytes) take_byte(b);
}

void SyxReader::take_byte(uint8_t byte) {
    if (is_real_time(byte)) {
        // Neither a message's byte nor a stray one: the message goes on.
    } else if (!in_message_) {
        if (byte == start_of_exclusive) {
            start_message();
        } else {
            if (stray_length_ == 0) stray_offset_ = offset_;
            ++stray_length_;
        }
    } else if (byte < first_status || byte == end_of_exclusive) {
        ++message_length_;
        if (message_.size() < data_set_bytes) message_.push_back(byte);
        if (byte == end_of_exclusive) end_message();
    } else {
        // Any other status byte cuts the message short; an F0 starts the next one.
        in_message_ = false;
        if (count_problem())
            contents_.problems.push_back({message_offset_, "truncated: " + std::to_string(message_length_) +
                                                               " bytes and then the status byte " + hex(byte)});
        if (byte == start_of_exclusive) start_message();
    }
    ++offset_;
}

void SyxReader::end_stray_bytes() {
    if (stray_length_ == 0) return;
    if (count_problem())
        contents_.problems.push_back(
            {stray_offset_, std::to_string(stray_length_) + " bytes outside any exclusive message"});
    stray_length_ = 0;
}

void SyxReader::start_message() {
    end_stray_bytes();
    in_message_ = true;
    message_offset_ = offset_;
    message_length_ = 1;
    message_.assign(1, start_of_exclusive);
}

void SyxReader::end_message() {
    in_message_ = false;
    const Fault fault = check_message(message_, message_length_);
    if (fault != Fault::none) {
        if (count_problem())
            contents_.problems.push_back({message_offset_, fault_text(fault, message_, message_length_)});
        return;
    }
    ++contents_.timbre_count;
    if (contents_.timbres.size() >= kept_timbres_) return;
    SyxTimbre t;
    t.part = message_[6] - 0x10 + 1;
    t.offset = message_offset_;
    std::copy_n(message_.begin() + 8, t.data.bytes.size(), t.data.bytes.begin());
    contents_.timbres.push_back(t);
}

bool SyxReader::count_problem() {
    ++contents_.problem_count;
    return contents_.problems.size() < listed_problems;
}

SyxContents SyxReader::finish() {
    if (in_message_) {
        in_message_ = false;
        if (count_problem())
            contents_.problems.push_back({message_offset_, "truncated: " + std::to_string(message_length_) +
                                                               " bytes and then the end of the file"});
    }
    end_stray_bytes();
    return std::move(contents_);
}

SyxContents read_syx_file(const std::string& path, std::size_t kept_timbres) {
    SyxReader reader(kept_timbres);
    FileStart start;
    read_file_in_pieces(path, [&](std::span<const uint8_t> piece) {
        // A library or tone file given in its place is refused before anything is done.
        const bool looking = !start.byte;
        start.take(piece);
        if (looking && start.byte && *start.byte != start_of_exclusive)
            throw Failure(input_name(path) + ": not a .syx file (" + start.not_syx() + ")");
        reader.take(piece);
    });
    return reader.finish();
}

std::vector<uint8_t> syx_bytes(std::span<const timbre::TimbreData> timbres, int part) {
    std::vector<uint8_t> bytes;
    for (const timbre::TimbreData& t : timbres) {
        const std::vector<uint8_t> m = midi::timbre_data_set(part, t.bytes.data());
        bytes.insert(bytes.end(), m.begin(), m.end());
    }
    return bytes;
}

std::string describe(const std::string& path, const SyxProblem& problem) {
    return path + ": message at byte " + std::to_string(problem.offset) + ": " + problem.reason;
}

void report_problems(const std::string& path, const SyxContents& contents, const char* suffix) {
    for (const SyxProblem& p : contents.problems)
        std::fprintf(stderr, "%s: %s%s\n", program, describe(path, p).c_str(), suffix);
    if (contents.problem_count > contents.problems.size())
        std::fprintf(stderr, "%s: %s: \u2026 and %zu more\n", program, path.c_str(),
                     contents.problem_count - contents.problems.size());
}

}  // namespace cli
