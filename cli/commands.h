// The commands of qdl55tool; each takes the arguments after its name.
#pragma once

#include <span>
#include <string>

namespace cli {

struct Command {
    const char* name;
    const char* usage;  // the line after "Usage: qdl55tool "
    const char* summary;
    const char* help;  // further lines of the command's --help
    int (*run)(std::span<const std::string> args);
};

int list_command(std::span<const std::string> args);
int show_command(std::span<const std::string> args);
int export_command(std::span<const std::string> args);
int import_command(std::span<const std::string> args);
int verify_command(std::span<const std::string> args);
int diff_command(std::span<const std::string> args);
int sheet_command(std::span<const std::string> args);
int rename_command(std::span<const std::string> args);
int delete_command(std::span<const std::string> args);
int move_command(std::span<const std::string> args);
int copy_command(std::span<const std::string> args);
int dupes_command(std::span<const std::string> args);
int tones_command(std::span<const std::string> args);
int read_command(std::span<const std::string> args);
int send_command(std::span<const std::string> args);
int backup_command(std::span<const std::string> args);
int vary_command(std::span<const std::string> args);
int blend_command(std::span<const std::string> args);

// The table main() dispatches on, and the help texts built from it.
std::span<const Command> commands();
const Command* find_command(const std::string& name);
// True (after printing the command's help) when args ask for it.
bool wants_help(const Command& command, std::span<const std::string> args);
void print_command_help(const Command& command);

}  // namespace cli
