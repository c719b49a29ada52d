#include "platform/input/key_script.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <string_view>

#include "platform/input/keyboard.h"
#include "platform/machine/shown.h"

namespace platform {

namespace {

struct NamedKey {
    std::string_view name;
    uint16_t key;
};

// clang-format off
constexpr std::array<NamedKey, 16> named_keys = {{
    {"enter", make_key(scan::enter, 13)},     {"esc", make_key(scan::esc, 27)},
    {"backspace", make_key(scan::backspace, 8)}, {"tab", make_key(scan::tab, 9)},
    {"space", make_key(scan::space, ' ')},    {"up", make_key(scan::up, 0)},
    {"down", make_key(scan::down, 0)},        {"left", make_key(scan::left, 0)},
    {"right", make_key(scan::right, 0)},      {"pgup", make_key(scan::pgup, 0)},
    {"pgdn", make_key(scan::pgdn, 0)},        {"home", make_key(scan::home, 0)},
    {"end", make_key(scan::end, 0)},          {"ins", make_key(scan::ins, 0)},
    {"del", make_key(scan::del, 0)},          {"ctrl-c", make_key(0x2E, 3)},
}};
// clang-format on

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Hands each word of the script to take (with the line it starts on), keeping
// quoted texts whole and dropping comments; stops when take returns false. The
// word's text is one buffer, reused.
template <typename Take>
bool split_words(const std::string& script, ScriptError& error, Take&& take) {
    int line = 1;
    std::size_t i = 0;
    const std::size_t n = script.size();
    std::string word;
    while (i < n) {
        const char c = script[i];
        if (c == '\n') {
            ++line;
            ++i;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '#') {
            while (i < n && script[i] != '\n') ++i;
            continue;
        }
        // A word; a quoted text inside it runs to its closing quote.
        word.clear();
        while (i < n && !std::isspace(static_cast<unsigned char>(script[i]))) {
            if (script[i] == '"') {
                word += '"';
                ++i;
                bool closed = false;
                while (i < n) {
                    const char q = script[i];
                    if (q == '\n') break;
                    if (q == '\\' && i + 1 < n && (script[i + 1] == '"' || script[i + 1] == '\\')) {
                        word += '\\';
                        word += script[i + 1];
                        i += 2;
                        continue;
                    }
                    ++i;
                    if (q == '"') {
                        closed = true;
                        break;
                    }
                    word += q;
                }
                if (!closed) {
                    error = {line, "unterminated quoted text"};
                    return false;
                }
                word += '"';
                continue;
            }
            word += script[i++];
        }
        if (!take(std::string_view(word), line)) return false;
    }
    return true;
}

// Hands the keys a quoted text stands for to add; text holds the quotes and escapes.
template <typename Add>
bool text_keys(std::string_view quoted, Add&& add, std::string& bad) {
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        char c = quoted[i];
        // split_words kept only \" and \\ as pairs; any other backslash is typed.
        if (c == '\\' && i + 2 < quoted.size() && (quoted[i + 1] == '"' || quoted[i + 1] == '\\')) c = quoted[++i];
        const auto key = key_for_char(c);
        if (!key || c < ' ' || c > '~') {
            bad = std::string(1, c);
            return false;
        }
        add(*key);
    }
    return true;
}

}  // namespace

std::optional<uint16_t> key_for_name(const std::string& name) {
    const std::string n = lower(name);
    for (const NamedKey& k : named_keys)
        if (k.name == n) return k.key;
    if (n.size() >= 2 && n.size() <= 3 && n[0] == 'f') {
        int number = 0;
        for (std::size_t i = 1; i < n.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(n[i]))) return std::nullopt;
            number = number * 10 + (n[i] - '0');
        }
        if (number >= 1 && number <= 10 && n[1] != '0') return make_key(static_cast<uint8_t>(scan::f1 + number - 1), 0);
        return std::nullopt;
    }
    if (n.size() == 5 && n.compare(0, 4, "alt-") == 0 && n[4] >= 'a' && n[4] <= 'z') return alt_letter_key(n[4]);
    return std::nullopt;
}

