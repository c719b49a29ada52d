#include <algorithm>
#include <charconv>

#include "cli/tool.h"

namespace cli {

Arguments parse_arguments(std::span<const std::string> args, std::span<const std::string_view> value_options,
                          std::span<const std::string_view> flag_options) {
    auto listed = [](std::span<const std::string_view> list, const std::string& name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    Arguments parsed;
    bool options_done = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options_done || a.size() < 2 || a[0] != '-') {
            parsed.positional.push_back(a);
        } else if (a == "--") {
            options_done = true;
        } else if (a == "--help" || listed(flag_options, a)) {
            parsed.flags[a] = true;
        } else if (listed(value_options, a)) {
            if (i + 1 == args.size()) throw UsageError(a + " needs a value");
            parsed.values[a] = args[++i];
        } else {
            throw UsageError("unknown option " + a);
        }
    }
    return parsed;
}

int parse_number(const std::string& text, int first, int last, const std::string& what) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || at != end || value < first || value > last)
        throw UsageError(what + " must be a number from " + std::to_string(first) + " to " + std::to_string(last) +
                         ", not \"" + text + "\"");
    return value;
}

int parse_part(const std::string& text) { return parse_number(text, 1, 6, "the part"); }

std::size_t record_index(const std::string& path, const std::string& text, std::size_t count) {
    if (count == 0) throw Failure(input_name(path) + ": the library has no records");
    const int last = static_cast<int>(std::min<std::size_t>(count, 1'000'000'000));
    return static_cast<std::size_t>(parse_number(text, 1, last, "a record number") - 1);
}

}  // namespace cli
