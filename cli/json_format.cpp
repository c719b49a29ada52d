#include "cli/json_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <optional>
#include <unordered_map>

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

// The fields in the order of their bytes, for the "bytes" object.
std::vector<const Field*> fields_by_position() {
    std::vector<const Field*> order;
    for (const Field& f : timbre::fields) order.push_back(&f);
    std::sort(order.begin(), order.end(), [](const Field* a, const Field* b) { return a->position < b->position; });
    return order;
}

// --- reading ---
//
// The text is read once, from its start to its end, and of it only what the
// record under way needs is kept: every value of its keys, reduced to what
// the checks look at. A file of any content costs its own text and little
// more, and each byte of it is looked at a bounded number of times.

// Of a text or a key this many characters are kept: more than any name or word
// an export holds. Messages show a longer one cut, with "…" after it.
constexpr std::size_t kept_characters = 64;

// A value as the checks see it: its kind and line, its number, a text's first
// characters, a list's first items (as many as its key may hold).
struct Value {
    enum class Kind { null, boolean, number, string, array, object } kind = Kind::null;
    int line = 0;
    bool whole = true;     // a number without fraction or exponent that fits
    long long number = 0;  // when whole
    std::string text;      // a text's first kept_characters
    bool cut = false;      // the text has more than those
    std::vector<Value> items;
    std::size_t item_count = 0;  // a list's items, kept or not
};

constexpr const char* cut_mark = "\u2026";

// A text or key as a message shows it.
std::string message_text(std::string_view text, bool cut) { return escaped(text) + (cut ? cut_mark : ""); }
std::string message_json(const Value& v) { return json_string(v.text) + (v.cut ? cut_mark : ""); }

// The keys of a record's object: its own four, then each field's value under
// its label, in the order of timbre::fields.
enum : std::size_t { key_index, key_entry_name, key_entry_name_bytes, key_bytes, key_first_value };
constexpr std::size_t record_key_count = key_first_value + timbre::fields.size();

// Keys to their places, found by a hash: a doubled key costs what any other does.
class KeyTable {
public:
    explicit KeyTable(std::vector<std::string> names) : names_(std::move(names)) {
        for (std::size_t i = 0; i < names_.size(); ++i) places_.emplace(names_[i], i);
    }
    std::optional<std::size_t> place(const std::string& key) const {
        const auto it = places_.find(key);
        if (it == places_.end()) return std::nullopt;
        return it->second;
    }
    const std::string& name(std::size_t place) const { return names_[place]; }

private:
    std::vector<std::string> names_;
    std::unordered_map<std::string, std::size_t> places_;
};

const KeyTable& record_keys() {
    static const KeyTable table([] {
        std::vector<std::string> names = {"index", "entry_name", "entry_name_bytes", "bytes"};
        for (const Field& f : timbre::fields) names.push_back(value_key(f));
        return names;
    }());
    return table;
}

// The keys of "bytes": the fields' names, in the order of timbre::fields.
const KeyTable& byte_keys() {
    static const KeyTable table([] {
        std::vector<std::string> names;
        for (const Field& f : timbre::fields) names.emplace_back(f.name);
        return names;
    }());
    return table;
}

std::size_t field_place(const Field& f) { return static_cast<std::size_t>(&f - timbre::fields.data()); }

// A record's object as read: the first value of each key it may hold.
struct RecordValues {
    std::size_t number = 0;     // from 1, in file order
    int line = 0;               // of its '{'
    bool broken = false;        // a key not known, or given twice
    bool bytes_broken = false;  // so in "bytes"
    std::array<std::optional<Value>, record_key_count> values;
    std::array<std::optional<Value>, timbre::fields.size()> bytes;  // when "bytes" is an object
};

// The first listed_problems problems with their text; the others counted.
class ProblemList {
public:
    explicit ProblemList(JsonContents& contents) : contents_(contents) {}
    // text() is made only for a problem that is listed: a file of a million
    // problems costs no million texts.
    template <typename Text>
    void add(int line, Text text) {
        if (contents_.problems.size() < listed_problems) contents_.problems.push_back({line, text()});
        ++contents_.problem_count;
    }

private:
    JsonContents& contents_;
};

std::string record_prefix(std::size_t number) { return "record " + std::to_string(number) + ": "; }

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

