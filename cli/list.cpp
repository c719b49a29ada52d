// list: one line per record, or a JSON array.
#include <array>
#include <cstdio>

#include "cli/commands.h"
#include "cli/tool.h"

namespace cli {

namespace {

std::string card_text(const timbre::TimbreData& data) {
    return timbre::field_text(timbre::field_at(timbre::pos::tone_card), data);
}
int tone_shown(const timbre::TimbreData& data) {
    return timbre::shown_number(data[timbre::pos::tone_number], timbre::field_at(timbre::pos::tone_number).bias);
}

}  // namespace

int list_command(const Arguments& a) {
    if (a.positional.size() != 1) throw UsageError("one library expected");
    const Library lib = load_library(a.positional[0]);

    if (a.flag("--json")) {
        std::printf("[");
        for (std::size_t i = 0; i < lib.records.size(); ++i) {
            const auto& r = lib.records[i];
            const std::array<char, 13> timbre_name = timbre::decode_timbre_name(r.data);
            const std::span<const uint8_t> timbre_name_bytes(reinterpret_cast<const uint8_t*>(timbre_name.data()),
                                                             library::name_size);
            std::printf("%s\n  {\"index\": %zu, %s, %s, \"card\": %s, \"tone\": %d, \"level\": %d}", i == 0 ? "" : ",",
                        i + 1, json_name("entry_name", r.entry_name).c_str(),
                        json_name("timbre_name", timbre_name_bytes).c_str(), json_string(card_text(r.data)).c_str(),
                        tone_shown(r.data), r.data[timbre::pos::level]);
        }
        std::printf("%s]\n", lib.records.empty() ? "" : "\n");
        return exit_done;
    }
    for (std::size_t i = 0; i < lib.records.size(); ++i) {
        const auto& r = lib.records[i];
        std::printf("%3zu  %-12s  %-12s  %s-%-3d  %3d\n", i + 1, escaped(entry_name_text(r)).c_str(),
                    escaped(timbre_name_text(r.data)).c_str(), card_text(r.data).c_str(), tone_shown(r.data),
                    r.data[timbre::pos::level]);
    }
    return exit_done;
}

}  // namespace cli