std::span<const uint16_t> KeyScript::keys(const ScriptStep& step) const {
    switch (step.kind) {
    case ScriptStep::Kind::key: return {&step.key, 1};
    case ScriptStep::Kind::burst: {
        const Burst& b = bursts.at(step.item);
        return std::span<const uint16_t>(burst_keys).subspan(b.first, b.count);
    }
    case ScriptStep::Kind::snap:
    case ScriptStep::Kind::ctrl_break: break;
    }
    return {};
}

const std::string& KeyScript::path(const ScriptStep& step) const {
    static const std::string none;
    return step.kind == ScriptStep::Kind::snap ? snap_paths.at(step.item) : none;
}

std::optional<KeyScript> parse_key_script(const std::string& text, ScriptError& error) {
    // Places in the script's tables are 32-bit, and a script has fewer keys than bytes.
    if (text.size() >= std::numeric_limits<uint32_t>::max()) {
        error = {1, "the script is longer than 4 GiB"};
        return std::nullopt;
    }
    // A quote left open is reported before any word is looked at, wherever it is.
    // The same pass bounds the number of steps, so that the table is not copied as it grows.
    std::size_t most_steps = 0;
    const bool split = split_words(text, error, [&](std::string_view word, int) {
        most_steps += word.find('"') == std::string_view::npos ? 1 : word.size();
        return true;
    });
    if (!split) return std::nullopt;

    KeyScript script;
    script.steps.reserve(most_steps);
    bool in_burst = false;
    int burst_line = 0;
    auto add_key = [&](uint16_t key, int line) {
        if (in_burst) {
            script.burst_keys.push_back(key);
            ++script.bursts.back().count;
        } else {
            script.steps.push_back({ScriptStep::Kind::key, key, 0, line});
        }
    };
    auto fail = [&](int line, std::string message) {
        error = {line, std::move(message)};
        return false;
    };

    const bool parsed = split_words(text, error, [&](std::string_view t, int line) {
        // Burst brackets may stand alone or cling to the first and last keys.
        bool opens = false, closes = false;
        if (!t.empty() && t.front() == '[') {
            opens = true;
            t.remove_prefix(1);
        }
        if (!t.empty() && t.back() == ']') {
            closes = true;
            t.remove_suffix(1);
        }
        if (opens) {
            if (in_burst) return fail(line, "a burst cannot start inside another burst");
            in_burst = true;
            burst_line = line;
            script.bursts.push_back({static_cast<uint32_t>(script.burst_keys.size()), 0});
        }
        if (!t.empty()) {
            const std::string token(t);
            if (token.front() == '"') {
                std::string bad;
                if (token.size() < 2 || token.back() != '"')
                    return fail(line, "text after a quoted text: " + shown(token));
                if (!text_keys(
                        token, [&](uint16_t key) { add_key(key, line); }, bad))
                    return fail(line, "no key types '" + shown(bad) + "'");
            } else if (lower(token).compare(0, 5, "snap:") == 0) {
                if (in_burst) return fail(line, "a snap cannot stand inside a burst");
                if (token.size() == 5) return fail(line, "snap: needs a file path");
                script.steps.push_back(
                    {ScriptStep::Kind::snap, 0, static_cast<uint32_t>(script.snap_paths.size()), line});
                script.snap_paths.push_back(token.substr(5));
            } else if (lower(token) == "ctrl-break") {
                if (in_burst) return fail(line, "ctrl-break cannot stand inside a burst");
                script.steps.push_back({ScriptStep::Kind::ctrl_break, 0, 0, line});
            } else if (token.size() == 1) {
                const auto key = key_for_char(token[0]);
                if (!key || token[0] < ' ' || token[0] > '~') return fail(line, "no key types '" + shown(token) + "'");
                add_key(*key, line);
            } else if (const auto key = key_for_name(token)) {
                add_key(*key, line);
            } else {
                return fail(line, "unknown key '" + shown(token) + "'");
            }
        }
        if (closes) {
            if (!in_burst) return fail(line, "']' without a '[' before it");
            in_burst = false;
            script.steps.push_back(
                {ScriptStep::Kind::burst, 0, static_cast<uint32_t>(script.bursts.size() - 1), burst_line});
        }
        return true;
    });
    if (!parsed) return std::nullopt;
    if (in_burst) {
        error = {burst_line, "a burst is not closed with ']'"};
        return std::nullopt;
    }
    return script;
}

}  // namespace platform
