#include "cli/json_format.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

namespace cli {

namespace {

using timbre::Field;
using timbre::Shown;

// The key of a field's value: its label without the colon after it.
std::string value_key(const Field& f) {
    std::string label = parameter_label(f);
    while (!label.empty() && (label.back() == ':' || label.back() == ' ')) label.pop_back();
    return label;
}

std::string shown_name(const timbre::TimbreData& data) { return library::trimmed_name(timbre_name_text(data).c_str()); }

std::string shown_entry_name(std::span<const uint8_t> bytes) {
    return library::trimmed_name(text_until_zero(bytes).c_str());
}

template <typename Table>
std::optional<int> table_entry(const Table& table, uint8_t value) {
    if (value >= table.size()) return std::nullopt;
    return table[value];
}

// The value as a JSON value: a number where the screen shows one, a text
// where it shows words or a letter, the byte itself for bars and envelope points.
std::string json_value(const Field& f, const timbre::TimbreData& data) {
    const uint8_t value = data[static_cast<std::size_t>(f.position)];
    auto number_or_unknown = [](std::optional<int> n) {
        return n ? std::to_string(*n) : json_string(timbre::unknown_value);
    };
    switch (f.shown) {
    case Shown::name: return json_string(escaped(shown_name(data)));
    case Shown::card: return json_string(escaped(timbre::field_text(f, data)));
    case Shown::number: return std::to_string(timbre::shown_number(value, f.bias));
    case Shown::bender_table: return number_or_unknown(table_entry(timbre::bender_lower_values, value));
    case Shown::pitch_table: return number_or_unknown(table_entry(timbre::pitch_sens_values, value));
    case Shown::waveform:
        return json_string(value < timbre::waveform_names.size() ? timbre::waveform_names[value]
                                                                 : timbre::unknown_value);
    case Shown::bar:
    case Shown::envelope: return std::to_string(value);
    }
    return "null";
}

std::string number_list(std::span<const uint8_t> bytes) {
    std::string out = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) out += (i == 0 ? "" : ", ") + std::to_string(bytes[i]);
    return out + "]";
}

// The fields in the order of their bytes, for the "bytes" object.
std::vector<const Field*> fields_by_position() {
    std::vector<const Field*> order;
    for (const Field& f : timbre::fields) order.push_back(&f);
    std::sort(order.begin(), order.end(), [](const Field* a, const Field* b) { return a->position < b->position; });
    return order;
}

// --- reading ---

struct Value {
    enum class Kind { null, boolean, number, string, array, object } kind = Kind::null;
    int line = 0;
    bool whole = true;     // a number without fraction or exponent that fits
    long long number = 0;  // when whole
    std::string text;
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members;
};

// A JSON reader that keeps the line of every value for the messages.
class Reader {
public:
    Reader(const std::string& path, std::string_view text) : path_(path), text_(text) {}

    Value document() {
        Value v = value(0);
        blanks();
        if (at_ < text_.size()) fail("text after the end of the JSON value");
        return v;
    }

private:
    static constexpr int max_depth = 64;

