// The bash completion the build writes from the tool's command table: bash
// itself, without the bash-completion package, completes command lines in a
// folder holding files of every kind; and what it offers of each command's
// options is what the command's usage names.
#include <algorithm>
#include <set>
#include <sstream>

#include "tests/tool/tool_fixture.h"

namespace {

using namespace tool_test;

// The newline that ends the text adds no empty line after it, but empty lines within are kept:
// "a\n\nb\n" gives "a", "" and "b". An empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// What completing line (the cursor at its end) offers, sorted. A line ending
// in a blank completes a new, empty word.
std::vector<std::string> completed(const test::WorkFolder& folder, const std::string& line) {
    // Does by hand what bash does when Tab is pressed: sets the COMP_ variables, calls the
    // function with the command, the current word and the one before, and prints COMPREPLY a word
    // a line. read drops a blank at the end, hence the empty word added: "qdl55tool list " becomes
    // three words with COMP_CWORD 2. Exit 9 tells a script that cannot be sourced.
    const std::string script =
        "source \"$1\" || exit 9\n"
        "read -ra COMP_WORDS <<< \"$2\"\n"
        "[[ $2 == *' ' ]] && COMP_WORDS+=('')\n"
        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$2 COMP_POINT=${#2}\n"
        "_qdl55tool qdl55tool \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    // After -c and the script, "bash" becomes $0, the completion script $1 and the line $2. The
    // command runs in the folder because the files offered are those of the current directory;
    // --norc and --noprofile keep the user's own setup out.
    const test::RunResult r = test::run_command(
        {"/bin/bash", "--norc", "--noprofile", "-c", script, "bash", QDL55_COMPLETION_SCRIPT, line}, {}, folder.path());
    EXPECT_EQ(r.exit_code, 0) << line << ": " << r.err;
    EXPECT_EQ(r.err, "") << line;
    std::vector<std::string> words = lines_of(r.out);
    // With nothing offered printf still prints one empty line, which would otherwise count as a
    // word and never equal {}.
    words.erase(std::remove(words.begin(), words.end(), ""), words.end());
    // The order of the offers is not tested, but the expected lists must be in byte order,
    // capitals first: DEMO.json before bank.syx.
    std::sort(words.begin(), words.end());
    return words;
}

TEST(Completion, OffersCommandsOptionsAndFilesOfTheRightKind) {
    test::WorkFolder folder;
    // The names cover an extension in capitals, a name with a blank and, in notes.txt, a kind that
    // no case offers. The files are empty, so the offers must come from the names alone.
    for (const char* name : {"DEMO.tmb", "MINE.TMB", "my lib.tmb", "bank.syx", "DEMO.json", "demo.png", "tone0.dat",
                             "tones.tsv", "notes.txt"})
        folder.write(name, "");
    // A folder is expected wherever files are offered, whatever their kind, since the file wanted
    // may lie inside it.
    std::filesystem::create_directory(folder / "sub");
    using Words = std::vector<std::string>;
    const Words libraries = {"DEMO.tmb", "MINE.TMB", "my lib.tmb", "sub"};
    struct Case {
        std::string line;
        Words offered;
    };
    // Some lines test how the words are counted: -q before the command must not be taken for it,
    // copy may have several record numbers before its second library, and after "--" delete still
    // expects its first operand.
    const std::vector<Case> cases = {
        {"qdl55tool ex", {"export"}},
        {"qdl55tool d", {"delete", "diff", "drift", "dupes"}},
        {"qdl55tool -", {"--help", "--quiet", "--version", "-q"}},
        {"qdl55tool list ", libraries},
        {"qdl55tool -q list M", {"MINE.TMB"}},
        {"qdl55tool list --", {"--help", "--json"}},
        {"qdl55tool export DEMO.tmb 1 -o ", {"DEMO.json", "bank.syx", "sub"}},
        {"qdl55tool export DEMO.tmb --", {"--force", "--format", "--help", "--part"}},
        {"qdl55tool export DEMO.tmb --format ", {"json", "syx"}},
        {"qdl55tool export DEMO.tmb --part ", {"1", "2", "3", "4", "5", "6"}},
        {"qdl55tool export DEMO.tmb ", {}},  // a record number: nothing to offer
        {"qdl55tool show DEMO.tmb ", {}},
        {"qdl55tool import ", {"DEMO.json", "bank.syx", "sub"}},
        {"qdl55tool import bank.syx ", libraries},
        {"qdl55tool copy DEMO.tmb 1 2 ", libraries},
        {"qdl55tool sheet DEMO.tmb -o ", {"demo.png", "sub"}},
        {"qdl55tool sheet DEMO.tmb -o demo.png --", {"--force", "--help", "--mono"}},
        {"qdl55tool tones ", {"export", "import"}},
        {"qdl55tool tones export ", {"sub", "tone0.dat"}},
        {"qdl55tool tones export tone0.dat -o ", {"sub", "tones.tsv"}},
        {"qdl55tool tones import ", {"sub", "tones.tsv"}},
        {"qdl55tool tones import tones.tsv ", {"sub", "tone0.dat"}},
        {"qdl55tool send ", {"DEMO.tmb", "MINE.TMB", "bank.syx", "my lib.tmb", "sub"}},
        {"qdl55tool send DEMO.tmb --", {"--all", "--dry-run", "--gap", "--help", "--module", "--verify"}},
        {"qdl55tool history --", {"--diff", "--help", "--json", "--module"}},
        {"qdl55tool restore --", {"--force", "--help", "--module"}},
        {"qdl55tool drift ", libraries},
        {"qdl55tool play --", {"--channel", "--help", "--length", "--note", "--velocity"}},
        {"qdl55tool ports --", {"--help", "--json", "--probe"}},
        {"qdl55tool read ", {"1", "2", "3", "4", "5", "6"}},
        {"qdl55tool read 1 -o ", {"bank.syx", "sub"}},
        {"qdl55tool vary DEMO.tmb 1 --count ", {}},
        {"qdl55tool vary DEMO.tmb 1 --count 4 -o ", libraries},
        {"qdl55tool dupes DEMO.tmb ", libraries},
        {"qdl55tool delete -- ", libraries},
        {"qdl55tool frobnicate ", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(completed(folder, c.line), c.offered) << c.line;
}

// The script's table of each command: its options, those taking a value.
struct Entry {
    std::set<std::string> options;
    // Left as one string, since the test only looks for "-o:" in it.
    std::string values;
};

// The text of line between after and the next quote; empty when after is not in it.
std::string quoted_after(const std::string& line, const std::string& after) {
    // The first match counts. With " options='" as after, a line holding options='--json --help'
    // gives --json --help; the blank in front keeps the match at the start of a word.
    const std::size_t at = line.find(after);
    if (at == std::string::npos) return {};
    const std::size_t from = at + after.size();
    return line.substr(from, line.find('\'', from) - from);
}

// Lines "    'NAME') options='...' values='...' operands='...' ;;".
std::map<std::string, Entry> script_entries(const std::string& script) {
    std::map<std::string, Entry> entries;
    for (const std::string& l : lines_of(script)) {
        // Both marks are needed to tell a table entry from the script's other lines.
        if (l.rfind("    '", 0) != 0 || l.find("') options='") == std::string::npos) continue;
        Entry e;
        std::stringstream words(quoted_after(l, " options='"));
        for (std::string w; words >> w;) e.options.insert(w);
        e.values = quoted_after(l, " values='");
        // The key is the whole quoted name, which for a subcommand holds a blank, as in "tones
        // export".
        entries[quoted_after(l, "    '")] = e;
    }
    return entries;
}

// The options a usage line names: -o, --part, ... wherever they stand.
std::set<std::string> usage_options(const std::string& usage) {
    std::set<std::string> found;
    // Brackets and bars become blanks so that options next to them stand as words of their own:
    // "LIB [-o FILE] [--part N]" gives -o and --part. A lone "-", standard input or output, is no
    // option, and the word OPTIONS is passed over for want of a dash.
    std::string spaced = usage;
    for (char& c : spaced)
        if (c == '[' || c == ']' || c == '|') c = ' ';
    std::stringstream words(spaced);
    for (std::string w; words >> w;)
        if (w.size() > 1 && w[0] == '-') found.insert(w);
    return found;
}

TEST(Completion, TheScriptAndTheUsageNameTheSameOptions) {
    test::WorkFolder folder;
    const std::string script = test::file_bytes(QDL55_COMPLETION_SCRIPT);
    const test::RunResult printed = run_tool(folder, {"--bash-completion"});
    ASSERT_EQ(printed.exit_code, 0);
    EXPECT_EQ(printed.out, script);  // what the build installs is what the tool says
    const std::map<std::string, Entry> entries = script_entries(script);

    const test::RunResult listed = run_tool(folder, {"--help"});
    std::vector<std::string> commands;
    // 10 is the length of "Commands:\n", so reading starts at the first command. The list ends at
    // the first line not indented by two blanks; a line with a third blank goes on with the text
    // of the command above and names none.
    std::stringstream lines(listed.out.substr(listed.out.find("Commands:\n") + 10));
    for (std::string line; std::getline(lines, line) && line.rfind("  ", 0) == 0;)
        if (line[2] != ' ') commands.push_back(line.substr(2, line.find(' ', 2) - 2));
    // Stops here if the layout of the help has changed and the loop above found too few names.
    ASSERT_GE(commands.size(), 18U);

    std::size_t checked = 0;
    for (const std::string& name : commands) {
        const std::string help = run_tool(folder, {name, "--help"}).out;
        // A command of subcommands shows each one's usage in its help.
        std::vector<std::pair<std::string, std::string>> forms;  // script entry, usage
        // For a command with an entry of its own the first line of its help is the usage.
        if (entries.count(name)) forms.push_back({name, help.substr(0, help.find('\n'))});
        for (const std::string& l : lines_of(help))
            if (l.rfind("  " + name + " ", 0) == 0) {
                // The search starts at the subcommand's first letter, past the two blanks, the
                // name and one more blank. For "  tones export ..." that is position 8; the next
                // blank is at 14, and the 12 characters from 2 on are "tones export".
                const std::string sub = l.substr(2, l.find(' ', name.size() + 3) - 2);
                if (entries.count(sub)) forms.push_back({sub, l});
            }
        ASSERT_FALSE(forms.empty()) << name << " has no entry in the script";
        for (const auto& [entry, usage] : forms) {
            SCOPED_TRACE(entry);
            const Entry& e = entries.at(entry);
            std::set<std::string> offered = e.options;
            // Left out of the comparison, so the help need not list it.
            offered.erase("--help");
            // First every option of the usage must be in the script, then every one in the script
            // must be in the usage or the help. The blanks around the name in that second search
            // keep a short option from being found inside a longer one.
            for (const std::string& o : usage_options(usage)) EXPECT_TRUE(offered.count(o)) << o << " in " << usage;
            // One the usage leaves to [OPTIONS] is in the help below it.
            for (const std::string& o : offered)
                EXPECT_TRUE(usage_options(usage).count(o) || help.find("  " + o + " ") != std::string::npos) << o;
            // A command that writes a file with -o must also offer --force, and the script must
            // list -o among the options that take a value.
            if (offered.count("-o")) {
                EXPECT_TRUE(offered.count("--force"));
                EXPECT_NE(e.values.find("-o:"), std::string::npos);
            }
            ++checked;
        }
    }
    // Catches an entry in the script for a command or subcommand that the help does not show,
    // which the loop above would never reach.
    EXPECT_EQ(checked, entries.size());
}

}  // namespace