// One record's values checked and made into a record; what is wrong goes into
// the problems.
class RecordReader {
public:
    RecordReader(const RecordValues& values, OutOfRange out_of_range, ProblemList& problems)
        : values_(values), out_of_range_(out_of_range), problems_(problems), broken_(values.broken) {}

    // The record, or nothing when it is to be left out.
    std::optional<library::LibraryRecord> read() {
        library::LibraryRecord raw;
        const std::size_t before = problem_count_;
        read_bytes(raw);
        // Without its bytes there is nothing to compare the values with.
        if (problem_count_ != before || values_.bytes_broken) return std::nullopt;

        library::LibraryRecord record = raw;
        read_entry_name(raw, record);
        for (const Field& f : timbre::fields) read_field(f, raw.data, record.data);
        if (broken_ || (refused_ && out_of_range_ == OutOfRange::refused)) return std::nullopt;
        compare(raw, record);
        return record;
    }

private:
    const Value* value_of(std::size_t key) {
        const std::optional<Value>& v = values_.values[key];
        if (!v) problem(values_.line, "no \"" + record_keys().name(key) + "\"");
        return v ? &*v : nullptr;
    }
    void problem(int line, const std::string& text) {
        note(line, text);
        ++problem_count_;
        broken_ = true;
    }
    // Said, without leaving the record out.
    void note(int line, const std::string& text) {
        problems_.add(line, [&] { return record_prefix(values_.number) + text; });
    }
    // byte < 0: the name's 24 bytes.
    void out_of_range(int line, const std::string& text, int byte) {
        const bool taken = out_of_range_ == OutOfRange::taken_from_bytes;
        const std::string from = byte < 0 ? "; taken from its bytes" : "; taken from its byte " + std::to_string(byte);
        note(line, text + (taken ? from : ""));
        refused_ = true;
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
        if (v.kind != Value::Kind::array || v.item_count != bytes.size()) {
            problem(v.line, what + " must be a list of " + std::to_string(bytes.size()) + " bytes");
            return;
        }
        for (std::size_t i = 0; i < bytes.size(); ++i) read_byte(v.items[i], what, bytes[i]);
    }

    void read_bytes(library::LibraryRecord& raw) {
        if (const Value* names = value_of(key_entry_name_bytes))
            read_byte_list(*names, "entry_name_bytes", raw.entry_name);
        const Value* bytes = value_of(key_bytes);
        if (bytes == nullptr) return;
        if (bytes->kind != Value::Kind::object) {
            problem(bytes->line, "bytes must be an object");
            return;
        }
        for (const Field& f : timbre::fields) {
            const std::optional<Value>& v = values_.bytes[field_place(f)];
            if (!v) {
                problem(bytes->line, "no \"" + std::string(f.name) + "\" in bytes");
                continue;
            }
            const auto at = static_cast<std::size_t>(f.position);
            if (f.shown == Shown::name) read_byte_list(*v, f.name, std::span(raw.data.bytes).subspan(at, 24));
            else read_byte(*v, f.name, raw.data[at]);
        }
    }

    void read_entry_name(const library::LibraryRecord& raw, library::LibraryRecord& record) {
        const Value* v = value_of(key_entry_name);
        if (v == nullptr) return;
        std::string name;
        if (v->kind != Value::Kind::string || (!v->cut && !unescaped(v->text, name))) {
            problem(v->line, "entry_name must be a text, with \\xHH and \\\\ as the export writes them");
            return;
        }
        if (!v->cut && name == shown_entry_name(raw.entry_name)) return;  // the bytes say what follows the text
        const bool typable = !v->cut && name.size() <= library::name_size &&
                             std::all_of(name.begin(), name.end(), [](char c) { return c >= 32 && c <= 126; });
        if (!typable) {
            out_of_range(v->line,
                         "entry_name \"" + message_text(v->cut ? v->text : name, v->cut) +
                             "\" is not one the name prompt takes (12 characters 32..126)",
                         -1);
            return;
        }
        record.entry_name = library::typed_entry_name(name);
    }

