// Running qdl55tool in a work folder of its own, and the bytes of libraries
// and .syx files made here without the tool's code (but for the name encoder,
// whose bytes its own test pins).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "timbre/timbre_data.h"

namespace tool_test {

using Bytes = std::vector<uint8_t>;
using Block = std::array<uint8_t, 50>;

inline test::RunResult run_tool(const test::WorkFolder& folder, std::vector<std::string> args,
                                const std::map<std::string, std::string>& env = {}) {
    args.insert(args.begin(), QDL55_TOOL_BINARY);
    return test::run_command(args, env, folder.path());
}

// The tool with input on its standard input through a pipe, as from another
// program; the input waits in a file of the folder until the tool has run.
inline test::RunResult run_tool_piped(const test::WorkFolder& folder, std::vector<std::string> args,
                                      const std::string& input, const std::map<std::string, std::string>& env = {}) {
    folder.write(".stdin", input);
    args.insert(args.begin(), {"/bin/sh", "-c", "cat .stdin | exec \"$0\" \"$@\"", QDL55_TOOL_BINARY});
    test::RunResult r = test::run_command(args, env, folder.path());
    std::filesystem::remove(folder / ".stdin");
    return r;
}

// The names in the folder, sorted: what a command left there.
inline std::vector<std::string> folder_names(const test::WorkFolder& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder.path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The 12 name characters (padded with blanks, coded by the editor's encoder,
// whose bytes timbre_data_test.cpp pins), then values that differ with seed and
// stay inside every field's range.
inline Block block(const std::string& name, uint8_t seed) {
    timbre::TimbreData data;
    timbre::set_timbre_name(data, name);
    Block b = data.bytes;
    b[24] = seed % 3;                               // card
    b[25] = static_cast<uint8_t>(seed * 7 % 128);   // tone
    b[26] = static_cast<uint8_t>(20 + seed % 100);  // level
    for (std::size_t i = 27; i <= 32; ++i) b[i] = static_cast<uint8_t>(1 + (seed + i) % 15);
    b[33] = 32;
    b[34] = 64;
    for (std::size_t i = 35; i < 50; ++i) b[i] = static_cast<uint8_t>((seed + i) % 11);
    return b;
}

// 12 bytes of name, then the block: one record as the file stores it.
inline std::string record(const std::string& entry_name, const Block& b) {
    std::string r = entry_name;
    r.resize(12, '\0');
    r.append(b.begin(), b.end());
    return r;
}

// A tone file with every tone named "T" and typed "T".
inline std::string tone_file() {
    std::string bytes(7, '\0');
    for (int n = 0; n < 2 * 128; ++n) bytes += std::string("T\0\0\0\0\0\0\0\0\0\0\0", 12);
    return bytes;
}

inline std::string as_string(const Bytes& b) { return std::string(b.begin(), b.end()); }
inline Bytes as_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A whole-timbre data set for part 1..6, as any librarian writes it.
inline Bytes data_set(int part, const Block& b) {
    Bytes m;
    m.reserve(60);
    for (uint8_t byte : {uint8_t{0xF0}, uint8_t{0x41}, uint8_t{0x10}, uint8_t{0x2B}, uint8_t{0x12}, uint8_t{0x10},
                         static_cast<uint8_t>(0x0F + part), uint8_t{0x00}})
        m.push_back(byte);
    for (uint8_t byte : b) m.push_back(byte);
    unsigned sum = 0;
    for (std::size_t i = 5; i < m.size(); ++i) sum += m[i];
    m.push_back(static_cast<uint8_t>((128 - sum % 128) % 128));
    m.push_back(0xF7);
    return m;
}

// The 50 data bytes of record k of a library file's contents.
inline std::string data_of(const std::string& library, std::size_t k) { return library.substr(62 * k + 12, 50); }
inline std::string name_of(const std::string& library, std::size_t k) { return library.substr(62 * k, 12); }

// "PIANO" as the name prompt stores it: blanks up to the 10th byte, then zero bytes.
inline std::string typed(const std::string& name) {
    std::string n = name;
    if (n.size() < 10) n.resize(10, ' ');
    n.resize(12, '\0');
    return n;
}

}  // namespace tool_test
