// The library file format: records counted by the file's length, the name
// table made from them, file names, and the order of sort keys.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "library/library_file.h"
#include "tests/library/library_fixture.h"
#include "timbre/timbre_data.h"

namespace {

using library::LibraryRecord;
using test::file_of;
using test::typed_record;

// Checks the 62-byte record format from file bytes to sort order. Small builders make records and
// whole file images, tables of cases feed them to the library code, and the results are compared
// as text or byte by byte. The name table, the library name and its path are shared state of the
// library code, so a test sets them before the call it checks. The last test builds nothing: it
// reads the demo library from disk and holds its names and values to their ranges.
std::vector<LibraryRecord> numbered(int count) {
    std::vector<LibraryRecord> records;
    for (int i = 0; i < count; ++i) records.push_back(typed_record(("R" + std::to_string(i)).c_str(), 1));
    return records;
}

// Reads the entry as a C string, so bytes after its first zero stay unseen; a test that cares
// about them must index library_names itself.
std::string entry(int i) { return library::library_names[static_cast<std::size_t>(i)].data(); }

struct TableCase {
    const char* what;
    std::string file;
    std::vector<std::string> names;  // the entries that have a record, in order
};

class NameTable : public test::LibraryFixture {};

TEST_F(NameTable, HoldsTheFirst160NamesAndBlanksForTheRest) {
    // The explicit length 12 keeps the two zeros, which a plain C string would lose; with 50 data
    // bytes this makes one full record.
    const std::string piano_stored = std::string("PIANO     \0\0", 12) + std::string(50, 'x');
    std::vector<std::string> first_160;
    // Pads to 10 characters as typed_record does: R7 gets 10 - 1 - 1 = 8 blanks, R159 gets 6.
    for (int i = 0; i < 160; ++i)
        first_160.push_back("R" + std::to_string(i) + std::string(10 - 1 - std::to_string(i).size(), ' '));
    std::vector<std::string> first_159(first_160.begin(), first_160.end() - 1);

    // The counts lie on both sides of the table's 160 entries: with 159 records the last entry
    // must be blank, with 200 the records from R160 on must be left out.
    const TableCase cases[] = {
        {"empty file", "", {}},
        {"100 bytes: one record, 38 ignored",
         file_of({typed_record("PIANO", 3)}) + std::string(38, 'Q'),
         {"PIANO     "}},
        {"159 records", file_of(numbered(159)), first_159},
        {"200 records", file_of(numbered(200)), first_160},
        {"12-character name", std::string("ABCDEFGHIJKL") + std::string(50, '\0'), {"ABCDEFGHIJKL"}},
        {"PIANO, five blanks, two zeros", piano_stored, {"PIANO     "}},
    };
    for (const TableCase& c : cases) {
        // Names of an earlier library must not show through.
        for (int i = 0; i < 160; ++i) library::set_name_entry(i, "STALE");
        write_file("T.tmb", c.file);
        platform::DosFile file = platform::dos_open("T.tmb", platform::OpenMode::read);
        ASSERT_TRUE(file) << c.what;
        library::read_name_table(file);
        for (int i = 0; i < 160; ++i) {
            const auto& e = library::library_names[static_cast<std::size_t>(i)];
            EXPECT_EQ(e[12], '\0') << c.what << " entry " << i;
            // An entry without a record is 12 blanks, not an empty string.
            const std::string expected = static_cast<std::size_t>(i) < c.names.size()
                                             ? c.names[static_cast<std::size_t>(i)]
                                             : std::string(12, ' ');
            ASSERT_EQ(entry(i), expected) << c.what << " entry " << i;
        }
    }
}

TEST_F(NameTable, ClearingAndSettingEntries) {
    library::set_name_entry(5, "ORGAN");
    library::clear_name_table();
    for (int i = 0; i < 160; ++i) ASSERT_EQ(entry(i), std::string(12, ' ')) << i;
    // Fills the entry to its last byte, so that the shorter name set next has something to wipe
    // out.
    library::set_name_entry(3, "ABCDEFGHIJKLMNO");  // only 12 bytes fit
    EXPECT_EQ(entry(3), "ABCDEFGHIJKL");
    library::set_name_entry(3, "BASS");  // nothing left of the longer name
    EXPECT_EQ(entry(3), "BASS");
    EXPECT_EQ(library::library_names[3][4], '\0');
    // entry() would stop at the zero after BASS and miss a leftover L here.
    EXPECT_EQ(library::library_names[3][11], '\0');
}

TEST_F(NameTable, RecordsAreReadAndWrittenWholeAtTheirPlaces) {
    // The file is 3 * 62 + 4 = 190 bytes; a record 3 would start at 186 and find 4 bytes instead
    // of 62.
    write_file("T.tmb", file_of(numbered(3)) + "tail");
    platform::DosFile file = platform::dos_open("T.tmb", platform::OpenMode::read_write);
    LibraryRecord r;
    ASSERT_TRUE(library::read_record_at(file, 2, r));
    EXPECT_EQ(test::bytes_of(r), test::bytes_of(numbered(3)[2]));
    EXPECT_FALSE(library::read_record_at(file, 3, r));  // the 4 trailing bytes are no record
    ASSERT_TRUE(library::write_record_at(file, 1, typed_record("NEW", 9)));
    // Closed before the file is read back by name, so that the comparison sees the finished write.
    file.close();
    const std::string after = read("T.tmb");
    // Record 1 covers bytes 62 to 123; its neighbours and the tail must come through unchanged.
    EXPECT_EQ(after, file_of({numbered(3)[0], typed_record("NEW", 9), numbered(3)[2]}) + "tail");
}

// The path is compared for refused names too, since set_library_path fills it in either case.
struct NameCase {
    const char* typed;
    bool usable;
    const char* path;
};

TEST_F(NameTable, LibraryFileNamesLoseTrailingBlanksAndGetTheExtension) {
    const NameCase cases[] = {
        {"ABC    ", true, "ABC.tmb"},
        {"ABCDEFGH", true, "ABCDEFGH.tmb"},
        {"A B    ", true, "A B.tmb"},
        {"       ", false, ".tmb"},
        {"", false, ".tmb"},
        {"../ESC", false, "../ESC.tmb"},  // would leave the current directory
        {"/TMP/X ", false, "/TMP/X.tmb"},
    };
    for (const NameCase& c : cases) {
        // set_library_path takes its input from library_name and leaves its result in
        // library_path, so this copy has to come first.
        std::strcpy(library::library_name, c.typed);
        EXPECT_EQ(library::set_library_path(), c.usable) << '"' << c.typed << '"';
        EXPECT_STREQ(library::library_path, c.path) << '"' << c.typed << '"';
    }
    EXPECT_EQ(library::backup_file_name("ABC.tmb"), "ABC.bak");
    EXPECT_EQ(library::backup_file_name("ABCDEFGH.tmb"), "ABCDEFGH.bak");
}

// Lays bytes over a record without the padding of typed_record. A short string sets just the
// leading bytes, so a case must have its deciding byte or zero among them.
LibraryRecord raw(const std::string& bytes) {
    LibraryRecord r;
    std::memcpy(&r, bytes.data(), std::min(bytes.size(), sizeof r));
    return r;
}

struct KeyCase {
    const char* what;
    LibraryRecord a;
    LibraryRecord b;
    int order;  // sign of a against b
};

TEST(SortKey, OrdersByUnsignedBytesUpToTheFirstZero) {
    // Fills the whole name field and leaves no zero in it, so the key runs on into the data.
    const std::string twelve = "ABCDEFGHIJKL";
    // Typed names are padded with blanks, so PIANO meets PIANO2 as blank (32) against 2 (50). The
    // 0x80 case fails if bytes are compared as signed, where 0x80 is -128 and sorts before 0x7F.
    const KeyCase cases[] = {
        {"BASS before ORGAN", typed_record("BASS", 1), typed_record("ORGAN", 1), -1},
        {"blank before a digit", typed_record("PIANO", 1), typed_record("PIANO2", 1), -1},
        {"digit before a capital", typed_record("A1", 1), typed_record("AB", 1), -1},
        {"capital before small", typed_record("Zz", 1), typed_record("a", 1), -1},
        {"data after a short name does not count", typed_record("PIANO", 1), typed_record("PIANO", 90), 0},
        {"a prefix before the longer key", raw(std::string("PIAN\0", 5)), raw(std::string("PIANO\0", 6)), -1},
        {"12 characters run on into the data", raw(twelve + "\x05\x01"), raw(twelve + "\x05\x02"), -1},
        {"bytes above 127 after 127", raw(twelve + "\x7F"), raw(twelve + "\x80"), -1},
        {"stops at the data's first zero", raw(twelve + "\x05" + std::string(1, '\0') + "\x09"),
         raw(twelve + "\x05" + std::string(1, '\0') + "\x01"), 0},
    };
    for (const KeyCase& c : cases) {
        const int forward = library::compare_keys(library::sort_key(c.a), library::sort_key(c.b));
        const int backward = library::compare_keys(library::sort_key(c.b), library::sort_key(c.a));
        // Reduces the result to -1, 0 or 1, as the size of a nonzero result does not matter: 7
        // gives 1 - 0 = 1.
        EXPECT_EQ((forward > 0) - (forward < 0), c.order) << c.what;
        EXPECT_EQ((backward > 0) - (backward < 0), -c.order) << c.what;
    }
    // With no zero anywhere, the key must end with the record, at 62 bytes.
    std::string no_zero(62, 'A');
    EXPECT_EQ(library::sort_key(raw(no_zero)).size(), 62u);
}

// The demo library the work folder starts with.
TEST(DemoLibrary, HoldsNamedTimbresWithEveryValueInRange) {
    std::ifstream in(QDL55_DEMO_LIBRARY, std::ios::binary);
    ASSERT_TRUE(in) << QDL55_DEMO_LIBRARY;
    // The braces matter: with round brackets this line would declare a function.
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size() % 62, 0u);
    const std::size_t count = bytes.size() / 62;
    // The program runs load the third entry of this library.
    EXPECT_GE(count, 3u);
    EXPECT_LE(count, 160u);
    std::set<std::string> names;
    for (std::size_t k = 0; k < count; ++k) {
        const LibraryRecord r = raw(bytes.substr(62 * k, 62));
        const std::string field(reinterpret_cast<const char*>(r.entry_name.data()), 12);
        // Without a zero, find gives npos and substr keeps all 12 characters.
        const std::string name = field.substr(0, field.find('\0'));
        // As the prompt leaves a name: printable, at least 10 characters, zeros after.
        EXPECT_GE(name.size(), 10u) << k;
        for (char c : name) EXPECT_TRUE(c >= 32 && c <= 126) << k;
        for (std::size_t i = name.size(); i < 12; ++i) EXPECT_EQ(field[i], '\0') << k;
        EXPECT_NE(name.find_first_not_of(' '), std::string::npos) << k;
        EXPECT_TRUE(names.insert(name).second) << "twice: " << name;
        // The block carries the same name in its own coding.
        const std::string coded = timbre::decode_timbre_name(r.data).data();
        // The decoded name has blanks where the record has zeros, so a 10-character name is filled
        // up to 12 before comparing.
        EXPECT_EQ(coded, (name + std::string(12, ' ')).substr(0, 12)) << k;
        for (const timbre::Field& f : timbre::fields) {
            const int v = r.data[static_cast<std::size_t>(f.position)];
            // Name bytes are coded characters, already checked by the decoding above.
            if (f.shown == timbre::Shown::name) continue;
            EXPECT_GE(v, f.min) << name << " " << f.name;
            EXPECT_LE(v, f.max) << name << " " << f.name;
        }
    }
}

}  // namespace