    void read_field(const Field& f, const timbre::TimbreData& raw, timbre::TimbreData& data) {
        const std::string& key = record_keys().name(key_first_value + field_place(f));
        const Value* v = value_of(key_first_value + field_place(f));
        if (v == nullptr) return;
        const auto at = static_cast<std::size_t>(f.position);
        const uint8_t byte = raw[at];
        auto outside = [&](const std::string& shown, const std::string& range) {
            out_of_range(v->line, key + " " + shown + " is outside " + range, f.shown == Shown::name ? -1 : byte);
        };
        auto whole_number = [&]() -> std::optional<long long> {
            if (v->kind == Value::Kind::number && v->whole) return v->number;
            if (v->kind == Value::Kind::string && !v->cut && v->text == timbre::unknown_value) return std::nullopt;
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
            if (v->kind != Value::Kind::string || (!v->cut && !unescaped(v->text, name))) {
                problem(v->line, key + " must be a text, with \\xHH and \\\\ as the export writes them");
                return;
            }
            if (!v->cut && name == shown_name(raw)) {
                const bool nibbles =
                    std::all_of(raw.bytes.begin(), raw.bytes.begin() + 24, [](uint8_t b) { return b <= 15; });
                if (!nibbles) outside("(its bytes)", "nibbles 0..15");
                return;
            }
            if (v->cut || name.size() > 12) {
                outside("\"" + message_text(v->cut ? v->text : name, v->cut) + "\"", "12 characters");
                return;
            }
            timbre::set_timbre_name(data, name);
            return;
        }
        case Shown::card: {
            std::string card;
            const bool text = v->kind == Value::Kind::string && !v->cut && unescaped(v->text, card);
            if (text && card == timbre::field_text(f, raw) && byte >= f.min && byte <= f.max) return;
            if (text && card == "I") data[at] = 0;
            else if (text && card.size() == 1 && card[0] >= '1' && card[0] <= '9')
                data[at] = static_cast<uint8_t>(card[0] - '0');
            else if (v->kind != Value::Kind::string) problem(v->line, key + " must be a text");
            else outside(message_json(*v), "\"I\", \"1\"..\"9\"");
            return;
        }
        case Shown::waveform: {
            const auto& names = timbre::waveform_names;
            const auto it = v->kind == Value::Kind::string && !v->cut ? std::find(names.begin(), names.end(), v->text)
                                                                      : names.end();
            if (v->kind != Value::Kind::string) problem(v->line, key + " must be a text");
            else if (it == names.end() || it - names.begin() < f.min || it - names.begin() > f.max)
                outside(message_json(*v), std::string("\"") + names[static_cast<std::size_t>(f.min)] + "\"..\"" +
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
            else if (!broken_) outside(message_json(*v), range);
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
            else if (!broken_) outside(message_json(*v), range);
            return;
        }
        }
    }

    // Where a value would change its byte. With --raw the bytes are the
    // record: the byte stays, and a value that says otherwise is named. Without
    // it the value's byte is stored, which is an edit, said only where the value
    // is what the old byte shows too: a byte outside its range that looks like
    // one inside it (card 25 shows "I", as card 0 does), changed though
    // nobody edited it.
    void compare(const library::LibraryRecord& raw, library::LibraryRecord& record) {
        const bool bytes_win = out_of_range_ == OutOfRange::taken_from_bytes;
        if (bytes_win && record.entry_name != raw.entry_name) {
            note(values_.values[key_entry_name]->line, "entry_name \"" + escaped(shown_entry_name(record.entry_name)) +
                                                           "\" is not what entry_name_bytes hold (\"" +
                                                           escaped(shown_entry_name(raw.entry_name)) +
                                                           "\"); the bytes kept");
            record.entry_name = raw.entry_name;
        }
        for (const Field& f : timbre::fields) {
            const auto at = static_cast<std::size_t>(f.position);
            const std::size_t size = f.shown == Shown::name ? 24 : 1;
            const auto from = raw.data.bytes.begin() + static_cast<long>(at);
            const auto to = record.data.bytes.begin() + static_cast<long>(at);
            if (std::equal(from, from + static_cast<long>(size), to)) continue;
            const std::string& key = record_keys().name(key_first_value + field_place(f));
            const int line = values_.values[key_first_value + field_place(f)]->line;
            const std::string given = json_value(f, record.data), shown = json_value(f, raw.data);
            const std::string old_byte = std::to_string(raw.data[at]), new_byte = std::to_string(record.data[at]);
            if (size == 1 && given == shown)
                note(line, key + " " + given + " is shown by its byte " + old_byte + ", outside " +
                               std::to_string(f.min) + ".." + std::to_string(f.max) + ", and by byte " + new_byte +
                               (bytes_win ? "; the byte kept" : "; byte " + new_byte + " stored"));
            else if (bytes_win && size == 1)
                note(line,
                     key + " " + given + " is not what its byte " + old_byte + " shows (" + shown + "); the byte kept");
            else if (bytes_win)
                note(line, key + " " + given + " is not what its bytes show (" + shown + "); the bytes kept");
            if (bytes_win) std::copy(from, from + static_cast<long>(size), to);
        }
    }