    [[noreturn]] void fail(const std::string& why) const {
        throw Failure(input_name(path_) + ":" + std::to_string(line_) + ": not a JSON export: " + why);
    }
    void blanks() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\n') ++line_;
            else if (c != ' ' && c != '\t' && c != '\r') break;
            ++at_;
        }
    }
    bool take(char c) {
        blanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!take(c)) fail(std::string("'") + c + "' expected");
    }
    bool word(std::string_view w) {
        if (text_.substr(at_, w.size()) != w) return false;
        at_ += w.size();
        return true;
    }

    Value value(int depth) {
        if (depth > max_depth) fail("nested deeper than " + std::to_string(max_depth));
        blanks();
        Value v;
        v.line = line_;
        if (at_ >= text_.size()) fail("the text ends where a value was expected");
        const char c = text_[at_];
        if (c == '{') {
            ++at_;
            v.kind = Value::Kind::object;
            if (take('}')) return v;
            do {
                blanks();
                if (at_ >= text_.size() || text_[at_] != '"') fail("a key in quotes expected");
                std::string key = string();
                expect(':');
                v.members.emplace_back(std::move(key), value(depth + 1));
            } while (take(','));
            expect('}');
        } else if (c == '[') {
            ++at_;
            v.kind = Value::Kind::array;
            if (take(']')) return v;
            do v.items.push_back(value(depth + 1));
            while (take(','));
            expect(']');
        } else if (c == '"') {
            v.kind = Value::Kind::string;
            v.text = string();
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            number(v);
        } else if (word("true") || word("false")) {
            v.kind = Value::Kind::boolean;
        } else if (word("null")) {
            v.kind = Value::Kind::null;
        } else {
            fail(std::string("unexpected ") + (c >= 32 && c <= 126 ? std::string("'") + c + "'" : "byte"));
        }
        return v;
    }

    void number(Value& v) {
        v.kind = Value::Kind::number;
        const std::size_t from = at_;
        if (text_[at_] == '-') ++at_;
        auto digits = [&] {
            const std::size_t start = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
            return at_ > start;
        };
        if (!digits()) fail("a digit expected");
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            v.whole = false;
            if (!digits()) fail("a digit expected after the point");
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            v.whole = false;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            if (!digits()) fail("a digit expected in the exponent");
        }
        v.text = std::string(text_.substr(from, at_ - from));
        if (v.whole) {
            const auto [end, error] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), v.number);
            v.whole = error == std::errc() && end == v.text.data() + v.text.size();
        }
    }

    // Characters past 255 have no place in a name of one-byte characters.
    std::string string() {
        ++at_;  // the opening quote
        std::string out;
        for (;;) {
            if (at_ >= text_.size()) fail("a text without its closing quote");
            const char c = text_[at_++];
            if (c == '"') return out;
            if (c == '\n') fail("a line break inside a text");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) fail("a text without its closing quote");
            const char e = text_[at_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned code = 0;
                const std::string_view hex = text_.substr(at_, 4);
                const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), code, 16);
                if (hex.size() != 4 || error != std::errc() || end != hex.data() + 4)
                    fail("\\u without four hex digits");
                if (code > 255) fail("\\u" + std::string(hex) + " is no character of one byte");
                at_ += 4;
                out += static_cast<char>(code);
                break;
            }
            default: fail(std::string("unknown escape \\") + e);
            }
        }
    }

    const std::string& path_;
    std::string_view text_;
    std::size_t at_ = 0;
    int line_ = 1;
};

