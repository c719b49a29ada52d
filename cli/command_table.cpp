#include <algorithm>
#include <array>
#include <cstdio>

#include "cli/commands.h"
#include "cli/tool.h"

namespace cli {

namespace {

// What each command takes: what it parses, what its usage line shows and what
// completion offers. An -o always comes with --force.
constexpr Option force = {"--force"};
constexpr Option list_options[] = {{"--json"}};
constexpr Option export_options[] = {
    {"-o", "FILE", Word::syx_or_json}, force, {"--part", "P", Word::part}, {"--format", "json", Word::format}};
constexpr Option import_options[] = {{"--raw"}};
constexpr Option sheet_options[] = {{"-o", "FILE.png", Word::png}, force, {"--mono"}};
constexpr Option dupes_options[] = {{"--near", "K"}, {"--json"}};
constexpr Option tones_export_options[] = {{"-o", "FILE.tsv", Word::tsv}, force};
constexpr Option read_options[] = {{"-o", "FILE.syx", Word::syx}, force};
constexpr Option send_options[] = {{"--verify"}, {"--all"}, {"--module"}, {"--dry-run"}, {"--gap", "MS"}};
constexpr Option ports_options[] = {{"--json"}, {"--probe"}};
constexpr Option play_options[] = {{"--channel", "C"}, {"--note", "N"}, {"--velocity", "V"}, {"--length", "MS"}};
constexpr Option vary_options[] = {
    {"-o", "OUT.tmb", Word::library}, force, {"--count", "C"}, {"--amount", "P"}, {"--seed", "S"}, {"--only", "BOXES"}};
constexpr Option blend_options[] = {{"-o", "OUT.tmb", Word::library}, force, {"--steps", "K"}};
constexpr Option history_options[] = {{"--json"}, {"--diff", "V"}, {"--module"}};
constexpr Option restore_options[] = {{"-o", "OUT.tmb", Word::library}, force, {"--module"}};

constexpr Operand library_only[] = {{Word::library}};
constexpr Operand library_and_number[] = {{Word::library}, {Word::other}};
constexpr Operand library_and_numbers[] = {{Word::library}, {Word::other, true}};
constexpr Operand library_and_two[] = {{Word::library}, {Word::other}, {Word::other}};
constexpr Operand two_libraries[] = {{Word::library}, {Word::library}};
constexpr Operand libraries[] = {{Word::library, true}};
// SRC [N ...] DEST: after SRC any word may be DEST.
constexpr Operand copy_operands[] = {{Word::library}, {Word::library, true}};
constexpr Operand import_operands[] = {{Word::syx_or_json}, {Word::library}};
constexpr Operand tones_export_operands[] = {{Word::tone_file}};
constexpr Operand tones_import_operands[] = {{Word::tsv}, {Word::tone_file}};
constexpr Operand part_only[] = {{Word::part}};
// FILE.syx P, LIB N P or LIB --all [FIRST]: after the first, numbers.
constexpr Operand send_operands[] = {{Word::syx_or_tmb}, {Word::other, true}};
constexpr Operand devices[] = {{Word::other, true}};

constexpr Syntax no_syntax = {};
constexpr Syntax tones_export_syntax = {tones_export_options, tones_export_operands};
constexpr Syntax tones_import_syntax = {{}, tones_import_operands};
constexpr Syntax list_syntax = {list_options, library_only};
constexpr Syntax show_syntax = {{}, library_and_number};
constexpr Syntax export_syntax = {export_options, library_and_numbers};
constexpr Syntax import_syntax = {import_options, import_operands};
constexpr Syntax verify_syntax = {{}, library_only};
constexpr Syntax diff_syntax = {{}, two_libraries};
constexpr Syntax sheet_syntax = {sheet_options, library_and_numbers};
constexpr Syntax rename_syntax = {{}, library_and_two};
constexpr Syntax delete_syntax = {{}, library_and_numbers};
constexpr Syntax move_syntax = {{}, library_and_two};
constexpr Syntax copy_syntax = {{}, copy_operands};
constexpr Syntax dupes_syntax = {dupes_options, libraries};
constexpr Syntax read_syntax = {read_options, part_only};
constexpr Syntax send_syntax = {send_options, send_operands};
constexpr Syntax backup_syntax = {{}, library_only};
constexpr Syntax ports_syntax = {ports_options, devices};
constexpr Syntax play_syntax = {play_options, {}};
constexpr Syntax drift_syntax = {{}, library_and_numbers};
constexpr Syntax vary_syntax = {vary_options, library_and_number};
constexpr Syntax blend_syntax = {blend_options, library_and_two};
constexpr Operand library_and_version[] = {{Word::library}, {Word::other}};
constexpr Syntax history_syntax = {history_options, library_and_version};
constexpr Syntax undo_syntax = {{}, library_only};
constexpr Syntax restore_syntax = {restore_options, library_and_version};

constexpr std::array<Command, 2> tones_table = {{
    {"export", "tones export toneN.dat -o FILE.tsv [--force]", "a tone file as text", "", tones_export_command,
     tones_export_syntax},
    {"import", "tones import FILE.tsv toneN.dat", "text into a tone file", "", tones_import_command,
     tones_import_syntax},
}};

constexpr Option find_options[] = {{"--tag", "T"},  {"--where", "COND"}, {"--like", "LIB N", Word::library, 2},
                                   {"--near", "K"}, {"--limit", "N"},    {"--json"}};
constexpr Option catalog_export_options[] = {
    {"-o", "NEW.tmb", Word::library},      force,          {"--tag", "T"}, {"--where", "COND"},
    {"--like", "LIB N", Word::library, 2}, {"--near", "K"}};
constexpr Operand paths[] = {{Word::library, true}};
constexpr Operand text_only[] = {{Word::other}};
constexpr Operand sound_and_tags[] = {{Word::other}, {Word::other, true}};
constexpr Syntax catalog_add_syntax = {{}, paths};
constexpr Syntax catalog_find_syntax = {find_options, text_only};
constexpr Syntax catalog_tag_syntax = {{}, sound_and_tags};
constexpr Syntax catalog_where_syntax = {{}, library_and_number};
constexpr Syntax catalog_export_syntax = {catalog_export_options, text_only};

constexpr std::array<Command, 7> catalog_table = {{
    {"add", "catalog add PATH ...", "timbres of files and folders into the catalog", "", catalog_add_command,
     catalog_add_syntax},
    {"find", "catalog find [TEXT] [--tag T]... [--where COND]... [--like LIB N [--near K]] [--limit N] [--json]",
     "sounds of the catalog", "", catalog_find_command, catalog_find_syntax},
    {"tag", "catalog tag ID|LIB:N TAG ...", "tags for a sound", "", catalog_tag_command, catalog_tag_syntax},
    {"untag", "catalog untag ID|LIB:N TAG ...", "tags taken away", "", catalog_untag_command, catalog_tag_syntax},
    {"where", "catalog where LIB N", "every place of a record's sound", "", catalog_where_command,
     catalog_where_syntax},
    {"export", "catalog export [TEXT] [--tag T]... [--where COND]... [--like LIB N [--near K]] -o NEW.tmb [--force]",
     "found sounds as a library", "", catalog_export_command, catalog_export_syntax},
    {"forget", "catalog forget PATH ...", "a file's places dropped", "", catalog_forget_command, catalog_add_syntax},
}};

constexpr std::array<Command, 26> table = {{
    {"list", "list LIB [--json]", "the records of a library",
     "Lists index (from 1), entry name, the timbre's own name, tone card and tone,\n"
     "and level of every record. Bytes of names that are not printable ASCII are\n"
     "written \\xHH, a backslash \\\\. --json writes one JSON array for scripts: the\n"
     "names so written without their trailing blanks, and all 12 bytes of each\n"
     "(entry_name_bytes, timbre_name_bytes).\n",
     list_command, list_syntax},
    {"show", "show LIB N", "all parameters of record N",
     "Shows the 50 parameters of record N (from 1) with the editor's labels and\n"
     "values as its screen shows them, and each stored byte.\n",
     show_command, show_syntax},
    {"export", "export LIB [N ...] [--part P | --format json] -o FILE [--force]", "records as a .syx file or JSON",
     "Writes each chosen record (all when none is named) as one whole-timbre data\n"
     "set for part P (1..6, default 1), the messages back to back.\n"
     "--format json writes an array of one object per record, one entry a line:\n"
     "index, entry_name (with entry_name_bytes), every parameter under show's label\n"
     "with the value the screen shows (\"Velocity Sensitiv.\": 5; bars and envelope\n"
     "points as their bytes), then \"bytes\": each stored byte under its field's name.\n",
     export_command, export_syntax},
    {"import", "import FILE.syx|FILE.json LIB [--raw]", "append the timbres of a .syx file or a JSON export",
     "Appends every whole-timbre data set of the file (any part) to the library,\n"
     "named from the timbre's own name as the editor's name prompt would store it.\n"
     "Manufacturer, device, model, command, address, size and checksum are checked;\n"
     "a message that fails is reported and skipped, and the exit code is then 1;\n"
     "at most 20 problems are listed, one more line counts the rest.\n"
     "A missing library is created, unless the import failed. The library stays as\n"
     "it was when the records would pass 160 or the file cannot be written.\n"
     "A file beginning with F0 is read as .syx, one beginning with [ or { (or a\n"
     "blank) as a JSON export; anything else is refused. From JSON the values are\n"
     "imported, each checked against its field's range; the bytes only decide what\n"
     "a value leaves open (which of two bytes showing the same, what follows a\n"
     "name). A record with a value outside its range, a missing or unknown entry, is\n"
     "reported with its line and skipped; with --raw a value outside its range is\n"
     "taken from its byte instead.\n",
     import_command, import_syntax},
    {"verify", "verify LIB", "check a library file",
     "Reports more than 160 records, values outside each field's range and records\n"
     "holding the same data. Exit code 1 when anything was found.\n",
     verify_command, verify_syntax},
    {"diff", "diff A B", "compare two libraries by content",
     "Lists the timbres only in A, only in B, and the same data under other names.\n"
     "Exit code 0 when both hold the same timbres under the same names, 1 otherwise.\n",
     diff_command, diff_syntax},
    {"sheet", "sheet LIB [N ...] -o FILE.png [--mono] [--force]", "a picture of records as the editor shows them",
     "Draws each chosen record (all when none is named) as the editor's screen\n"
     "shows it once the record is loaded: labels, values and envelope graph, with\n"
     "the editor's own drawing code, font and EGA colours. Each picture is\n"
     "captioned with the record's number and entry name in place of the menu bar;\n"
     "they stand four across, row by row. With --mono they are drawn as on the\n"
     "Hercules screen. Tone names and types come from the tone files (tone0.dat\n"
     "...) of the current folder, as the editor reads them; blank where missing.\n",
     sheet_command, sheet_syntax},
    {"rename", "rename LIB N NAME", "give record N another entry name",
     "NAME is stored as the editor's name prompt stores a typed name: letters in\n"
     "upper case, blanks up to the 10th byte after a shorter name. It may have at\n"
     "most 12 characters, all printable ASCII. The timbre's own name inside its\n"
     "data stays as it is.\n",
     rename_command, rename_syntax},
    {"delete", "delete LIB N ...", "take records out of a library",
     "Deletes the records numbered N (as list numbers them now); the records after\n"
     "each move up.\n",
     delete_command, delete_syntax},
    {"move", "move LIB N M", "put record N at position M",
     "Record N becomes record M; the records between move one place towards N.\n", move_command, move_syntax},
    {"copy", "copy SRC [N ...] DEST", "append records of one library to another",
     "Appends records N of SRC (all when none is named) to DEST, in the order\n"
     "given, created when missing. Nothing is added when DEST would pass 160\n"
     "records. SRC and DEST may be the same library.\n",
     copy_command, copy_syntax},
    {"dupes", "dupes LIB ... [--near K] [--json]", "records holding the same sound",
     "Groups the records of all the libraries whose sound is the same, whatever\n"
     "their names: the timbre data after its own name (card, tone and every\n"
     "parameter) compared byte for byte. --near K (0..26) also joins records that\n"
     "differ in at most K of those 26 parameters, and a chain of such records is\n"
     "one group; its last line names the parameters in which the group's records\n"
     "do not all agree. One group a paragraph, one line LIB:N NAME a record;\n"
     "--json writes a JSON array of groups for scripts. Exit code 0 when no\n"
     "group was found, 1 when some were (or a library could not be read).\n",
     dupes_command, dupes_syntax},
    {"tones", "tones export|import ...", "tone files as tab-separated text",
     "  tones export toneN.dat -o FILE.tsv [--force]\n"
     "  tones import FILE.tsv toneN.dat\n"
     "One line per tone: number, name, type, separated by tabs. Bytes that are not\n"
     "printable ASCII are written \\xHH, a backslash \\\\; zero bytes at the end of a\n"
     "field are left out. Import keeps the header of an existing tone file and\n"
     "gives a new file the editor's header.\n",
     nullptr, no_syntax, tones_table},
    {"read", "read P -o FILE.syx [--force]", "read the timbre of a part",
     "Asks part P (1..6) of the module for its timbre and writes it as a .syx file.\n", read_command, read_syntax},
    {"send",
     "send FILE.syx P | LIB N P [--verify] | LIB --all [FIRST] [--dry-run] [--gap MS] | --module VERSION [--dry-run] "
     "[--gap MS]",
     "send a timbre to a part, or six to all parts",
     "Sends the one timbre of the file, or record N of the library, to part P\n"
     "(1..6). With --verify the part is read back afterwards; exit code 1 when it\n"
     "differs.\n"
     "With --all, records FIRST to FIRST+5 (by default the last six, which backup\n"
     "appended) go to parts 1 to 6: the six parts are read first, then the records\n"
     "sent, MS milliseconds apart (0..10000, default 50: time for a module to take\n"
     "each data set from its input buffer), and read back. When any part does not\n"
     "read back as sent, the six parts read first are sent back and read again;\n"
     "the command then names each part and what it holds now, exit code 1.\n"
     "--dry-run reads the parts and prints, per part, the parameters that would\n"
     "change (part -> record, by show's names), and sends nothing.\n"
     "When the store is on (QDL55_STORE), the six parts read first are recorded\n"
     "there as a version of the module (see history --module), unless its newest\n"
     "version holds them already; a store that cannot be used is one line and the\n"
     "send goes on. --module VERSION sends that version back the same way (which\n"
     "records what it replaces in turn); it needs the store.\n",
     send_command, send_syntax},
    {"backup", "backup LIB", "append the timbres of all six parts",
     "Reads parts 1 to 6 and appends their timbres to the library (created when\n"
     "missing), named from their own names; nothing is added unless all six answered.\n",
     backup_command, backup_syntax},
    {"drift", "drift LIB [FIRST]", "the module's parts against six records",
     "Reads parts 1 to 6 and compares each with records FIRST to FIRST+5 (by\n"
     "default the last six, which backup appended): per part \"same\", or the\n"
     "parameters that differ (record -> part, by show's names). Exit code 0 when\n"
     "all six are the same, 1 when any differs.\n",
     drift_command, drift_syntax},
    {"ports", "ports [--json] [--probe] [DEVICE ...]", "every place QDL55_MIDI can reach",
     "Lists the built-in module, each ALSA sequencer port, each JACK MIDI port of a\n"
     "running server (and each JACK client with one port each way), and the raw\n"
     "MIDI, serial and USB serial devices (/dev/snd/midiC*D*, /dev/ttyUSB*,\n"
     "/dev/ttyACM*, /dev/serial/by-id/*), and any DEVICE named, each with the\n"
     "QDL55_MIDI value that reaches it and its direction: input (takes what the\n"
     "program sends), output, or both. A system that is not there is one line.\n"
     "--probe asks every place that goes both ways (but the built-in module) for\n"
     "the timbre of part 1, all at once, and says which answered as the module;\n"
     "exit code 1 when none did. QDL55_MIDI=auto picks the one that does.\n"
     "--json writes one JSON array for scripts.\n",
     ports_command, ports_syntax},
    {"play", "play [--channel C] [--note N] [--velocity V] [--length MS]", "a test note",
     "Sends note on, waits, and sends note off: channel C (1..16, default 1),\n"
     "note N (0..127, default 60, middle C), velocity V (1..127, default 100),\n"
     "held MS milliseconds (0..60000, default 500). Note off has velocity 64.\n",
     play_command, play_syntax},
    {"vary", "vary LIB N --count C [OPTIONS] -o OUT.tmb [--force]", "variants of a timbre",
     "Writes a library of C (1..160) variants of record N: every field of the\n"
     "Level, Pitch, Vibrato and Envelope boxes moved by a random whole step of up to\n"
     "P % of its range either way, then clamped to the editor's limits; name, card\n"
     "and tone stay. Names are NAME~1, NAME~2 ... (the name cut to leave room in\n"
     "12 characters), both the entry's and the timbre's own.\n"
     "  --amount P     0..100, default 10; 0 copies the values (those outside the\n"
     "                 limits clamped)\n"
     "  --seed S       0..18446744073709551615, default 1: the same command and seed\n"
     "                 give the same bytes on every system\n"
     "  --only BOXES   some of level,pitch,vibrato,envelope: only their fields change\n",
     vary_command, vary_syntax},
    {"blend", "blend LIB A B --steps K -o OUT.tmb [--force]", "timbres between two records",
     "Writes a library of K (1..160) timbres between records A and B: step j of K\n"
     "has every field of the four edit boxes at A + (B - A) * j / (K + 1), rounded\n"
     "to the nearest byte (halves up) and clamped to the editor's limits; card and\n"
     "tone come from the nearer of A and B (A in the middle), the names from A:\n"
     "NAME~1 ... NAME~K.\n",
     blend_command, blend_syntax},
    {"history", "history LIB [--json] [--diff V [W]] | --module [--json] [--diff V [W]]",
     "the recorded versions of a library or of the module",
     "Lists every version of the library (or tone file) that the store keeps,\n"
     "oldest first, numbered from 1: time (UTC), the program and command that wrote\n"
     "it, its records, and what changed from the version before (records added,\n"
     "removed, changed, moved). A version \"first seen\" or \"changed by another\n"
     "program\" holds what the file held before a recorded change, when no version\n"
     "held that yet. --json writes an array of objects: version, time (ISO 8601),\n"
     "program, command, action (found, change, undo, redo), back_to (for undo and\n"
     "redo), records, added, removed, changed, moved. --diff V compares version V\n"
     "with the file as it is now, --diff V W version V with version W, as diff\n"
     "compares two libraries (with its exit codes). The history follows the file\n"
     "behind any symbolic link, whatever the current folder.\n"
     "--module lists the versions of the module's six parts that send --all and\n"
     "send --module read before they sent (6 records each, named as backup names\n"
     "them); there W defaults to the newest version. Exit code 1 when there is none.\n",
     history_command, history_syntax},
    {"undo", "undo LIB", "take the library's last change back",
     "The library becomes what it was before its last change; undo again steps\n"
     "one further back. Each undo is itself a version in the history, so nothing is\n"
     "lost; a change of the file by any program ends what redo can take back.\n",
     undo_command, undo_syntax},
    {"redo", "redo LIB", "take the last undo back",
     "The library becomes what the last undo took away; once per undo, until a\n"
     "new change. Recorded as a version, as undo is.\n",
     redo_command, undo_syntax},
    {"restore", "restore LIB VERSION [-o OUT.tmb [--force]] | --module VERSION -o OUT.tmb [--force]",
     "a recorded version back",
     "The library (with -o, a new file) becomes version VERSION of its history\n"
     "(see history). Recorded as a version of the file it writes.\n"
     "--module writes version VERSION of the module's history (see history\n"
     "--module) as a library of six records, one a part; send --module VERSION\n"
     "puts it into the module.\n",
     restore_command, restore_syntax},
    {"catalog", "catalog add|find|tag|untag|where|export|forget ...", "find any timbre the user has",
     "  catalog add PATH ...\n"
     "  catalog find [TEXT] [--tag T]... [--where COND]... [--like LIB N [--near K]] [--limit N] [--json]\n"
     "  catalog tag ID|LIB:N TAG ...\n"
     "  catalog untag ID|LIB:N TAG ...\n"
     "  catalog where LIB N\n"
     "  catalog export [TEXT] [--tag T]... [--where COND]... [--like LIB N [--near K]] -o NEW.tmb [--force]\n"
     "  catalog forget PATH ...\n"
     "add reads libraries, .syx files and JSON exports (in folders, recursively,\n"
     "the files named *.tmb, *.syx, *.json) and keeps every timbre with the file,\n"
     "record and name it was seen under; a file unchanged since (size and time) is\n"
     "not read again. A sound is its card, tone and parameters, as dupes compares\n"
     "them: under two names it is one sound with both. Its ID is 10 hexadecimal\n"
     "digits of a hash of those bytes; any 4 or more of its first digits name it.\n"
     "find lists one sound a line (ID, name, first place, tags): TEXT matches any\n"
     "of its names, without case, * and ? as in the shell; every --tag must be\n"
     "there; every --where NAME OP VALUE must hold, NAME a parameter as show and\n"
     "the JSON export name it (\"Timbre Level>=100\", \"Tone (card)=2\"; case, blanks\n"
     "and brackets aside), OP one of = != < <= > >=, VALUE as the export gives\n"
     "it; --like LIB N finds record N's sound, with --near K at most K of its\n"
     "26 values apart. --json: objects with id, names, places (file, record,\n"
     "name), tags. export writes what find finds as a new library, at most 160.\n"
     "forget drops the places of files; tags stay with their sounds.\n",
     nullptr, no_syntax, catalog_table},
}};

}  // namespace

std::span<const Command> commands() { return table; }

const Command* find_command(const std::string& name) {
    const auto it = std::find_if(table.begin(), table.end(), [&](const Command& c) { return name == c.name; });
    return it == table.end() ? nullptr : &*it;
}

bool wants_help(const Command& command, std::span<const std::string> args) {
    for (const std::string& a : args) {
        if (a == "--") break;
        if (a == "--help") {
            print_command_help(command);
            return true;
        }
    }
    return false;
}

const Command* find_subcommand(const Command& command, const std::string& name) {
    const auto& subs = command.subcommands;
    const auto it = std::find_if(subs.begin(), subs.end(), [&](const Command& c) { return name == c.name; });
    return it == subs.end() ? nullptr : &*it;
}

namespace {

bool writes_output(const Command& command) {
    const auto& options = command.syntax.options;
    if (std::any_of(options.begin(), options.end(), [](const Option& o) { return std::string_view(o.name) == "-o"; }))
        return true;
    return std::any_of(command.subcommands.begin(), command.subcommands.end(), writes_output);
}

bool needs_store(const Command& command) {
    if (!command.subcommands.empty())
        return std::any_of(command.subcommands.begin(), command.subcommands.end(), needs_store);
    return command.run == history_command || command.run == undo_command || command.run == redo_command ||
           command.run == restore_command || command.run == catalog_add_command ||
           command.run == catalog_find_command || command.run == catalog_tag_command ||
           command.run == catalog_untag_command || command.run == catalog_where_command ||
           command.run == catalog_export_command || command.run == catalog_forget_command;
}

}  // namespace

void print_command_help(const Command& command) {
    std::printf("Usage: %s %s\n%s.\n\n%s", program, command.usage, command.summary, command.help);
    if (writes_output(command))
        std::printf(
            "\nAn existing file of -o is not replaced unless --force is given: the command\n"
            "fails and says what the file holds. A FIFO or a character device (a terminal,\n"
            "/dev/null) is written into as it is; an output that is a file the command\n"
            "reads is refused. -o - writes to standard output.\n");
    // These print their answer; the others say what they did.
    const bool answers = command.run == list_command || command.run == show_command || command.run == verify_command ||
                         command.run == diff_command || command.run == dupes_command || command.run == ports_command ||
                         command.run == drift_command || command.run == history_command ||
                         command.run == catalog_find_command || command.run == catalog_where_command;
    if (!answers)
        std::printf(
            "\nWhat was done is said in one line on standard error, which qdl55tool -q\n"
            "leaves out.\n");
    const bool midi = command.run == read_command || command.run == send_command || command.run == backup_command ||
                      command.run == play_command || command.run == drift_command;
    if (needs_store(command))
        std::printf(
            "\nThe versions are kept in the store of QDL55_STORE (see qdl55(1)); the\n"
            "command fails when the store is off or cannot be used.\n");
    if (midi)
        std::printf(
            "\nThe module is reached through QDL55_MIDI (see qdl55(1)); a module that sends\n"
            "nothing for one second is reported as silent.\n");
}

int run_command(const Command& command, std::span<const std::string> args, bool quiet) {
    if (!command.subcommands.empty()) {
        std::string names;
        for (std::size_t i = 0; i < command.subcommands.size(); ++i)
            names += (i == 0                                ? ""
                      : i + 1 == command.subcommands.size() ? " or "
                                                            : ", ") +
                     std::string(command.subcommands[i].name);
        if (args.empty()) throw UsageError(names + " expected");
        const Command* sub = find_subcommand(command, args[0]);
        if (sub == nullptr) throw UsageError(names + " expected, not \"" + args[0] + "\"");
        return run_command(*sub, args.subspan(1), quiet);
    }
    Arguments parsed = parse_arguments(args, command.syntax.options);
    parsed.quiet = quiet;
    return command.run(parsed);
}

}  // namespace cli
