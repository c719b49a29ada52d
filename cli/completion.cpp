// The bash completion script, written from the command table so that it
// offers what the commands take and nothing else.
#include <string>

#include "cli/commands.h"

namespace cli {

namespace {

// The name of a kind in the script.
const char* word_name(Word kind) {
    // These names are the link between the two halves of the script: syntax_case writes them into
    // values and operands, and bash_completion uses the same names as the case labels of
    // _qdl55tool_offer. The script splits its lists at blanks, so a name must hold none.
    switch (kind) {
    case Word::other: return "other";
    case Word::library: return "library";
    case Word::syx: return "syx";
    case Word::syx_or_json: return "syx_or_json";
    case Word::syx_or_tmb: return "syx_or_tmb";
    case Word::png: return "png";
    case Word::tone_file: return "tone_file";
    case Word::tsv: return "tsv";
    case Word::part: return "part";
    case Word::format: return "format";
    }
    // Reached only by a value that is none of the kinds above; it is then treated as other, for
    // which the script has no case and offers nothing.
    return "other";
}

// An extension in any letter case, as a glob: tmb gives [tT][mM][bB].
std::string any_case(const std::string& extension) {
    std::string glob;
    // The shift from 'a' to 'A' is right for lower-case ASCII letters only, so an extension must
    // hold nothing else: a digit or a capital would be paired with an unrelated character.
    for (const char c : extension) glob += std::string("[") + c + static_cast<char>(c - 'a' + 'A') + "]";
    return glob;
}

// What the script offers for a kind: a call of one of its functions.
std::string offer(Word kind) {
    auto files = [](std::initializer_list<const char*> extensions) {
        // The text runs inside _qdl55tool_offer, where $1 is the kind and $2 the word being
        // completed.
        std::string call = "_qdl55tool_files \"$2\"";
        // The single quotes keep the shell from expanding the globs against the current folder
        // before _qdl55tool_files gets them. For syx and json the call ends in '[sS][yY][xX]'
        // '[jJ][sS][oO][nN]'.
        for (const char* e : extensions) call += " '" + any_case(e) + "'";
        return call;
    };
    switch (kind) {
    // Nothing to offer, which is why bash_completion leaves this kind out of the cases it writes.
    case Word::other: return "";
    case Word::library: return files({"tmb"});
    case Word::syx: return files({"syx"});
    case Word::syx_or_json: return files({"syx", "json"});
    case Word::syx_or_tmb: return files({"syx", "tmb"});
    case Word::png: return files({"png"});
    case Word::tone_file: return files({"dat"});
    case Word::tsv: return files({"tsv"});
    case Word::part: return "_qdl55tool_words \"$2\" 1 2 3 4 5 6";
    case Word::format: return "_qdl55tool_words \"$2\" syx json";
    }
    return "";
}

// One case of the script's table: options, the options that take a value
// with the kind of each, and the kinds of the operands.
std::string syntax_case(const std::string& name, const Syntax& syntax) {
    // Every command offers --help, whatever its table entry says; the other two lists may stay
    // empty.
    std::string options = "--help", values, operands;
    for (const Option& o : syntax.options) {
        options += std::string(" ") + o.name;
        // A null value marks a plain flag. An option --x that takes a part is listed as --x:part,
        // which the script cuts at the first colon. Options of kind other are listed too, since
        // the script must know to skip their value instead of counting it as an operand.
        if (o.value != nullptr) values += std::string(values.empty() ? "" : " ") + o.name + ":" + word_name(o.kind);
    }
    // With operands 'library png...' the script offers libraries at position 0 and png files at 1
    // and at every later position. Without the dots it offers nothing from position 2 on, and only
    // on the last operand do the dots have this effect.
    for (const Operand& o : syntax.operands)
        operands += std::string(operands.empty() ? "" : " ") + word_name(o.kind) + (o.repeats ? "..." : "");
    // The quotes make a name of two words, a command and its subcommand, a single case pattern.
    // Nothing is escaped here, so no name may contain a single quote.
    return "    '" + name + "') options='" + options + "' values='" + values + "' operands='" + operands + "' ;;\n";
}

}  // namespace

std::string bash_completion() {
    std::string names, subcommands, syntaxes;
    for (const Command& c : commands()) {
        names += std::string(names.empty() ? "" : " ") + c.name;
        // A command has either a syntax line of its own or a subcommands line; the syntax of a
        // command with subcommands is not used.
        if (c.subcommands.empty()) {
            syntaxes += syntax_case(c.name, c.syntax);
            continue;
        }
        std::string subs;
        for (const Command& s : c.subcommands) {
            subs += std::string(subs.empty() ? "" : " ") + s.name;
            // The key must match what the script builds from the two words typed: the command, one
            // blank, the subcommand.
            syntaxes += syntax_case(std::string(c.name) + " " + s.name, s.syntax);
        }
        subcommands += "    " + std::string(c.name) + ") subcommands='" + subs + "' ;;\n";
    }
    std::string offers;
    // A new kind has to be added to this list as well as to word_name and offer, or the script
    // will complete nothing for it.
    for (const Word kind : {Word::library, Word::syx, Word::syx_or_json, Word::syx_or_tmb, Word::png, Word::tone_file,
                            Word::tsv, Word::part, Word::format})
        offers += "    " + std::string(word_name(kind)) + ") " + offer(kind) + " ;;\n";

    // The four generated strings are spliced in as whole case lines, or as plain words for names.
    // The script reads the words before the cursor from left to right, so that position counts
    // operands only: options and their values are skipped, a lone - counts, and after -- so does
    // everything else.
    return "# bash completion for qdl55tool: its commands, their options and the names\n"
           "# of the files each argument takes. Written by 'qdl55tool --bash-completion'\n"
           "# from the tool's own command table; it needs nothing but bash itself.\n"
           "\n"
           "# The words of $2.. that begin with $1.\n"
           "_qdl55tool_words() {\n"
           "    local cur=$1\n"
           "    shift\n"
           "    mapfile -t -O \"${#COMPREPLY[@]}\" COMPREPLY < <(compgen -W \"$*\" -- \"$cur\")\n"
           "}\n"
           "\n"
           "# The files beginning with $1 whose names end in .$2, .$3 ... (globs), and\n"
           "# the folders, to go into.\n"
           "_qdl55tool_files() {\n"
           "    local cur=$1 extension\n"
           "    shift\n"
           "    compopt -o filenames 2>/dev/null\n"
           "    mapfile -t -O \"${#COMPREPLY[@]}\" COMPREPLY < <(compgen -d -- \"$cur\")\n"
           "    for extension; do\n"
           "        mapfile -t -O \"${#COMPREPLY[@]}\" COMPREPLY < <(compgen -f -X \"!*.$extension\" -- \"$cur\")\n"
           "    done\n"
           "}\n"
           "\n"
           "# What a word of kind $1 may be, beginning with $2.\n"
           "_qdl55tool_offer() {\n"
           "    case $1 in\n" +
           offers +
           "    esac\n"
           "}\n"
           "\n"
           "_qdl55tool() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} i=1 command subcommands= options values operands\n"
           "    COMPREPLY=()\n"
           "    # The program's own options stand before the command.\n"
           "    while [ \"$i\" -lt \"$COMP_CWORD\" ]; do\n"
           "        case ${COMP_WORDS[i]} in -q | --quiet) i=$((i + 1)) ;; *) break ;; esac\n"
           "    done\n"
           "    if [ \"$i\" -eq \"$COMP_CWORD\" ]; then\n"
           "        case $cur in\n"
           "        -*) _qdl55tool_words \"$cur\" -q --quiet --help --version ;;\n"
           "        *) _qdl55tool_words \"$cur\" " +
           names +
           " ;;\n"
           "        esac\n"
           "        return 0\n"
           "    fi\n"
           "    command=${COMP_WORDS[i]}\n"
           "    i=$((i + 1))\n"
           "    case $command in\n" +
           subcommands +
           "    esac\n"
           "    if [ -n \"$subcommands\" ]; then\n"
           "        if [ \"$i\" -eq \"$COMP_CWORD\" ]; then\n"
           "            _qdl55tool_words \"$cur\" $subcommands\n"
           "            return 0\n"
           "        fi\n"
           "        command=\"$command ${COMP_WORDS[i]}\"\n"
           "        i=$((i + 1))\n"
           "    fi\n"
           "    case $command in\n" +
           syntaxes +
           "    *) return 0 ;;\n"
           "    esac\n"
           "\n"
           "    # The words before this one: options, the values they take, operands.\n"
           "    local word pair position=0 after_options=\n"
           "    while [ \"$i\" -lt \"$COMP_CWORD\" ]; do\n"
           "        word=${COMP_WORDS[i]}\n"
           "        if [ -z \"$after_options\" ] && [ \"$word\" = -- ]; then\n"
           "            after_options=1\n"
           "        elif [ -z \"$after_options\" ] && [[ $word == -?* ]]; then\n"
           "            for pair in $values; do\n"
           "                [ \"${pair%%:*}\" = \"$word\" ] || continue\n"
           "                i=$((i + 1))\n"
           "                if [ \"$i\" -eq \"$COMP_CWORD\" ]; then\n"
           "                    _qdl55tool_offer \"${pair#*:}\" \"$cur\"\n"
           "                    return 0\n"
           "                fi\n"
           "            done\n"
           "        else\n"
           "            position=$((position + 1))\n"
           "        fi\n"
           "        i=$((i + 1))\n"
           "    done\n"
           "    if [ -z \"$after_options\" ] && [[ $cur == -* ]]; then\n"
           "        _qdl55tool_words \"$cur\" $options\n"
           "        return 0\n"
           "    fi\n"
           "    # The operand at this position; a last one with ... takes all that follow.\n"
           "    local kinds=($operands) kind=\n"
           "    if [ \"$position\" -lt \"${#kinds[@]}\" ]; then\n"
           "        kind=${kinds[position]}\n"
           "    elif [ \"${#kinds[@]}\" -gt 0 ]; then\n"
           "        kind=${kinds[${#kinds[@]} - 1]}\n"
           "        [[ $kind == *... ]] || kind=\n"
           "    fi\n"
           "    _qdl55tool_offer \"${kind%...}\" \"$cur\"\n"
           "    return 0\n"
           "}\n"
           "\n"
           "complete -F _qdl55tool qdl55tool\n";
}

}  // namespace cli
