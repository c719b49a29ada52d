// Inputs of any size and content: problem lists that stop at twenty, .syx
// files and broken libraries far larger than any real one handled in bounded
// memory, and diff on libraries full of copies.
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <random>

#include "tests/tool/tool_fixture.h"

namespace {

using namespace tool_test;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
        lines.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    if (from < text.size()) lines.push_back(text.substr(from));
    return lines;
}

// A message from another maker, three bytes long.
const Bytes foreign = {0xF0, 0x43, 0xF7};

TEST(SyxProblems, AtMostTwentyAreListedAndTheRestCounted) {
    const Block one = block("ONE", 1), two = block("TWO", 2);
    for (const std::size_t bad : {std::size_t{1}, std::size_t{20}, std::size_t{21}, std::size_t{1000}}) {
        SCOPED_TRACE(std::to_string(bad) + " bad messages");
        test::WorkFolder folder;
        Bytes file = data_set(1, one);
        for (std::size_t i = 0; i < bad; ++i) file.insert(file.end(), foreign.begin(), foreign.end());
        const Bytes last = data_set(2, two);
        file.insert(file.end(), last.begin(), last.end());
        folder.write("in.syx", as_string(file));

        const test::RunResult r = run_tool(folder, {"import", "in.syx", "A.tmb"});
        EXPECT_EQ(r.exit_code, 1);
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < std::min(bad, std::size_t{20}); ++i)
            expected.push_back("qdl55tool: in.syx: message at byte " + std::to_string(60 + 3 * i) +
                               ": manufacturer 0x43, not 0x41; skipped");
        if (bad > 20) expected.push_back("qdl55tool: in.syx: \u2026 and " + std::to_string(bad - 20) + " more");
        // and last what was done all the same
        expected.push_back("A.tmb: 2 timbres added from in.syx");
        EXPECT_EQ(lines_of(r.err), expected);
        // Parsing goes on past the listed problems: the timbre after them is added.
        EXPECT_EQ(folder.read("A.tmb"), record(typed("ONE"), one) + record(typed("TWO"), two));
    }
}

TEST(SyxProblems, SendListsTwentyToo) {
    test::WorkFolder folder;
    Bytes file = data_set(1, block("ONE", 1));
    for (int i = 0; i < 25; ++i) file.insert(file.end(), foreign.begin(), foreign.end());
    folder.write("in.syx", as_string(file));
    const test::RunResult r = run_tool(folder, {"send", "in.syx", "1"});
    EXPECT_EQ(r.exit_code, 1);
    const std::vector<std::string> lines = lines_of(r.err);
    ASSERT_EQ(lines.size(), 22U) << r.err;
    EXPECT_EQ(lines[0], "qdl55tool: in.syx: message at byte 60: manufacturer 0x43, not 0x41");
    EXPECT_EQ(lines[19], "qdl55tool: in.syx: message at byte 117: manufacturer 0x43, not 0x41");
    EXPECT_EQ(lines[20], "qdl55tool: in.syx: \u2026 and 5 more");
    EXPECT_EQ(lines[21], "qdl55tool: in.syx: not sent");
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;  // their shadow memory does not fit any address-space limit
#else
constexpr bool sanitized = false;
#endif

enum class Output { kept, discarded };

// Runs the tool in folder with its address space held to address_mb and the
// files it writes (its standard error among them) to 1 MB, so that a tool
// that keeps the whole input, or every problem, fails instead of growing.
// Standard output that is discarded goes to /dev/null, without a limit.
test::RunResult run_tool_limited(const test::WorkFolder& folder, std::vector<std::string> args, rlim_t address_mb,
                                 Output output = Output::kept) {
    args.insert(args.begin(), QDL55_TOOL_BINARY);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> vars = test::child_environment({});
    std::vector<char*> envp;
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    const std::string out_path = output == Output::kept ? (folder / ".stdout").string() : "/dev/null";
    const std::string err_path = folder / ".stderr", cwd = folder.path();

    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit address = {address_mb << 20, address_mb << 20}, written = {1 << 20, 1 << 20};
        if ((!sanitized && setrlimit(RLIMIT_AS, &address) != 0) || setrlimit(RLIMIT_FSIZE, &written) != 0) _exit(120);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0) _exit(121);
        execve(argv[0], argv.data(), envp.data());
        _exit(122);
    }
    test::RunResult r;
    if (pid < 0) return r;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (output == Output::kept) r.out = test::file_bytes(out_path);
    r.err = test::file_bytes(err_path);
    return r;
}