    const RecordValues& values_;
    OutOfRange out_of_range_;
    ProblemList& problems_;
    bool broken_ = false;   // cannot be imported even from its bytes
    bool refused_ = false;  // a value outside its range
    std::size_t problem_count_ = 0;
};

// The JSON text read from its start to its end. Records are checked as each
// one's object ends; only the line of every value is kept for the messages.
class Reader {
public:
    Reader(const std::string& path, std::string_view text, OutOfRange out_of_range, JsonContents& contents,
           std::size_t wanted)
        : path_(path),
          text_(text),
          out_of_range_(out_of_range),
          contents_(contents),
          problems_(contents),
          wanted_(wanted) {}
    // Thrown at the first record past those wanted.
    struct Enough {};
    // After it: whether nothing but the array's end follows.
    bool only_end_left() {
        take(']');
        blanks();
        return at_ == text_.size();
    }

    // An array of records, or one record.
    void document() {
        blanks();
        const int line = line_;
        if (at('[')) {
            ++at_;
            std::size_t number = 0;
            if (!take(']')) {
                do item(++number, 1);
                while (take(','));
                expect(']');
            }
        } else if (at('{')) {
            item(1, 0);
        } else {
            value(nullptr, 0);
            end();
            throw Failure(input_name(path_) + ":" + std::to_string(line) +
                          ": not a JSON export: an array of records expected");
        }
        end();
    }

private:
    static constexpr int max_depth = 64;

