// The catalog through the real tool, on a folder of 50 libraries and 10 .syx
// files whose sounds overlap in known ways: what it finds is checked against
// the same search done here by brute force over the files' records.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/tool/tool_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace tool_test;

// 60 groups of 4 make 240 sounds. The 50 libraries hold 400 records and the 10 .syx files 60
// timbres, 460 in 60 files; the messages and counts expected below rest on these numbers.
constexpr int groups = 60, variants = 4, sounds = groups * variants;
constexpr int libraries = 50, records_each = 8, syx_files = 10, timbres_each = 6;

// Sound s: group s / 4, and s % 4 of its values one step away from the
// group's first, so that two sounds of a group are as many values apart as
// their variants differ.
Block sound_block(const std::string& name, int s) {
    // Sound 7 is variant 3 of group 1: bytes 35, 36 and 37 go up by one. Sound 5 raises only byte
    // 35, so the two differ in two bytes.
    Block b = block(name, static_cast<uint8_t>(s / variants));
    for (int v = 0; v < s % variants; ++v) ++b[35 + static_cast<std::size_t>(v)];
    return b;
}

// Bytes 0 to 23 are left out, so blocks made with different names still compare equal when their
// sound is the same.
std::string sound_bytes(const Block& b) { return std::string(b.begin() + 24, b.end()); }

// The order is by path as text, then by record, so L10.tmb sorts before L2.tmb. The catalog's
// output must keep the same order, as names and lines are compared in it.
struct Place {
    std::string file;  // absolute
    int record;
    std::string name;
    bool operator<(const Place& o) const { return std::tie(file, record) < std::tie(o.file, o.record); }
};

// The folder and, by brute force, every sound's places.
class Music {
public:
    // Writes the files and notes each sound's places at the same time, so the expected results
    // come from these loops and not from reading the files back.
    Music() {
        fs::create_directories(folder / "music/syx");
        for (int i = 0; i < libraries; ++i) {
            const std::string file = "music/L" + std::to_string(i) + ".tmb";
            std::string lib;
            for (int j = 0; j < records_each; ++j) {
                // Each library starts five sounds after the one before and holds eight, so
                // neighbours share three: L0 has sounds 0 to 7, L1 has 5 to 12. From L48 on the
                // start wraps, and L48 repeats L0. Every sound is in some library, which
                // places.at(s) relies on.
                const int s = (i * 5 + j) % sounds;
                const std::string name = "L" + std::to_string(i) + "R" + std::to_string(j);
                lib += record(typed(name), sound_block("TN", s));
                note(file, j + 1, name, s);
            }
            folder.write(file, lib);
        }
        for (int m = 0; m < syx_files; ++m) {
            const std::string file = "music/syx/S" + std::to_string(m) + ".syx";
            Bytes syx;
            for (int j = 0; j < timbres_each; ++j) {
                // Only multiples of 4, the first variant of a group. File m covers groups 6m to 6m
                // + 5, so the ten files hold each of the 60 groups once.
                const int s = (m * 24 + j * 4) % sounds;
                const std::string name = "S" + std::to_string(m) + "T" + std::to_string(j);
                const Bytes set = data_set(1, sound_block(name, s));
                syx.insert(syx.end(), set.begin(), set.end());
                note(file, j + 1, name, s);
            }
            folder.write(file, as_string(syx));
        }
    }

    test::RunResult tool(std::vector<std::string> args) const {
        // Every call names the same store in the work folder, so one run finds what an earlier one
        // added.
        return run_tool(folder, std::move(args), {{"QDL55_STORE", (folder / "store.sqlite").string()}});
    }
    std::string path(const std::string& file) const { return (folder.path() / file).string(); }
    // The names of a sound, as the catalog gives them: in the order of its places.
    std::string names_json(int s) const {
        // Sound 5 gives "L0R5", "L1R0", "L48R5", "L49R0", without the brackets, in the form
        // names_arrays cuts out of the output. A repeated name is kept only at its first place.
        std::vector<std::string> names;
        std::set<Place> sorted(places.at(s).begin(), places.at(s).end());
        for (const Place& p : sorted)
            if (std::find(names.begin(), names.end(), p.name) == names.end()) names.push_back(p.name);
        std::string text;
        for (const std::string& n : names) text += (text.empty() ? "\"" : ", \"") + n + "\"";
        return text;
    }

