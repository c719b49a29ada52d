// Any bytes as a .syx file for import, handed over in pieces as a file is read
// (the first byte says how large): no crash, memory bounded whatever the
// size, counts that add up, and a library of the timbres found reads back;
// written again as data sets, they are read back the same.
#include <algorithm>
#include <cstring>
#include <span>

#include "cli/syx.h"
#include "cli/tool.h"
#include "fuzz/allocation_peak.h"
#include "library/library_state.h"

namespace {

// The timbres kept (160 at most), the listed problems' texts, the message
// under way: the same for a file of any size.
constexpr std::size_t bound_bytes = 64 * 1024;

cli::SyxContents read_in_pieces(std::span<const uint8_t> file, std::size_t piece) {
    cli::SyxReader reader(library::max_records);
    for (std::size_t at = 0; at < file.size(); at += piece)
        reader.take(file.subspan(at, std::min(piece, file.size() - at)));
    return reader.finish();
}

bool same_timbres(const std::vector<cli::SyxTimbre>& a, const std::vector<cli::SyxTimbre>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const cli::SyxTimbre& x, const cli::SyxTimbre& y) {
        return x.part == y.part && x.data.bytes == y.data.bytes;
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const std::span<const uint8_t> file(data + 1, size - 1);

    // What tells a .syx file from others, looked for a piece at a time.
    cli::FileStart start;
    for (std::size_t at = 0; at < file.size(); at += piece)
        start.take(file.subspan(at, std::min(piece, file.size() - at)));
    const auto first = std::find_if_not(file.begin(), file.end(), cli::is_real_time);
    if (start.real_time != static_cast<std::size_t>(first - file.begin())) __builtin_trap();
    if (start.byte.has_value() != (first != file.end()) || (start.byte && *start.byte != *first)) __builtin_trap();

    cli::SyxContents contents;
    {
        const fuzz::AllocationPeak peak;
        contents = read_in_pieces(file, piece);
        if (peak.bytes() > bound_bytes) __builtin_trap();
    }
    if (contents.timbres.size() > static_cast<std::size_t>(library::max_records)) __builtin_trap();
    if (contents.timbre_count < contents.timbres.size()) __builtin_trap();
    if (contents.problems.size() > cli::listed_problems || contents.problem_count < contents.problems.size())
        __builtin_trap();
    for (const cli::SyxTimbre& t : contents.timbres)
        if (t.part < 1 || t.part > 6 || t.offset >= file.size() || file[t.offset] != cli::start_of_exclusive)
            __builtin_trap();
    for (const cli::SyxProblem& p : contents.problems)
        if (p.offset >= file.size()) __builtin_trap();

    // The library the import would make of them.
    std::vector<library::LibraryRecord> records;
    for (const cli::SyxTimbre& t : contents.timbres) records.push_back(cli::record_named_from_timbre(t.data));
    const std::vector<uint8_t> bytes = cli::library_bytes(records);
    cli::Library library;
    try {
        library = cli::library_from_bytes("fuzz.tmb", bytes);
    } catch (const cli::Failure&) {
        __builtin_trap();  // the tool wrote a library it cannot read
    }
    if (library.records.size() != records.size() ||
        (!bytes.empty() && std::memcmp(library.records.data(), bytes.data(), bytes.size()) != 0))
        __builtin_trap();

    // Each part's timbres as export writes them, read again.
    for (int part = 1; part <= 6; ++part) {
        std::vector<timbre::TimbreData> timbres;
        std::vector<cli::SyxTimbre> expected;
        for (const cli::SyxTimbre& t : contents.timbres) {
            timbres.push_back(t.data);
            expected.push_back({part, t.data, 0});
        }
        const std::vector<uint8_t> written = cli::syx_bytes(timbres, part);
        const cli::SyxContents again = read_in_pieces(written, piece);
        if (again.problem_count != 0 || again.timbre_count != timbres.size() || !same_timbres(again.timbres, expected))
            __builtin_trap();
    }
    return 0;
}