// 16 MB in each file; the tool may use 256 MB of address space, its libraries
// included. Keeping every problem of the F0 bytes took 6 GB for 50 MB.
TEST(SyxSize, FilesOfAnySizeAreReadInBoundedMemory) {
    // Without the limit (under a sanitizer) a tenth shows the same and keeps the test quick.
    constexpr std::size_t size = sanitized ? 1'600'000 : 16'000'000;
    const Block one = block("ONE", 1);
    const Bytes good = data_set(3, one);
    const Bytes header = {0xF0, 0x41, 0x10, 0x2B, 0x12};
    Bytes random_bytes(size);
    std::mt19937 random(13);
    for (uint8_t& b : random_bytes) b = static_cast<uint8_t>(random());
    random_bytes[0] = 0xF0;  // a file that does not begin so is refused unread
    struct Case {
        const char* what;
        Bytes file;
        std::vector<std::string> first_lines;  // what the error output begins with
        std::string last_line;                 // empty: only first_lines
        bool timbre_added;
    };
    const std::vector<Case> cases = {
        {"F0 bytes",
         joined({Bytes(size, 0xF0), good}),
         {"qdl55tool: big.syx: message at byte 0: truncated: 1 bytes and then the status byte 0xF0; skipped",
          "qdl55tool: big.syx: message at byte 1: truncated: 1 bytes and then the status byte 0xF0; skipped"},
         "qdl55tool: big.syx: \u2026 and " + std::to_string(size - 20) + " more",
         true},
        {"one message longer than any timbre",
         joined({header, Bytes(size, 0x00), {0xF7}, good}),
         {"qdl55tool: big.syx: message at byte 0: wrong size: " + std::to_string(size + 6) +
          " bytes, a whole timbre has 60; skipped"},
         "",
         true},
        {"a message the end of the file cuts off",
         joined({good, header, Bytes(size, 0x00)}),
         {"qdl55tool: big.syx: message at byte 60: truncated: " + std::to_string(size + 5) +
          " bytes and then the end of the file; skipped"},
         "",
         true},
        {"random bytes", random_bytes, {}, "more", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::WorkFolder folder;
        folder.write("big.syx", as_string(c.file));
        // Quiet: the problems alone, however many.
        const test::RunResult r = run_tool_limited(folder, {"-q", "import", "big.syx", "A.tmb"}, 256);
        EXPECT_EQ(r.exit_code, 1) << r.err.substr(0, 2000);
        const std::vector<std::string> lines = lines_of(r.err);
        if (c.last_line.empty()) {
            EXPECT_EQ(lines, c.first_lines);
        } else {
            ASSERT_EQ(lines.size(), 21U) << r.err.substr(0, 2000);
            for (std::size_t i = 0; i < c.first_lines.size(); ++i) EXPECT_EQ(lines[i], c.first_lines[i]);
            if (c.last_line == "more")
                EXPECT_EQ(lines[20].rfind("qdl55tool: big.syx: \u2026 and ", 0), 0U) << lines[20];
            else EXPECT_EQ(lines[20], c.last_line);
        }
        if (c.timbre_added) EXPECT_EQ(folder.read("A.tmb"), record(typed("ONE"), one));
        else EXPECT_FALSE(folder.exists("A.tmb"));
    }
}

// A million findings, written as they are found: keeping them all took some
// 170 MB for this 1.2 MB library.
TEST(VerifySize, FindingsAreNotKept) {
    const std::size_t records = sanitized ? 2'000 : 20'000;
    test::WorkFolder folder;
    folder.write("L.tmb", std::string(62 * records, '\xFF'));  // every byte outside its field's range
    const test::RunResult r = run_tool_limited(folder, {"verify", "L.tmb"}, 96, Output::discarded);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "");
}