    test::WorkFolder folder;
    std::map<int, std::vector<Place>> places;  // by sound

private:
    void note(const std::string& file, int record, const std::string& name, int s) {
        places[s].push_back({(folder.path() / file).string(), record, name});
    }
};

// The "names" arrays of find --json, sorted.
std::vector<std::string> names_arrays(const std::string& json) {
    std::vector<std::string> out;
    for (std::size_t at = json.find("\"names\": ["); at != std::string::npos; at = json.find("\"names\": [", at + 1)) {
        // The searched text is 10 characters long. The array ends at the next ], which holds as
        // long as no name contains one.
        const std::size_t from = at + 10;
        out.push_back(json.substr(from, json.find(']', from) - from));
    }
    // Sorting makes the order of the sounds irrelevant, while one listed twice or left out still
    // shows.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Catalog, AddFindsEverySoundOnceWithAllItsPlaces) {
    const Music m;
    const test::RunResult add = m.tool({"catalog", "add", "music"});
    ASSERT_EQ(add.exit_code, 0) << add.err;
    EXPECT_EQ(add.err,
              "qdl55tool: catalog: 60 files read, 460 timbres in them, 240 new sounds; 0 files unchanged, "
              "0 skipped\n");
    const test::RunResult again = m.tool({"catalog", "add", "music"});
    EXPECT_EQ(again.err,
              "qdl55tool: catalog: 0 files read, 0 timbres in them, 0 new sounds; 60 files unchanged, 0 skipped\n");

    const test::RunResult all = m.tool({"catalog", "find", "--json"});
    ASSERT_EQ(all.exit_code, 0) << all.err;
    std::vector<std::string> expected;
    for (int s = 0; s < sounds; ++s) expected.push_back(m.names_json(s));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_arrays(all.out), expected);

    // Every place of a record's sound, in the order of files and records.
    for (const auto& [lib, record] : std::vector<std::pair<int, int>>{{0, 1}, {7, 3}, {49, 8}}) {
        SCOPED_TRACE(lib);
        // Record numbers start at 1: record 3 of L7 is sound 35 + 2 = 37, and record 8 of L49 is
        // 252 % 240 = 12.
        const int s = (lib * 5 + record - 1) % sounds;
        std::set<Place> sorted(m.places.at(s).begin(), m.places.at(s).end());
        std::string lines;
        for (const Place& p : sorted) lines += p.file + ":" + std::to_string(p.record) + "  " + p.name + "\n";
        const test::RunResult where =
            m.tool({"catalog", "where", "music/L" + std::to_string(lib) + ".tmb", std::to_string(record)});
        EXPECT_EQ(where.out, lines);
    }

    // By name: any of them, without case, with wildcards.
    const struct {
        const char* text;
        std::size_t count;
    } by_name[] = {{"l3r*", 8}, {"S?T0", 10}, {"L12R5", 1}, {"nothing*", 0}};
    // One line of output is one sound. l3r* finds L3's eight records but not those of L30 to L39,
    // because r must follow the 3.
    for (const auto& c : by_name) {
        const test::RunResult r = m.tool({"catalog", "find", c.text});
        EXPECT_EQ(static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n')), c.count) << c.text;
    }
    const test::RunResult limited = m.tool({"catalog", "find", "--limit", "5"});
    EXPECT_EQ(std::count(limited.out.begin(), limited.out.end(), '\n'), 5);
}