    [[noreturn]] void fail(const std::string& why) const {
        throw Failure(input_name(path_) + ":" + std::to_string(line_) + ": not a JSON export: " + why);
    }
    void end() {
        blanks();
        if (at_ < text_.size()) fail("text after the end of the JSON value");
    }
    void blanks() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\n') ++line_;
            else if (c != ' ' && c != '\t' && c != '\r') break;
            ++at_;
        }
    }
    bool at(char c) const { return at_ < text_.size() && text_[at_] == c; }
    bool take(char c) {
        blanks();
        if (!at(c)) return false;
        ++at_;
        return true;
    }
    void expect(char c) {
        if (!take(c)) fail(std::string("'") + c + "' expected");
    }
    bool word(std::string_view w) {
        if (text_.substr(at_, w.size()) != w) return false;
        at_ += w.size();
        return true;
    }

    // An element of the document's array.
    void item(std::size_t number, int depth) {
        blanks();
        if (at('{')) {
            RecordValues values;
            values.number = number;
            record(values, depth);
            if (auto r = RecordReader(values, out_of_range_, problems_).read()) contents_.records.push_back(*r);
            else ++contents_.skipped;
            if (contents_.records.size() > wanted_) throw Enough{};
            return;
        }
        const int line = line_;
        value(nullptr, depth);
        problems_.add(line, [&] { return record_prefix(number) + "is not an object"; });
        ++contents_.skipped;
    }

    // A record's object, at its '{': each key's first value kept in its place.
    void record(RecordValues& r, int depth) {
        r.line = line_;
        ++at_;
        if (take('}')) return;
        do {
            std::string key;
            bool cut = false;
            member_key(key, cut);
            blanks();
            const int line = line_;
            const std::optional<std::size_t> place = cut ? std::nullopt : record_keys().place(key);
            if (!place) {
                key_problem(r, line, "unknown key \"" + message_text(key, cut) + "\"", r.broken);
                value(nullptr, depth + 1);
            } else if (r.values[*place]) {
                key_problem(r, line, "\"" + key + "\" given twice", r.broken);
                value(nullptr, depth + 1);
            } else if (*place == key_bytes && at('{')) {
                r.values[*place].emplace().kind = Value::Kind::object;
                r.values[*place]->line = line;
                bytes(r, depth + 1);
            } else {
                const std::size_t items = *place == key_entry_name_bytes ? library::name_size : 0;
                value(&r.values[*place].emplace(), depth + 1, items);
            }
        } while (take(','));
        expect('}');
    }

    // The object of "bytes", at its '{'.
    void bytes(RecordValues& r, int depth) {
        if (depth > max_depth) fail("nested deeper than " + std::to_string(max_depth));
        ++at_;
        if (take('}')) return;
        do {
            std::string key;
            bool cut = false;
            member_key(key, cut);
            blanks();
            const int line = line_;
            const std::optional<std::size_t> place = cut ? std::nullopt : byte_keys().place(key);
            if (!place) {
                key_problem(r, line, "bytes: unknown key \"" + message_text(key, cut) + "\"", r.bytes_broken);
                value(nullptr, depth + 1);
            } else if (r.bytes[*place]) {
                key_problem(r, line, "bytes: \"" + key + "\" given twice", r.bytes_broken);
                value(nullptr, depth + 1);
            } else {
                const bool name = timbre::fields[*place].shown == Shown::name;
                value(&r.bytes[*place].emplace(), depth + 1, name ? 24 : 0);
            }
        } while (take(','));
        expect('}');
    }

    void key_problem(const RecordValues& r, int line, const std::string& text, bool& broken) {
        problems_.add(line, [&] { return record_prefix(r.number) + text; });
        broken = true;
    }

    // A key and its colon.
    void member_key(std::string& key, bool& cut) {
        blanks();
        if (!at('"')) fail("a key in quotes expected");
        string(&key, &cut);
        expect(':');
    }

    // Any value; into v (when given) what the checks look at: its kind and
    // line, a number, a text's first characters, a list's first `items` items.
    void value(Value* v, int depth, std::size_t items = 0) {
        if (depth > max_depth) fail("nested deeper than " + std::to_string(max_depth));
        blanks();
        if (at_ >= text_.size()) fail("the text ends where a value was expected");
        const auto kind = [&](Value::Kind k) {
            if (v != nullptr) v->kind = k;
        };
        if (v != nullptr) v->line = line_;
        const char c = text_[at_];
        if (c == '{') {
            ++at_;
            kind(Value::Kind::object);
            if (take('}')) return;
            do {
                std::string ignored;
                bool cut = false;
                member_key(ignored, cut);
                value(nullptr, depth + 1);
            } while (take(','));
            expect('}');
        } else if (c == '[') {
            ++at_;
            kind(Value::Kind::array);
            if (take(']')) return;
            do {
                Value* item = v != nullptr && v->items.size() < items ? &v->items.emplace_back() : nullptr;
                value(item, depth + 1);
                if (v != nullptr) ++v->item_count;
            } while (take(','));
            expect(']');
        } else if (c == '"') {
            kind(Value::Kind::string);
            string(v != nullptr ? &v->text : nullptr, v != nullptr ? &v->cut : nullptr);
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            number(v);
        } else if (word("true") || word("false")) {
            kind(Value::Kind::boolean);
        } else if (word("null")) {
            kind(Value::Kind::null);
        } else {
            fail(std::string("unexpected ") + (c >= 32 && c <= 126 ? std::string("'") + c + "'" : "byte"));
        }
    }

    void number(Value* v) {
        const std::size_t from = at_;
        bool whole = true;
        if (text_[at_] == '-') ++at_;
        auto digits = [&] {
            const std::size_t start = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
            return at_ > start;
        };
        if (!digits()) fail("a digit expected");
        if (at('.')) {
            ++at_;
            whole = false;
            if (!digits()) fail("a digit expected after the point");
        }
        if (at('e') || at('E')) {
            ++at_;
            whole = false;
            if (at('+') || at('-')) ++at_;
            if (!digits()) fail("a digit expected in the exponent");
        }
        if (v == nullptr) return;
        v->kind = Value::Kind::number;
        v->whole = whole;
        if (whole) {
            const char* first = text_.data() + from;
            const char* last = text_.data() + at_;
            const auto [end, error] = std::from_chars(first, last, v->number);
            v->whole = error == std::errc() && end == last;
        }
    }

    // A text at its opening quote; its first kept_characters go into out (when
    // given), cut saying whether there were more. Characters past 255 have no
    // place in a name of one-byte characters.
    void string(std::string* out, bool* cut) {
        ++at_;  // the opening quote
        std::size_t length = 0;
        auto keep = [&](char c) {
            if (out != nullptr && length < kept_characters) *out += c;
            else if (cut != nullptr) *cut = true;
            ++length;
        };
        for (;;) {
            if (at_ >= text_.size()) fail("a text without its closing quote");
            const char c = text_[at_++];
            if (c == '"') return;
            if (c == '\n') fail("a line break inside a text");
            if (c != '\\') {
                keep(c);
                continue;
            }
            if (at_ >= text_.size()) fail("a text without its closing quote");
            const char e = text_[at_++];
            switch (e) {
            case '"': keep('"'); break;
            case '\\': keep('\\'); break;
            case '/': keep('/'); break;
            case 'b': keep('\b'); break;
            case 'f': keep('\f'); break;
            case 'n': keep('\n'); break;
            case 'r': keep('\r'); break;
            case 't': keep('\t'); break;
            case 'u': {
                unsigned code = 0;
                const std::string_view hex = text_.substr(at_, 4);
                const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), code, 16);
                if (hex.size() != 4 || error != std::errc() || end != hex.data() + 4)
                    fail("\\u without four hex digits");
                if (code > 255) fail("\\u" + std::string(hex) + " is no character of one byte");
                at_ += 4;
                keep(static_cast<char>(code));
                break;
            }
            default: fail(std::string("unknown escape \\") + e);
            }
        }
    }

    const std::string& path_;
    std::string_view text_;
    OutOfRange out_of_range_;
    JsonContents& contents_;
    ProblemList problems_;
    std::size_t wanted_;
    std::size_t at_ = 0;
    int line_ = 1;
};

}  // namespace

