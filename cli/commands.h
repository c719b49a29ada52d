// The commands of qdl55tool: their table, with what each takes, and the
// function of each, which gets its arguments parsed by that table.
#pragma once

#include <span>
#include <string>

#include "cli/tool.h"

namespace cli {

struct Command;
using Run = int (*)(const Arguments& args);

struct Command {
    const char* name;
    const char* usage;  // the line after "Usage: qdl55tool "
    const char* summary;
    const char* help;  // further lines of the command's --help
    Run run;           // none for a command of subcommands
    Syntax syntax;
    // tones export|import: the first argument names one, which takes the rest.
    std::span<const Command> subcommands = {};
};

int list_command(const Arguments& args);
int show_command(const Arguments& args);
int export_command(const Arguments& args);
int import_command(const Arguments& args);
int verify_command(const Arguments& args);
int diff_command(const Arguments& args);
int sheet_command(const Arguments& args);
int rename_command(const Arguments& args);
int delete_command(const Arguments& args);
int move_command(const Arguments& args);
int copy_command(const Arguments& args);
int dupes_command(const Arguments& args);
int tones_export_command(const Arguments& args);
int tones_import_command(const Arguments& args);
int read_command(const Arguments& args);
int send_command(const Arguments& args);
int backup_command(const Arguments& args);
int ports_command(const Arguments& args);
int play_command(const Arguments& args);
int drift_command(const Arguments& args);
int vary_command(const Arguments& args);
int blend_command(const Arguments& args);
int history_command(const Arguments& args);
int undo_command(const Arguments& args);
int redo_command(const Arguments& args);
int restore_command(const Arguments& args);
int catalog_add_command(const Arguments& args);
int catalog_find_command(const Arguments& args);
int catalog_tag_command(const Arguments& args);
int catalog_untag_command(const Arguments& args);
int catalog_where_command(const Arguments& args);
int catalog_export_command(const Arguments& args);
int catalog_forget_command(const Arguments& args);

// diff's lines for two libraries, named as the lines name them; diff's exit code.
int diff_libraries(const std::string& name_a, const Library& a, const std::string& name_b, const Library& b);

// The table main() dispatches on, and the help texts built from it.
std::span<const Command> commands();
const Command* find_command(const std::string& name);
const Command* find_subcommand(const Command& command, const std::string& name);
// True (after printing the command's help) when args ask for it.
bool wants_help(const Command& command, std::span<const std::string> args);
void print_command_help(const Command& command);
// Runs the command (or the subcommand its first argument names) on args
// parsed by its syntax; quiet leaves out the line saying what it did.
int run_command(const Command& command, std::span<const std::string> args, bool quiet);

// The bash completion script for the table: commands, their options, and the
// names of the files each argument wants.
std::string bash_completion();

}  // namespace cli
