// qdl55tool: the editor's libraries, timbres and tone files from the command
// line, and the module's parts through the same MIDI interface.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/tool.h"
#include "platform/machine/host_file.h"
#include "platform/machine/termination.h"

namespace {

void print_program_help() {
    std::printf(
        "Usage: %s [-q] COMMAND [ARGUMENTS]\n\n"
        "Timbre libraries, .syx files, tone files and the sound module's parts,\n"
        "with the tables and file formats of the qdl55 editor. A file that is not a\n"
        "library (a tone file, a .syx file, broken records) is refused where a library\n"
        "is read or added to.\n\nCommands:\n",
        cli::program);
    // A usage too long for its column has the summary on a line of its own.
    constexpr int column = 44;
    for (const cli::Command& c : cli::commands()) {
        if (std::strlen(c.usage) > column) std::printf("  %s\n  %-*s %s\n", c.usage, column, "", c.summary);
        else std::printf("  %-*s %s\n", column, c.usage, c.summary);
    }
    std::printf(
        "\n'%s COMMAND --help' tells more about a command, '%s --version'\n"
        "the version. A file given as - is standard input; -o - is standard output.\n"
        "-o does not replace an existing file unless --force is given. A command that\n"
        "writes a file, changes a library or reaches the module says what it did in\n"
        "one line on standard error; -q (--quiet) leaves that line out, not errors.\n"
        "A record number the library does not have fails the command; one that is no\n"
        "number (0, x) is a wrong command line.\n"
        "Exit codes: 0 done, 1 failed, 2 wrong command line or machine setting.\n"
        "The MIDI commands use the editor's machine settings QDL55_MIDI, QDL55_MPU_IRQ,\n"
        "QDL55_MIDI_LOG and QDL55_MODULE_STATE (see qdl55(1)).\n"
        "Every change a command or the editor makes to a library or tone file is kept\n"
        "in the store (QDL55_STORE, see qdl55(1)): history, undo, redo and restore\n"
        "give earlier versions back. So are the module's parts that send --all\n"
        "replaces: history --module, restore --module and send --module.\n",
        cli::program, cli::program);
}

int run_tool(std::vector<std::string> args) {
    // Options of the program itself stand before the command.
    bool quiet = false;
    while (!args.empty() && (args[0] == "-q" || args[0] == "--quiet")) {
        quiet = true;
        args.erase(args.begin());
    }
    if (args.empty()) {
        std::fprintf(stderr, "%s: no command given (see %s --help)\n", cli::program, cli::program);
        return cli::exit_usage;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        print_program_help();
        return cli::exit_done;
    }
    if (args[0] == "--version") {
        std::printf("%s %s\n", cli::program, QDL55_VERSION);
        return cli::exit_done;
    }
    // For the build, which installs what it prints; not in the help.
    if (args[0] == "--bash-completion" && args.size() == 1) {
        std::fputs(cli::bash_completion().c_str(), stdout);
        return cli::exit_done;
    }
    const cli::Command* command = cli::find_command(args[0]);
    if (command == nullptr) {
        std::fprintf(stderr, "%s: unknown command \"%s\" (see %s --help)\n", cli::program, args[0].c_str(),
                     cli::program);
        return cli::exit_usage;
    }
    const std::span<const std::string> rest(args.begin() + 1, args.end());
    cli::set_command_line(args);
    // A wrong command line is told with the usage of the subcommand it names.
    const cli::Command* shown = command;
    if (!rest.empty())
        if (const cli::Command* sub = cli::find_subcommand(*command, rest[0])) shown = sub;
    try {
        if (cli::wants_help(*command, rest)) return cli::exit_done;
        return cli::run_command(*command, rest, quiet);
    } catch (const cli::UsageError& e) {
        std::fprintf(stderr, "%s %s: %s\nUsage: %s %s\n", cli::program, command->name, e.what(), cli::program,
                     shown->usage);
        return cli::exit_usage;
    } catch (const cli::SettingError& e) {
        std::fprintf(stderr, "%s: %s\n", cli::program, e.what());
        return cli::exit_usage;
    } catch (const cli::Failure& e) {
        std::fprintf(stderr, "%s: %s\n", cli::program, e.what());
        return cli::exit_failed;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", cli::program, e.what());
        return cli::exit_failed;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: a closed standard stream must not become
    // the signal descriptor, nor any file the tool opens.
    platform::make_standard_streams_valid();
    // Before any thread starts: a signal waits until a file being written is in place.
    platform::hold_termination_signals(platform::SignalEnding::at_once, nullptr);
    int code = run_tool(std::vector<std::string>(argv + 1, argv + argc));
    // Output that did not all arrive (a full disk) is a failure, not a short list.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: (standard output): cannot write: %s\n", cli::program,
                     errno != 0 ? std::strerror(errno) : "a write failed");
        if (code == cli::exit_done) code = cli::exit_failed;
    }
    // The statics go next; the signals' thread is not to meet them.
    platform::stop_taking_signals();
    return code;
}
