// Every write site of the editor on a disk that takes no more bytes (the
// file-size limit stops writes at a chosen offset, as a full disk does), beyond
// the library saves tests/library covers: the tone file, the library backup
// before a sort, the built-in module's memory file. The user is told, nothing
// stored is lost, the files stay readable.
#include <filesystem>
#include <fstream>

#include "tests/robustness/robustness.h"
#include "tests/tones/tone_fixture.h"
#include "tones/tones.h"

namespace {

using test::FileSizeLimit;

std::string tone_file(const std::string& header, const tones::ToneTable& names, const tones::ToneTable& types) {
    const auto body = tones::encode_body(names, types);
    return header + std::string(body.begin(), body.end());
}

class ToneFileOnFullDisk : public robust::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        tones::neutral_tables(tones::tone_names, tones::tone_types);
        tones::chosen_tone_file = {};
        start_screen(platform::VideoAdapter::vga);
    }
};

// A new tone file that fills up half-way: message 11, and no tone file is
// left that is not whole (the card choice would read it as a short one).
TEST_F(ToneFileOnFullDisk, ANewFileThatIsNotWholeIsRemoved) {
    keys("\"5\" enter  \"1\" enter \"piano\" enter \"keys\" enter  \"0\" enter space");
    {
        FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.set());
        tones::add_tone_file();
    }
    EXPECT_TRUE(all_keys_taken());
    EXPECT_EQ(messages, std::vector<int>{11});
    EXPECT_EQ(std::string(tones::tone_names[0].data()), "PIANO     ");  // the edit stays in the tables
    EXPECT_FALSE(std::filesystem::exists("tone5.dat"));
    EXPECT_FALSE(std::filesystem::exists("file.tmp"));
}

// An existing tone file rewritten in place: its length and every byte the
// disk refused stay as they were; the header is never touched.
TEST_F(ToneFileOnFullDisk, AnExistingFileKeepsItsLengthAndTheRest) {
    tones::ToneTable names{}, types{};
    for (int n = 0; n < tones::tone_count; ++n) {
        std::snprintf(names[static_cast<std::size_t>(n)].data(), 13, "OLD NAME %03d", n + 1);
        std::snprintf(types[static_cast<std::size_t>(n)].data(), 13, "OLD TYPE %03d", n + 1);
    }
    const std::string before = tone_file("HEADER!", names, types);
    write_file("tone0.dat", before);
    keys(
        "\"0\" enter  \"2\" enter \"new\" enter \"t\" enter  \"128\" enter \"last\" enter \"x\" enter  \"0\" enter space");
    {
        FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.set());
        tones::edit_tone_file_command();
    }
    EXPECT_TRUE(all_keys_taken());
    EXPECT_EQ(messages, std::vector<int>{11});
    const std::string edited = tone_file("HEADER!", tones::tone_names, tones::tone_types);
    const std::string got = test::file_bytes("tone0.dat");
    ASSERT_EQ(got.size(), before.size());
    EXPECT_EQ(got.substr(0, 1000), edited.substr(0, 1000));  // tone 2's new name reached the file
    EXPECT_EQ(got.substr(1000), before.substr(1000));        // tone 128's did not: the old bytes are there
    EXPECT_EQ(std::string(tones::tone_names[127].data()), "LAST      ");
}

std::string library_of(int records) {
    std::string file;
    for (int i = 0; i < records; ++i) file += test::bytes_of(test::typed_record(std::string(1, 'J' - i).c_str(), 1));
    return file;
}

// The backup before a sort cannot be written: the program says so and ends
// before the sort touches the library.
TEST(BackupOnFullDisk, EndsWithItsLineAndTheLibraryUntouched) {
    test::WorkFolder folder;
    folder.write("tone0.dat", std::string(3079, ' '));
    const std::string library = library_of(10);
    folder.write("LIB.tmb", library);
    const test::RunResult r = robust::run_on_full_disk(folder, "alt-f o \"lib\" enter alt-o l", 300);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Problems on writing .bak file\n"), std::string::npos) << r.out;
    EXPECT_EQ(folder.read("LIB.tmb"), library);
}

// The module's memory file: the module says it cannot write it, the editor
// goes on, and the file keeps the whole memory of before.
TEST(ModuleStateOnFullDisk, KeepsTheOldMemoryAndTheEditorGoesOn) {
    test::WorkFolder folder;
    folder.write("tone0.dat", std::string(3079, ' '));
    const std::string state(300, '\x05');
    folder.write("module.bin", state);
    const test::RunResult r =
        robust::run_on_full_disk(folder, "alt-m s \"2\" enter  alt-m r \"2\" enter  alt-f q", 200,
                                 {{"QDL55_MIDI", "module"}, {"QDL55_MODULE_STATE", (folder / "module.bin").string()}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Quodal 1.10 has terminated.\n");
    EXPECT_NE(r.err.find("sound module: cannot write"), std::string::npos) << r.err;
    EXPECT_EQ(folder.read("module.bin"), state);
    EXPECT_FALSE(folder.exists("module.bin.new"));
}

}  // namespace