TEST(Catalog, LikeNearFindsWhatEveryPairFinds) {
    const Music m;
    ASSERT_EQ(m.tool({"catalog", "add", "music"}).exit_code, 0);
    for (const auto& [lib, record] : std::vector<std::pair<int, int>>{{0, 1}, {0, 3}, {9, 6}, {30, 2}}) {
        const int s0 = (lib * 5 + record - 1) % sounds;
        const std::string b0 = sound_bytes(sound_block("", s0));
        for (int near = 0; near <= 3; ++near) {
            SCOPED_TRACE(std::to_string(lib) + ":" + std::to_string(record) + " --near " + std::to_string(near));
            std::vector<std::string> expected;
            for (int s = 0; s < sounds; ++s) {
                const std::string b = sound_bytes(sound_block("", s));
                int apart = 0;
                // Counts the bytes that differ, not by how much. From sound 2, variants 1 and 3
                // are one byte apart and variant 0 is two, so --near 1 takes in sounds 1 to 3 of
                // that group.
                for (std::size_t i = 0; i < b.size(); ++i) apart += b[i] != b0[i];
                if (apart <= near) expected.push_back(m.names_json(s));
            }
            std::sort(expected.begin(), expected.end());
            const test::RunResult r = m.tool({"catalog", "find", "--like", "music/L" + std::to_string(lib) + ".tmb",
                                              std::to_string(record), "--near", std::to_string(near), "--json"});
            ASSERT_EQ(r.exit_code, 0) << r.err;
            EXPECT_EQ(names_arrays(r.out), expected);
        }
    }
}

