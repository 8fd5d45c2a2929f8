/*
 * Runs the engine's help screens and checks that the man page and the bash and zsh completions in
 * the source tree mention each command and option found there. The single test reads the top
 * screen first, then the screen of each command that it lists, cuts the matching part out of each
 * document and searches it for the word. The check goes one way: a word that a document has and no
 * help screen lists passes.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "e2e/engine_fixture.hpp"

namespace kuzo::test {
namespace {

// What a `--help` screen lists: the first word of each line in its "Subcommands:" section, and
// each name of each entry in its "Options:" section.
struct Screen {
    std::vector<std::string> commands, options;
};

// A line that starts in column one becomes the current section, so only indented lines can be
// entries. Only the first word is split at commas: "-h,--help  Print" gives both names, while "-h,
// --help" would give just "-h".
Screen parse_help(const std::string& text) {
    Screen s;
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != ' ') {
            section = line;
            continue;
        }
        std::istringstream words(line);
        std::string first;
        if (!(words >> first)) continue;
        if (section == "Subcommands:") s.commands.push_back(first);
        if (section == "Options:") {
            std::istringstream names(first);
            for (std::string name; std::getline(names, name, ',');) s.options.push_back(name);
        }
    }
    return s;
}

// The hyphen counts as part of a word, so "--day" is not found inside "--day-limit". The word goes
// into the pattern unescaped and must hold no regex metacharacters.
bool names(const std::string& text, const std::string& word) {
    return std::regex_search(text, std::regex("(^|[^A-Za-z0-9_-])" + word + "($|[^A-Za-z0-9_-])"));
}

// The part of `text` from the line that is exactly `start` to the next line holding `end`.
std::string block(const std::string& text, const std::string& start, const std::string& end) {
    // A missing start line gives an empty text, in which the name checks then fail.
    const auto from = text.find("\n" + start + "\n");
    if (from == std::string::npos) return "";
    // The two added characters are the newlines around the start line. Searching after them keeps
    // ".SH " from matching the heading of the block itself.
    const auto to = text.find(end, from + start.size() + 2);
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

class Docs : public EngineTest {};

// The manual page and both completions name every command and option that --help lists.
TEST_F(Docs, ManualAndCompletionsFollowTheHelp) {
    const std::string share = std::string(KUZO_SOURCE_DIR) + "/share/";
    std::string man = read_text(share + "man/man1/kuzo-cleaner-engine.1");
    // The man page source writes a hyphen as a backslash and a hyphen; plain hyphens let its
    // options match the help text.
    man = std::regex_replace(man, std::regex(R"(\\-)"), "-");
    const std::string bash = read_text(share + "bash-completion/completions/kuzo-cleaner-engine");
    const std::string zsh = read_text(share + "zsh/site-functions/_kuzo-cleaner-engine");
    const std::string man_options = block(man, ".SH OPTIONS", ".SH ");

    const auto top = engine({"--help"});
    ASSERT_EQ(top.exit_code, 0);
    const Screen program = parse_help(top.out);
    // Without this floor, a help screen that parsed to nothing would leave the loops below with
    // nothing to check, and the test would pass.
    ASSERT_GE(program.commands.size(), 6u) << top.out;
    for (const auto& option : program.options) {
        EXPECT_TRUE(names(man_options, option)) << "man page: " << option;
        // The arm for the empty command holds the top-level options on one line, so the search
        // stops at the end of that line.
        const auto bash_line = bash.find("        \"\") options=\"");
        ASSERT_NE(bash_line, std::string::npos);
        EXPECT_TRUE(names(bash.substr(bash_line, bash.find('\n', bash_line) - bash_line), option)) << "bash: " << option;
        EXPECT_TRUE(names(zsh.substr(0, zsh.find("case $state")), option)) << "zsh: " << option;
    }
    for (const auto& command : program.commands) {
        const auto screen = engine({command, "--help"});
        ASSERT_EQ(screen.exit_code, 0) << command;
        EXPECT_NE(man.find("\n.TP\n.B " + command + "\n"), std::string::npos) << "man page: " << command;
        EXPECT_TRUE(names(block(man, ".SH SYNOPSIS", ".SH "), command)) << "man synopsis: " << command;
        EXPECT_NE(zsh.find("'" + command + ":"), std::string::npos) << "zsh: " << command;
        EXPECT_TRUE(names(bash.substr(0, bash.find('\n', bash.find("local commands="))), command)) << "bash: " << command;

        const auto bash_line = bash.find("        " + command + ") options=\"");
        const auto zsh_start = zsh.find("            " + command + ")\n");
        ASSERT_NE(bash_line, std::string::npos) << "bash: " << command;
        ASSERT_NE(zsh_start, std::string::npos) << "zsh: " << command;
        // The bash arm is one line, but the zsh arm runs on to its ";;". Staying inside the arm
        // stops an option of another command from satisfying the check.
        const std::string bash_options = bash.substr(bash_line, bash.find('\n', bash_line) - bash_line);
        const std::string zsh_options = zsh.substr(zsh_start, zsh.find(";;", zsh_start) - zsh_start);
        for (const auto& option : parse_help(screen.out).options) {
            EXPECT_TRUE(names(man_options, option)) << "man page: " << command << " " << option;
            EXPECT_TRUE(names(bash_options, option)) << "bash: " << command << " " << option;
            EXPECT_TRUE(names(zsh_options, option)) << "zsh: " << command << " " << option;
        }
    }
}

}  // namespace
}  // namespace kuzo::test
