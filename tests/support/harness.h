// Running the editor headless in a work folder of its own, driven by a key script.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/png_image.h"
#include "tests/support/scratch_directory.h"

namespace test {

struct RunResult {
    int exit_code = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// A fresh temporary folder, removed afterwards.
class WorkFolder {
public:
    WorkFolder() : folder_("qdl55-test") {}

    const std::filesystem::path& path() const { return folder_.path(); }
    std::filesystem::path operator/(const std::string& name) const { return folder_.path() / name; }

    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    // Puts the logo program in place as qdl55lgo (colour mode needs one).
    void add_logo() const;
    bool has_logo() const { return logo_; }
    void add_help_file() const;  // the shipped QDL55.HLP

private:
    ScratchFolder folder_;
    mutable bool logo_ = false;
};

struct RunOptions {
    std::string video = "vga";               // QDL55_VIDEO
    std::map<std::string, std::string> env;  // further settings
    std::string program = QDL55_BINARY;
};

// What the editor writes on standard output as it ends normally.
inline const std::string closing_line = "Quodal 1.10 has terminated.\n";

// env plus the settings of a headless run in that video mode with script as
// its key script, written to keys.txt in folder.
std::map<std::string, std::string> headless_settings(const WorkFolder& folder, const std::string& script,
                                                     const std::string& video,
                                                     std::map<std::string, std::string> env = {});

// Runs the program headless in folder with script as its key script (written
// to keys.txt there); waits for it. When the editor starts the logo program of
// add_logo (colour mode), the script begins with the Enter that dismisses it.
RunResult run_headless(const WorkFolder& folder, const std::string& script, const RunOptions& options = {});

// The environment of a program a test starts: the test's own without QDL55_*
// settings and without the variables env sets, plus env. A variable env gives
// as empty is left unset. The built-in module keeps its memory nowhere
// (QDL55_MODULE_STATE=none) unless env sets QDL55_MODULE_STATE; a test that
// leaves it unset, for the file in the state folder, gives XDG_STATE_HOME too,
// so that no test reaches the user's home folder. In the same way the store
// is off (QDL55_STORE=none) unless env sets QDL55_STORE; left unset, it
// needs XDG_DATA_HOME.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& env);

// Runs any command line with the given environment additions; captures output.
RunResult run_command(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                      const std::filesystem::path& cwd);

// The whole file; empty when it cannot be read.
std::string file_bytes(const std::filesystem::path& path);

// The sound log's lines, one per tone.
std::vector<std::string> read_lines(const std::filesystem::path& path);

}  // namespace test