std::string json_field_value(const Field& f, const timbre::TimbreData& data) { return json_value(f, data); }

namespace {

void append_number(std::string& out, unsigned n) {
    char digits[4];
    std::size_t k = 0;
    do {
        digits[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (k > 0) out += digits[--k];
}

// The lines' fixed text, made once rather than for each record.
struct RecordLines {
    std::vector<std::string> values;  // "    \"level\": ", in the fields' order
    std::vector<const Field*> by_position;
    std::vector<std::string> bytes;  // "      \"level\": ", in the bytes' order
    RecordLines() : by_position(fields_by_position()) {
        for (const Field& f : timbre::fields) values.push_back("    " + json_string(value_key(f)) + ": ");
        for (const Field* f : by_position) bytes.push_back("      \"" + std::string(f->name) + "\": ");
    }
};

}  // namespace

void append_json_record(std::string& out, const library::LibraryRecord& r, std::size_t index, bool first) {
    static const RecordLines lines;
    out += first ? "\n" : ",\n";
    out += "  {\n    \"index\": ";
    out += std::to_string(index + 1);
    out += ",\n    ";
    out += json_name("entry_name", r.entry_name);
    out += ",\n";
    for (std::size_t k = 0; k < timbre::fields.size(); ++k) {
        const Field& f = timbre::fields[k];
        out += lines.values[k];
        // Numbers as the screen shows them need no text of their own.
        if (f.shown == Shown::bar || f.shown == Shown::envelope)
            append_number(out, r.data[static_cast<std::size_t>(f.position)]);
        else out += json_value(f, r.data);
        out += ",\n";
    }
    out += "    \"bytes\": {\n";
    for (std::size_t i = 0; i < lines.by_position.size(); ++i) {
        const Field& f = *lines.by_position[i];
        const auto at = static_cast<std::size_t>(f.position);
        out += lines.bytes[i];
        if (f.shown == Shown::name) {
            out += '[';
            for (std::size_t b = 0; b < 24; ++b) {
                if (b > 0) out += ", ";
                append_number(out, r.data[at + b]);
            }
            out += ']';
        } else {
            append_number(out, r.data[at]);
        }
        out += i + 1 == lines.by_position.size() ? "\n" : ",\n";
    }
    out += "    }\n  }";
}

std::string library_json(const Library& lib, std::span<const std::size_t> chosen) {
    std::string out(json_array_start);
    for (std::size_t k = 0; k < chosen.size(); ++k) append_json_record(out, lib.records[chosen[k]], chosen[k], k == 0);
    out += json_array_end(chosen.size());
    return out;
}

JsonContents records_from_json(const std::string& path, std::string_view text, OutOfRange out_of_range,
                               std::size_t wanted) {
    JsonContents contents;
    Reader reader(path, text, out_of_range, contents, wanted);
    try {
        reader.document();
    } catch (const Reader::Enough&) {
        // Where only the array's end is left, the count is whole.
        contents.stopped = !reader.only_end_left();
    }
    return contents;
}

}  // namespace cli