TEST(Catalog, WhereTakesConditionsOnTheShownValues) {
    const Music m;
    ASSERT_EQ(m.tool({"catalog", "add", "music"}).exit_code, 0);
    const struct {
        std::vector<std::string> conditions;
        bool (*holds)(const Block&);
    } cases[] = {
        {{"Timbre Level>=60", "Tone (card)=2"}, [](const Block& b) { return b[26] >= 60 && b[24] == 2; }},
        {{"timbre level < 25"}, [](const Block& b) { return b[26] < 25; }},
        {{"Tone (card)!=I", "Tone (number)=8"}, [](const Block& b) { return b[24] != 0 && b[25] == 7; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conditions[0]);
        std::vector<std::string> expected;
        for (int s = 0; s < sounds; ++s)
            if (c.holds(sound_block("", s))) expected.push_back(m.names_json(s));
        std::sort(expected.begin(), expected.end());
        // With nothing expected, a search that finds nothing would pass.
        ASSERT_FALSE(expected.empty());
        std::vector<std::string> args = {"catalog", "find", "--json"};
        for (const std::string& w : c.conditions) args.insert(args.end(), {"--where", w});
        const test::RunResult r = m.tool(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(names_arrays(r.out), expected);
    }
    EXPECT_EQ(m.tool({"catalog", "find", "--where", "Loudness>3"}).exit_code, 2);
    EXPECT_EQ(m.tool({"catalog", "find", "--where", "Timbre Level"}).exit_code, 2);
}

TEST(Catalog, TagsStayAndExportsAndChangesFollow) {
    const Music m;
    ASSERT_EQ(m.tool({"catalog", "add", "music"}).exit_code, 0);
    ASSERT_EQ(m.tool({"catalog", "tag", "music/L2.tmb:3", "warm", "keys"}).exit_code, 0);
    // L2R2 is the name of record 3, the one just tagged; its line starts with the 10-character ID.
    // Below, the first six characters are enough to name the sound.
    const std::string id = m.tool({"catalog", "find", "L2R2"}).out.substr(0, 10);
    ASSERT_EQ(m.tool({"catalog", "tag", id.substr(0, 6), "bright"}).exit_code, 0);
    ASSERT_EQ(m.tool({"catalog", "untag", id, "keys"}).exit_code, 0);

    // Another program changes the library; a second add reads it again.
    m.folder.write("music/L2.tmb", m.folder.read("music/L2.tmb") + record(typed("EXTRA"), sound_block("TN", 1)));
    // Sound 1 is already in L0, so the ninth record adds a place but no new sound.
    const test::RunResult again = m.tool({"catalog", "add", "music"});
    EXPECT_NE(again.err.find(": catalog: 1 file read, 9 timbres in them, 0 new sounds; 59 files unchanged"),
              std::string::npos)
        << again.err;
    const test::RunResult tagged = m.tool({"catalog", "find", "--tag", "warm", "--tag", "bright"});
    EXPECT_EQ(tagged.out.substr(0, 10), id);
    EXPECT_NE(tagged.out.find("  #bright  #warm\n"), std::string::npos) << tagged.out;
    EXPECT_EQ(std::count(tagged.out.begin(), tagged.out.end(), '\n'), 1);

    // The found sounds as a library: the first name each was seen under.
    const test::RunResult out = m.tool({"catalog", "export", "--tag", "warm", "-o", "warm.tmb"});
    ASSERT_EQ(out.exit_code, 0) << out.err;
    const std::string warm = m.folder.read("warm.tmb");
    ASSERT_EQ(warm.size(), 62u);
    // Record 3 of L2 is sound 12, whose first place in order is record 8 of L1, so the exported
    // name is L1R7.
    const int s = (2 * 5 + 2) % sounds;
    std::set<Place> sorted(m.places.at(s).begin(), m.places.at(s).end());
    EXPECT_EQ(name_of(warm, 0), typed(sorted.begin()->name));
    EXPECT_EQ(data_of(warm, 0).substr(24), sound_bytes(sound_block("", s)));
    const test::RunResult too_many = m.tool({"catalog", "export", "-o", "all.tmb"});
    EXPECT_EQ(too_many.exit_code, 1);
    EXPECT_EQ(too_many.err, "qdl55tool: 240 sounds found; a library holds at most 160; nothing was written\n");
    EXPECT_FALSE(m.folder.exists("all.tmb"));

    // A recorded change of a library is in the catalog at once; forget drops a file.
    const auto places_of = [&](const std::string& lib, const std::string& n) {
        const std::string w = m.tool({"catalog", "where", lib, n}).out;
        return std::count(w.begin(), w.end(), '\n');
    };
    // In the music folder, sound 12 stands in L1, L2, L49 and S0. The next three steps drop L1, L2
    // and S0 in turn, each taking away one line. L2's file stays on disk, so where can still read
    // its record 3 after the catalog has forgotten it.
    const long before = places_of("music/L2.tmb", "3");
    ASSERT_EQ(m.tool({"delete", "music/L1.tmb", "8"}).exit_code, 0);  // L1's record 8 is L2's record 3
    EXPECT_EQ(places_of("music/L2.tmb", "3"), before - 1);
    ASSERT_EQ(m.tool({"catalog", "forget", "music/L2.tmb"}).exit_code, 0);
    EXPECT_EQ(places_of("music/L2.tmb", "3"), before - 2);
    const test::RunResult folder = m.tool({"catalog", "forget", "music/syx"});
    EXPECT_EQ(folder.err, "catalog: 10 files forgotten\n");
    EXPECT_EQ(places_of("music/L2.tmb", "3"), before - 3);
}

TEST(Catalog, NeedsTheStoreAndRefusesWhatItCannotTake) {
    const Music m;
    const test::RunResult off = run_tool(m.folder, {"catalog", "find"});
    EXPECT_EQ(off.exit_code, 1);
    EXPECT_EQ(off.err, "qdl55tool: the store is off (QDL55_STORE=none)\n");
    // Only L0 is added: its eight records leave 9 out of range, and L30's first record, sound 150,
    // is in no file the catalog knows.
    ASSERT_EQ(m.tool({"catalog", "add", "music/L0.tmb"}).exit_code, 0);
    const struct {
        std::vector<std::string> args;
        int exit_code;
    } cases[] = {
        {{"catalog", "tag", "abc", "x"}, 2},              // too short an ID
        {{"catalog", "tag", "ffffffffff", "x"}, 1},       // no such sound
        {{"catalog", "tag", "music/L30.tmb:1", "x"}, 1},  // not in the catalog
        {{"catalog", "find", "--near", "2"}, 2},          // --near without --like
        {{"catalog", "add", "gone.tmb"}, 1},              // no such file
        {{"catalog", "where", "music/L0.tmb", "9"}, 1},   // no such record
    };
    // Exit code 2 goes with arguments that are wrong in themselves, 1 with a well-formed request
    // that cannot be met.
    for (const auto& c : cases) EXPECT_EQ(m.tool(c.args).exit_code, c.exit_code) << c.args[1] << " " << c.args[2];
}

}  // namespace
