// Libraries as JSON text: one object per record, one parameter a line in a
// fixed order, so that two exports differ only on the lines of what changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/syx.h"
#include "cli/tool.h"

namespace cli {

// A field's value as the export writes it: a number where the screen shows
// one, a quoted text where it shows words or a letter, the byte of bars and
// envelope points.
std::string json_field_value(const timbre::Field& field, const timbre::TimbreData& data);

// The chosen records (indexes into the library, from 0) as a JSON array.
std::string library_json(const Library& library, std::span<const std::size_t> chosen);
// The same text a record at a time, for a library of any size: the start, each
// record (first: the first of the array) appended to out, then the end.
constexpr std::string_view json_array_start = "[";
void append_json_record(std::string& out, const library::LibraryRecord& record, std::size_t index, bool first);
constexpr std::string_view json_array_end(std::size_t records) { return records == 0 ? "]\n" : "\n]\n"; }

// What a value outside its field's range does to its record: it is left out,
// or (--raw) the record is taken from its bytes as they stand.
enum class OutOfRange { refused, taken_from_bytes };

struct JsonProblem {
    int line = 0;
    std::string text;
};

struct JsonContents {
    std::vector<library::LibraryRecord> records;  // those that can be imported
    std::vector<JsonProblem> problems;            // the first listed_problems, record by record
    std::size_t problem_count = 0;                // all of them
    std::size_t skipped = 0;                      // records left out for their problems
    bool stopped = false;                         // the reading ended at more records than were wanted
};

// Reads an export in one pass, keeping little more than the text itself
// whatever it holds. Text that is no JSON, or not an array of records, is a
// Failure naming the file and line; a record with a missing, unknown, doubled
// or mistyped entry, or (unless out_of_range says so) a value outside its
// field's range, is reported and left out. With taken_from_bytes each record
// is its bytes as they stand, and a value its byte does not show is reported.
// It stops, the rest unread, at the first record that can be imported past
// wanted (so that an import into a library refuses it at once).
JsonContents records_from_json(const std::string& path, std::string_view text, OutOfRange out_of_range,
                               std::size_t wanted = SIZE_MAX);

}  // namespace cli
