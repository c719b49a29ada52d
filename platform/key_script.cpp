#include "platform/key_script.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "platform/keyboard.h"

namespace platform {

namespace {

struct NamedKey {
    std::string_view name;
    uint16_t key;
};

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

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Splits the script into words, keeping quoted texts whole and dropping comments.
struct Word {
    std::string text;
    int line;
    bool quoted;
};

bool split_words(const std::string& script, std::vector<Word>& words, ScriptError& error) {
    int line = 1;
    std::size_t i = 0;
    const std::size_t n = script.size();
    while (i < n) {
        const char c = script[i];
        if (c == '\n') { ++line; ++i; continue; }
        if (std::isspace(static_cast<unsigned char>(c))) { ++i; continue; }
        if (c == '#') {
            while (i < n && script[i] != '\n') ++i;
            continue;
        }
        // A word; a quoted text inside it runs to its closing quote.
        Word w{"", line, false};
        while (i < n && !std::isspace(static_cast<unsigned char>(script[i]))) {
            if (script[i] == '"') {
                w.quoted = true;
                w.text += '"';
                ++i;
                bool closed = false;
                while (i < n) {
                    const char q = script[i];
                    if (q == '\n') break;
                    if (q == '\\' && i + 1 < n && (script[i + 1] == '"' || script[i + 1] == '\\')) {
                        w.text += '\\';
                        w.text += script[i + 1];
                        i += 2;
                        continue;
                    }
                    ++i;
                    if (q == '"') { closed = true; break; }
                    w.text += q;
                }
                if (!closed) {
                    error = {line, "unterminated quoted text"};
                    return false;
                }
                w.text += '"';
                continue;
            }
            w.text += script[i++];
        }
        words.push_back(std::move(w));
    }
    return true;
}

// The keys a quoted text stands for; text holds the quotes and escapes.
bool text_keys(const std::string& quoted, std::vector<uint16_t>& keys, std::string& bad) {
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        char c = quoted[i];
        // split_words kept only \" and \\ as pairs; any other backslash is typed.
        if (c == '\\' && i + 2 < quoted.size() && (quoted[i + 1] == '"' || quoted[i + 1] == '\\')) c = quoted[++i];
        const auto key = key_for_char(c);
        if (!key || c < ' ' || c > '~') {
            bad = std::string(1, c);
            return false;
        }
        keys.push_back(*key);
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
        if (number >= 1 && number <= 10 && n[1] != '0')
            return make_key(static_cast<uint8_t>(scan::f1 + number - 1), 0);
        return std::nullopt;
    }
    if (n.size() == 5 && n.compare(0, 4, "alt-") == 0 && n[4] >= 'a' && n[4] <= 'z')
        return alt_letter_key(n[4]);
    return std::nullopt;
}

std::optional<std::vector<ScriptStep>> parse_key_script(const std::string& text, ScriptError& error) {
    std::vector<Word> words;
    if (!split_words(text, words, error)) return std::nullopt;

    std::vector<ScriptStep> steps;
    bool in_burst = false;
    ScriptStep burst;
    auto add_keys = [&](const std::vector<uint16_t>& keys, int line) {
        if (in_burst) {
            burst.keys.insert(burst.keys.end(), keys.begin(), keys.end());
        } else {
            for (uint16_t k : keys) steps.push_back({ScriptStep::Kind::key, {k}, {}, line});
        }
    };

    for (Word& w : words) {
        std::string_view t = w.text;
        // Burst brackets may stand alone or cling to the first and last keys.
        bool opens = false, closes = false;
        if (!t.empty() && t.front() == '[') { opens = true; t.remove_prefix(1); }
        if (!t.empty() && t.back() == ']') {
            closes = true;
            t.remove_suffix(1);
        }
        if (opens) {
            if (in_burst) {
                error = {w.line, "a burst cannot start inside another burst"};
                return std::nullopt;
            }
            in_burst = true;
            burst = ScriptStep{ScriptStep::Kind::burst, {}, {}, w.line};
        }
        if (!t.empty()) {
            const std::string token(t);
            if (token.front() == '"') {
                std::vector<uint16_t> keys;
                std::string bad;
                if (token.size() < 2 || token.back() != '"') {
                    error = {w.line, "text after a quoted text: " + token};
                    return std::nullopt;
                }
                if (!text_keys(token, keys, bad)) {
                    error = {w.line, "no key types '" + bad + "'"};
                    return std::nullopt;
                }
                add_keys(keys, w.line);
            } else if (lower(token).compare(0, 5, "snap:") == 0) {
                if (in_burst) {
                    error = {w.line, "a snap cannot stand inside a burst"};
                    return std::nullopt;
                }
                if (token.size() == 5) {
                    error = {w.line, "snap: needs a file path"};
                    return std::nullopt;
                }
                steps.push_back({ScriptStep::Kind::snap, {}, token.substr(5), w.line});
            } else if (lower(token) == "ctrl-break") {
                if (in_burst) {
                    error = {w.line, "ctrl-break cannot stand inside a burst"};
                    return std::nullopt;
                }
                steps.push_back({ScriptStep::Kind::ctrl_break, {}, {}, w.line});
            } else if (token.size() == 1) {
                const auto key = key_for_char(token[0]);
                if (!key || token[0] < ' ' || token[0] > '~') {
                    error = {w.line, "no key types '" + token + "'"};
                    return std::nullopt;
                }
                add_keys({*key}, w.line);
            } else if (const auto key = key_for_name(token)) {
                add_keys({*key}, w.line);
            } else {
                error = {w.line, "unknown key '" + token + "'"};
                return std::nullopt;
            }
        }
        if (closes) {
            if (!in_burst) {
                error = {w.line, "']' without a '[' before it"};
                return std::nullopt;
            }
            in_burst = false;
            steps.push_back(std::move(burst));
            burst = ScriptStep{};
        }
    }
    if (in_burst) {
        error = {burst.line, "a burst is not closed with ']'"};
        return std::nullopt;
    }
    return steps;
}

}  // namespace platform