// The pairs diff makes among copies of one timbre: same names first, the k-th
// copy of a name in A with the k-th in B, then the rest in file order.
TEST(DiffCopies, PairCopiesByNameThenInFileOrder) {
    const Block data = block("SAME", 7), other = block("OTHER", 8);
    auto copies = [&](std::initializer_list<const char*> names) {
        std::string lib;
        for (const char* n : names) lib += record(n, data);
        return lib;
    };
    std::string thousand, thousand_but_one;
    for (int i = 0; i < 1000; ++i) thousand += record("PIANO", data);
    for (int i = 0; i < 999; ++i) thousand_but_one += record("PIANO", data);
    thousand_but_one += record("ORGAN", data);
    struct Case {
        const char* what;
        std::string a, b;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"a copy more in A", copies({"PIANO", "PIANO", "PIANO"}), copies({"PIANO", "PIANO"}),
         "only in A.tmb: 3 \"PIANO\"\n"},
        {"names in other places", copies({"X", "Y", "X"}), copies({"Y", "X", "Z", "X"}), "only in B.tmb: 3 \"Z\"\n"},
        {"the unmatched pair up in file order", copies({"P", "Q", "R"}), copies({"S", "P", "T"}),
         "same data: A.tmb 2 \"Q\", B.tmb 1 \"S\"\nsame data: A.tmb 3 \"R\", B.tmb 3 \"T\"\n"},
        {"copies beside another timbre", copies({"P", "P"}) + record("P", other), record("P", other) + copies({"Q"}),
         "same data: A.tmb 1 \"P\", B.tmb 2 \"Q\"\nonly in A.tmb: 2 \"P\"\n"},
        {"a thousand copies", thousand, thousand_but_one, "same data: A.tmb 1000 \"PIANO\", B.tmb 1000 \"ORGAN\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::WorkFolder folder;
        folder.write("A.tmb", c.a);
        folder.write("B.tmb", c.b);
        const test::RunResult r = run_tool(folder, {"diff", "A.tmb", "B.tmb"});
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

// A library or tone file is read whole, up to 16 MB: a file is measured
// first (a sparse file of 3 GB is refused unread), standard input read no
// further than the first piece past the limit, and a file changed in place
// is measured under its lock. The largest whole library within it is read.
// A library file that the command only reads may be larger, up to 248 MB.
TEST(WholeInputSize, BeyondSixteenMegabytesIsRefusedWithTheSizeSeen) {
    constexpr std::size_t limit = 16 * 1024 * 1024;
    const std::string one = record("PIANO", block("PIANO", 1));
    std::string largest;
    for (std::size_t n = 0; n < limit / one.size(); ++n) largest += one;
    const std::string reads = ": too large (qdl55tool reads at most 16 MB of a library or tone file)\n";
    constexpr std::uintmax_t most_read = std::uintmax_t{62} << 22;
    const std::string reads_only = ": too large (qdl55tool reads at most 248 MB of a library it does not change)\n";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string file;      // BIG.tmb, or the standard input for "-"
        std::uintmax_t holes;  // BIG.tmb made this long, sparse, in place of file
        std::string err;       // empty: the record is shown
    };
    const std::vector<Case> cases = {
        {"the largest library, a file", {"show", "BIG.tmb", "1"}, largest, 0, ""},
        {"the largest library, standard input", {"show", "-", "1"}, largest, 0, ""},
        {"a record more, a file only read", {"show", "BIG.tmb", "1"}, largest + one, 0, ""},
        {"a record past 248 MB, a file only read",
         {"show", "BIG.tmb", "1"},
         "",
         most_read + 62,
         "qdl55tool: BIG.tmb: " + std::to_string(most_read + 62) + " bytes" + reads_only},
        {"a record more, standard input",
         {"show", "-", "1"},
         largest + one,
         0,
         "qdl55tool: (standard input): more than " + std::to_string(limit) + " bytes" + reads},
        {"3 GB, a file", {"list", "BIG.tmb"}, "", 3ULL << 30, "qdl55tool: BIG.tmb: 3221225472 bytes" + reads_only},
        {"3 GB, changed in place",
         {"rename", "BIG.tmb", "1", "X"},
         "",
         3ULL << 30,
         "qdl55tool: BIG.tmb: 3221225472 bytes" + reads},
        {"3 GB, a tone file",
         {"tones", "export", "BIG.tmb", "-o", "-"},
         "",
         3ULL << 30,
         "qdl55tool: BIG.tmb: 3221225472 bytes" + reads},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::WorkFolder folder;
        const bool piped = c.args[1] == "-";
        if (c.holes > 0) {
            folder.write("BIG.tmb", "");
            std::filesystem::resize_file(folder / "BIG.tmb", c.holes);
        } else if (!piped) {
            folder.write("BIG.tmb", c.file);
        }
        // The address space held to 256 MB where the file is not piped in
        // (run_tool_limited reads no standard input).
        const test::RunResult r =
            piped ? run_tool_piped(folder, c.args, c.file) : run_tool_limited(folder, c.args, 256);
        EXPECT_EQ(r.exit_code, c.err.empty() ? 0 : 1) << r.err;
        EXPECT_EQ(r.err, c.err);
        if (c.err.empty()) {
            EXPECT_EQ(r.out.rfind(piped ? "Record 1 of (standard input)" : "Record 1 of BIG.tmb", 0), 0U) << r.out;
        }
        if (c.holes > 0) {
            EXPECT_EQ(std::filesystem::file_size(folder / "BIG.tmb"), c.holes);
        }
    }
}

}  // namespace

