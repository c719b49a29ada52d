// Any bytes as JSON text for import, with the values checked and with --raw:
// no crash, memory within three times the text (and a little for the tables),
// counts that add up, and every library made of the records taken reads back
// as those records; exported and imported again with --raw, it is the same
// byte for byte.
#include <cstring>
#include <string_view>

#include "cli/json_format.h"
#include "cli/tool.h"
#include "fuzz/allocation_peak.h"

namespace {

// The key tables, a record's values, the listed problems' texts.
constexpr std::size_t fixed_bytes = 64 * 1024;

bool same_records(const std::vector<library::LibraryRecord>& a, const std::vector<library::LibraryRecord>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

void check(std::string_view text, cli::OutOfRange out_of_range) {
    cli::JsonContents contents;
    {
        const fuzz::AllocationPeak peak;
        try {
            contents = cli::records_from_json("fuzz.json", text, out_of_range);
        } catch (const cli::Failure&) {
            if (peak.bytes() > 3 * text.size() + fixed_bytes) __builtin_trap();
            return;  // no JSON: nothing is added
        }
        if (peak.bytes() > 3 * text.size() + fixed_bytes) __builtin_trap();
    }
    if (contents.problems.size() > cli::listed_problems) __builtin_trap();
    if (contents.problem_count < contents.problems.size()) __builtin_trap();
    if (contents.skipped > contents.problem_count) __builtin_trap();  // each one skipped is told why

    const std::vector<uint8_t> bytes = cli::library_bytes(contents.records);
    cli::Library library;
    try {
        library = cli::library_from_bytes("fuzz.tmb", bytes);
    } catch (const cli::Failure&) {
        __builtin_trap();  // the tool wrote a library it cannot read
    }
    if (!same_records(library.records, contents.records)) __builtin_trap();

    std::vector<std::size_t> all(library.records.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    const std::string exported = cli::library_json(library, all);
    cli::JsonContents again;
    try {
        again = cli::records_from_json("again.json", exported, cli::OutOfRange::taken_from_bytes);
    } catch (const cli::Failure&) {
        __builtin_trap();
    }
    if (again.skipped != 0 || !same_records(again.records, library.records)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check(text, cli::OutOfRange::refused);
    check(text, cli::OutOfRange::taken_from_bytes);
    return 0;
}
