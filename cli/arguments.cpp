#include <algorithm>
#include <charconv>
#include <cstdio>

#include "cli/tool.h"

namespace cli {

Arguments parse_arguments(std::span<const std::string> args, std::span<const Option> options) {
    auto option = [&](const std::string& name) -> const Option* {
        const auto it = std::find_if(options.begin(), options.end(), [&](const Option& o) { return name == o.name; });
        return it == options.end() ? nullptr : &*it;
    };
    Arguments parsed;
    bool options_done = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options_done || a.size() < 2 || a[0] != '-') {
            parsed.positional.push_back(a);
        } else if (a == "--") {
            options_done = true;
        } else if (a == "--help") {
            parsed.flags[a] = true;
        } else if (const Option* o = option(a)) {
            if (o->value == nullptr) {
                parsed.flags[a] = true;
                continue;
            }
            if (i + static_cast<std::size_t>(o->count) >= args.size())
                throw UsageError(a + " needs " + (o->count == 1 ? "a value" : std::string(o->value)));
            parsed.values[a] = args[i + 1];
            for (int k = 0; k < o->count; ++k) parsed.all_values[a].push_back(args[++i]);
        } else if (a == "-q" || a == "--quiet") {
            throw UsageError(a + " goes before the command: " + program + " " + a + " COMMAND ...");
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

std::size_t record_number(const std::string& text) {
    const bool digits =
        !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    std::size_t number = 0;
    const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    (void)at;
    if (!digits || (error == std::errc() && number == 0))
        throw UsageError("a record number is a whole number from 1, not \"" + text + "\"");
    // More digits than any count: outside every library, as 99 is outside 18.
    return error == std::errc() ? number : SIZE_MAX;
}

std::size_t record_index(const std::string& path, const std::string& text, std::size_t count) {
    const std::size_t number = record_number(text);
    if (number > count)
        throw Failure(input_name(path) + ": no record " + text + "; the library has " +
                      (count == 0 ? "no records" : count_of(count, "record", "records")));
    return number - 1;
}

std::string count_of(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

void say_done(const Arguments& args, const std::string& what, const std::string& done) {
    if (!args.quiet) std::fprintf(stderr, "%s: %s\n", what.c_str(), done.c_str());
}

}  // namespace cli