// Undoes escaped(): \xHH and \\; false for a backslash that starts neither.
bool unescaped(const std::string& text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (i + 3 < text.size() && text[i + 1] == 'x') {
            unsigned code = 0;
            const auto [end, error] = std::from_chars(text.data() + i + 2, text.data() + i + 4, code, 16);
            if (error != std::errc() || end != text.data() + i + 4) return false;
            out += static_cast<char>(code);
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

// One record's object taken apart; what is wrong goes into the problems.
class RecordReader {
public:
    RecordReader(const Value& object, std::size_t number, OutOfRange out_of_range, std::vector<JsonProblem>& problems)
        : object_(object), number_(number), out_of_range_(out_of_range), problems_(problems) {}

    // The record, or nothing when it is to be left out.
    std::optional<library::LibraryRecord> read() {
        if (object_.kind != Value::Kind::object) {
            problem(object_.line, "is not an object");
            return std::nullopt;
        }
        check_keys();
        library::LibraryRecord raw;
        const std::size_t before = problems_.size();
        read_bytes(raw);
        if (problems_.size() != before) return std::nullopt;  // nothing to compare the values with

        library::LibraryRecord record = raw;
        read_entry_name(raw, record);
        for (const Field& f : timbre::fields) read_field(f, raw.data, record.data);
        if (broken_ || (refused_ && out_of_range_ == OutOfRange::refused)) return std::nullopt;
        return record;
    }

private:
    const Value* required(const Value& in, const std::string& key, const std::string& where) {
        for (const auto& [k, v] : in.members)
            if (k == key) return &v;
        problem(in.line, "no \"" + key + "\"" + where);
        return nullptr;
    }
    void problem(int line, const std::string& text) {
        problems_.push_back({line, "record " + std::to_string(number_) + ": " + text});
        broken_ = true;
    }
    // byte < 0: the name's 24 bytes.
    void out_of_range(int line, const std::string& text, int byte) {
        const bool taken = out_of_range_ == OutOfRange::taken_from_bytes;
        const std::string from = byte < 0 ? "; taken from its bytes" : "; taken from its byte " + std::to_string(byte);
        problems_.push_back({line, "record " + std::to_string(number_) + ": " + text + (taken ? from : "")});
        refused_ = true;
    }

    void check_keys() {
        std::vector<std::string> known = {"index", "entry_name", "entry_name_bytes", "bytes"};
        for (const Field& f : timbre::fields) known.push_back(value_key(f));
        std::vector<std::string> seen;
        for (const auto& [k, v] : object_.members) {
            if (std::find(known.begin(), known.end(), k) == known.end())
                problem(v.line, "unknown key \"" + escaped(k) + "\"");
            else if (std::find(seen.begin(), seen.end(), k) != seen.end()) problem(v.line, "\"" + k + "\" given twice");
            seen.push_back(k);
        }
    }

    // A byte: a whole number from 0 to 255.
    bool read_byte(const Value& v, const std::string& what, uint8_t& byte) {
        if (v.kind != Value::Kind::number || !v.whole || v.number < 0 || v.number > 255) {
            problem(v.line, what + " must be a byte from 0 to 255");
            return false;
        }
        byte = static_cast<uint8_t>(v.number);
        return true;
    }
    void read_byte_list(const Value& v, const std::string& what, std::span<uint8_t> bytes) {
        if (v.kind != Value::Kind::array || v.items.size() != bytes.size()) {
            problem(v.line, what + " must be a list of " + std::to_string(bytes.size()) + " bytes");
            return;
        }
        for (std::size_t i = 0; i < bytes.size(); ++i) read_byte(v.items[i], what, bytes[i]);
    }

    void read_bytes(library::LibraryRecord& raw) {
        if (const Value* names = required(object_, "entry_name_bytes", ""))
            read_byte_list(*names, "entry_name_bytes", raw.entry_name);
        const Value* bytes = required(object_, "bytes", "");
        if (bytes == nullptr) return;
        if (bytes->kind != Value::Kind::object) {
            problem(bytes->line, "bytes must be an object");
            return;
        }
        for (const auto& [k, v] : bytes->members) {
            const bool known =
                std::any_of(timbre::fields.begin(), timbre::fields.end(), [&](const Field& f) { return k == f.name; });
            if (!known) problem(v.line, "bytes: unknown key \"" + escaped(k) + "\"");
        }
        for (const Field& f : timbre::fields) {
            const Value* v = required(*bytes, f.name, " in bytes");
            if (v == nullptr) continue;
            const auto at = static_cast<std::size_t>(f.position);
            if (f.shown == Shown::name) read_byte_list(*v, f.name, std::span(raw.data.bytes).subspan(at, 24));
            else read_byte(*v, f.name, raw.data[at]);
        }
    }

    void read_entry_name(const library::LibraryRecord& raw, library::LibraryRecord& record) {
        const Value* v = required(object_, "entry_name", "");
        if (v == nullptr) return;
        std::string name;
        if (v->kind != Value::Kind::string || !unescaped(v->text, name)) {
            problem(v->line, "entry_name must be a text, with \\xHH and \\\\ as the export writes them");
            return;
        }
        if (name == shown_entry_name(raw.entry_name)) return;  // the bytes say what follows the text
        const bool typable = name.size() <= library::name_size &&
                             std::all_of(name.begin(), name.end(), [](char c) { return c >= 32 && c <= 126; });
        if (!typable) {
            problem(v->line,
                    "entry_name \"" + escaped(name) + "\" is not one the name prompt takes (12 characters 32..126)");
            return;
        }
        record.entry_name = library::typed_entry_name(name);
    }

    void read_field(const Field& f, const timbre::TimbreData& raw, timbre::TimbreData& data) {
        const std::string key = value_key(f);
        const Value* v = required(object_, key, "");
        if (v == nullptr) return;
        const auto at = static_cast<std::size_t>(f.position);
        const uint8_t byte = raw[at];
        auto outside = [&](const std::string& shown, const std::string& range) {
            out_of_range(v->line, key + " " + shown + " is outside " + range, f.shown == Shown::name ? -1 : byte);
        };
        auto number_text = [&] { return v->kind == Value::Kind::string ? json_string(v->text) : v->text; };
        auto whole_number = [&]() -> std::optional<long long> {
            if (v->kind == Value::Kind::number && v->whole) return v->number;
            if (v->kind == Value::Kind::string && v->text == timbre::unknown_value) return std::nullopt;
            problem(v->line, key + " must be a whole number");
            return std::nullopt;
        };
        // Of the bytes in range that show the value, the stored one if it is one of them.
        auto pick = [&](auto shows, long long value, const std::string& range) {
            if (byte >= f.min && byte <= f.max && shows(byte) == value) return;  // data[at] is byte already
            for (int b = f.min; b <= f.max; ++b)
                if (shows(static_cast<uint8_t>(b)) == value) {
                    data[at] = static_cast<uint8_t>(b);
                    return;
                }
            outside(std::to_string(value), range);
        };

        switch (f.shown) {
        case Shown::name: {
            std::string name;
            if (v->kind != Value::Kind::string || !unescaped(v->text, name)) {
                problem(v->line, key + " must be a text, with \\xHH and \\\\ as the export writes them");
                return;
            }
            if (name == shown_name(raw)) {
                const bool nibbles =
                    std::all_of(raw.bytes.begin(), raw.bytes.begin() + 24, [](uint8_t b) { return b <= 15; });
                if (!nibbles) outside("(its bytes)", "nibbles 0..15");
                return;
            }
            if (name.size() > 12) {
                outside("\"" + escaped(name) + "\"", "12 characters");
                return;
            }
            name.resize(12, ' ');
            timbre::encode_timbre_name(data, name.c_str());
            return;
        }
        case Shown::card: {
            std::string card;
            const bool text = v->kind == Value::Kind::string && unescaped(v->text, card);
            if (text && card == timbre::field_text(f, raw) && byte >= f.min && byte <= f.max) return;
            if (text && card == "I") data[at] = 0;
            else if (text && card.size() == 1 && card[0] >= '1' && card[0] <= '9')
                data[at] = static_cast<uint8_t>(card[0] - '0');
            else if (!text) problem(v->line, key + " must be a text");
            else outside(json_string(v->text), "\"I\", \"1\"..\"9\"");
            return;
        }
        case Shown::waveform: {
            const auto& names = timbre::waveform_names;
            const auto it =
                v->kind == Value::Kind::string ? std::find(names.begin(), names.end(), v->text) : names.end();
            if (v->kind != Value::Kind::string) problem(v->line, key + " must be a text");
            else if (it == names.end() || it - names.begin() < f.min || it - names.begin() > f.max)
                outside(json_string(v->text), std::string("\"") + names[static_cast<std::size_t>(f.min)] + "\"..\"" +
                                                  names[static_cast<std::size_t>(f.max)] + "\"");
            else data[at] = static_cast<uint8_t>(it - names.begin());
            return;
        }
        case Shown::bender_table:
        case Shown::pitch_table: {
            const auto shows = [&](uint8_t b) -> long long {
                const auto n = f.shown == Shown::bender_table ? table_entry(timbre::bender_lower_values, b)
                                                              : table_entry(timbre::pitch_sens_values, b);
                return n ? *n : -1000;
            };
            const std::string range = std::to_string(shows(static_cast<uint8_t>(f.min))) + ".." +
                                      std::to_string(shows(static_cast<uint8_t>(f.max)));
            const auto value = whole_number();
            if (value) pick(shows, *value, range);
            else if (!broken_) outside(number_text(), range);
            return;
        }
        case Shown::number:
        case Shown::bar:
        case Shown::envelope: {
            const int bias = f.shown == Shown::number ? f.bias : 0;
            const auto shows = [&](uint8_t b) -> long long { return timbre::shown_number(b, bias); };
            const std::string range = std::to_string(f.min - bias) + ".." + std::to_string(f.max - bias);
            const auto value = whole_number();
            if (value) pick(shows, *value, range);
            else if (!broken_) outside(number_text(), range);
            return;
        }
        }
    }

    const Value& object_;
    std::size_t number_;
    OutOfRange out_of_range_;
    std::vector<JsonProblem>& problems_;
    bool broken_ = false;   // cannot be imported even from its bytes
    bool refused_ = false;  // a value outside its range
};

}  // namespace

std::string library_json(const Library& lib, std::span<const std::size_t> chosen) {
    static const std::vector<const Field*> by_position = fields_by_position();
    std::string out = "[";
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        const library::LibraryRecord& r = lib.records[chosen[k]];
        out += k == 0 ? "\n" : ",\n";
        out += "  {\n    \"index\": " + std::to_string(chosen[k] + 1) + ",\n";
        out += "    " + json_name("entry_name", r.entry_name) + ",\n";
        for (const Field& f : timbre::fields)
            out += "    " + json_string(value_key(f)) + ": " + json_value(f, r.data) + ",\n";
        out += "    \"bytes\": {\n";
        for (std::size_t i = 0; i < by_position.size(); ++i) {
            const Field& f = *by_position[i];
            const auto at = static_cast<std::size_t>(f.position);
            const std::string value = f.shown == Shown::name ? number_list(std::span(r.data.bytes).subspan(at, 24))
                                                             : std::to_string(r.data[at]);
            out += "      \"" + std::string(f.name) + "\": " + value + (i + 1 == by_position.size() ? "\n" : ",\n");
        }
        out += "    }\n  }";
    }
    return out + (chosen.empty() ? "]\n" : "\n]\n");
}

JsonContents records_from_json(const std::string& path, std::string_view text, OutOfRange out_of_range) {
    const Value document = Reader(path, text).document();
    if (document.kind != Value::Kind::array && document.kind != Value::Kind::object)
        throw Failure(input_name(path) + ":" + std::to_string(document.line) +
                      ": not a JSON export: an array of records expected");
    const std::vector<Value> single = {document};
    const std::vector<Value>& items = document.kind == Value::Kind::array ? document.items : single;
    JsonContents contents;
    for (std::size_t i = 0; i < items.size(); ++i) {
        RecordReader reader(items[i], i + 1, out_of_range, contents.problems);
        if (auto record = reader.read()) contents.records.push_back(*record);
        else ++contents.skipped;
    }
    return contents;
}

}  // namespace cli