namespace {

// A library file past the 16 MB of a whole read is exported as JSON a piece
// at a time: 300 000 records (18.6 MB, 480 MB of JSON) within an address
// space of 256 MB, which the text held whole would pass five times over;
// records named by number come in the order named.
TEST(WholeInputSize, AJsonExportOfALibraryFileTakesLittleMemoryWhateverItsSize) {
    constexpr int records = 300'000;
    std::string big;
    big.reserve(records * 62);
    for (int i = 0; i < records; ++i) big += record("R" + std::to_string(i), block("R", static_cast<uint8_t>(i % 100)));
    test::WorkFolder folder;
    folder.write("BIG.tmb", big);
    const test::RunResult all =
        run_tool_limited(folder, {"export", "BIG.tmb", "--format", "json", "-o", "-"}, 256, Output::discarded);
    EXPECT_EQ(all.exit_code, 0) << all.err;
    EXPECT_EQ(all.err, "");
    const test::RunResult two =
        run_tool_limited(folder, {"export", "BIG.tmb", "300000", "1", "--format", "json", "-o", "-"}, 256);
    EXPECT_EQ(two.exit_code, 0) << two.err;
    const std::size_t last = two.out.find("\"index\": 300000,\n    \"entry_name\": \"R299999\"");
    const std::size_t first = two.out.find("\"index\": 1,\n    \"entry_name\": \"R0\"");
    EXPECT_NE(last, std::string::npos) << two.out.substr(0, 300);
    EXPECT_NE(first, std::string::npos);
    EXPECT_LT(last, first);
    EXPECT_EQ(std::count(two.out.begin(), two.out.end(), '{'), 4);  // two records, each with its "bytes"
}

}  // namespace
