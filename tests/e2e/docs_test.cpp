/*
 * Holds the README, the manual page and the shell completions to what the engine says of itself.
 * Most tests run the engine, take its help screens, its `catalogue --json` or the outside commands
 * it called as the truth, and look for the same content in the files below KUZO_SOURCE_DIR. Small
 * helpers cut a section out of a page and level out roff and Markdown markup, so that layout does
 * not count where only the words matter. The completion scripts are also run in real shells, with
 * a keep list written beforehand, and their replies compared.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <set>
#include <sstream>

#include "e2e/engine_fixture.hpp"
#include "plan/category_costs.hpp"

namespace kuzo::test {
namespace {

// What a `--help` screen lists: the first word of each line in its "Subcommands:" section, and
// each name of each entry in its "Options:" section.
struct Screen {
    // Options are stored one spelling each, so an entry with a short and a long name gives two
    // elements.
    std::vector<std::string> commands, options;
};

// Reads the screen by its layout: a line that starts at the margin opens a section, and an
// indented line is an entry of the last one opened.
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
        // Blank lines end up here and leave the section as it is.
        if (!(words >> first)) continue;
        if (section == "Subcommands:") s.commands.push_back(first);
        if (section == "Options:") {
            // Spellings are joined by commas without blanks, so they are all in the first word:
            // "-v,--verbose" gives "-v" and "--verbose".
            std::istringstream names(first);
            for (std::string name; std::getline(names, name, ',');) s.options.push_back(name);
        }
    }
    return s;
}

// Finds `word` as a whole word. Hyphens and underscores count as part of a word, so "--min" is not
// found in "--min-age", nor "-v" in "--v". The word goes into the pattern unescaped and must hold
// no characters special to a regular expression.
bool names(const std::string& text, const std::string& word) {
    return std::regex_search(text, std::regex("(^|[^A-Za-z0-9_-])" + word + "($|[^A-Za-z0-9_-])"));
}

// The part of `text` from the line that is exactly `start` to the next line holding `end`.
std::string block(const std::string& text, const std::string& start, const std::string& end) {
    // The result starts with the line break before `start`, which lets callers search for entries
    // as "\n.B name". Without such a line it is empty, and their searches in it fail.
    const auto from = text.find("\n" + start + "\n");
    if (from == std::string::npos) return "";
    // Starts after the heading and its two line breaks. From `from` itself, ".SH " would match the
    // heading that was just found and the block would be empty. Without an end the block runs to
    // the end of the text.
    const auto to = text.find(end, from + start.size() + 2);
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

class Docs : public EngineTest {};

// Every help screen names the program as it is installed, and gives every command, option and
// positional argument a line of description.
TEST_F(Docs, EveryHelpEntryIsDescribed) {
    // The commands are read from the program's own help, so a new one is covered without a change
    // here.
    const auto top = engine({"--help"});
    ASSERT_EQ(top.exit_code, 0);
    std::vector<std::vector<std::string>> screens = {{"--help"}};
    for (const auto& command : parse_help(top.out).commands) screens.push_back({command, "--help"});
    // Two blanks, names joined by commas, perhaps more single words, then at least two blanks and
    // a description. The wide gap is what tells a description from a value: "  --limit N" alone
    // does not match.
    const std::regex described(R"(  \S+(,\S+)*( \S+)*  +\S.*)");
    for (const auto& args : screens) {
        const auto r = engine(args);
        ASSERT_EQ(r.exit_code, 0) << args[0];
        EXPECT_NE(r.out.find("\nUsage: kuzo-cleaner-engine "), std::string::npos) << r.out;
        std::istringstream in(r.out);
        std::string line, section;
        std::size_t entries = 0;
        while (std::getline(in, line)) {
            if (!line.empty() && line[0] != ' ') section = line;
            if (line.empty() || line[0] != ' ') continue;
            if (section != "Options:" && section != "Subcommands:" && section != "Positionals:") continue;
            ++entries;
            EXPECT_TRUE(std::regex_match(line, described)) << args[0] << ": " << line;
        }
        // Without this, a screen whose headings were renamed would have no entry checked and still
        // pass.
        EXPECT_GE(entries, 1u) << r.out;
    }
    EXPECT_EQ(engine({"--version"}).out, "kuzo-cleaner 0.3.0\n");
}

// The manual page and both completions name every command and option that --help lists.
TEST_F(Docs, ManualAndCompletionsFollowTheHelp) {
    const std::string share = std::string(KUZO_SOURCE_DIR) + "/share/";
    std::string man = read_text(share + "man/man1/kuzo-cleaner-engine.1");
    // roff writes a hyphen as "\-". Turned back, option names can be searched for as they are
    // typed.
    man = std::regex_replace(man, std::regex(R"(\\-)"), "-");
    const std::string bash = read_text(share + "bash-completion/completions/kuzo-cleaner-engine");
    const std::string zsh = read_text(share + "zsh/site-functions/_kuzo-cleaner-engine");
    // Options are looked for in this section alone, so a mention elsewhere in the page does not
    // count as documentation.
    const std::string man_options = block(man, ".SH OPTIONS", ".SH ");

    const auto top = engine({"--help"});
    ASSERT_EQ(top.exit_code, 0);
    const Screen program = parse_help(top.out);
    // A lower bound against an empty parse, which would let the loops below pass without checking
    // anything.
    ASSERT_GE(program.commands.size(), 8u) << top.out;
    for (const auto& option : program.options) {
        EXPECT_TRUE(names(man_options, option)) << "man page: " << option;
        // The bash script keeps the options of each command on one line of a `case`; the branch ""
        // is for the program itself. The search ends with that line, so another command's options
        // do not count.
        const auto bash_line = bash.find("        \"\") options=\"");
        ASSERT_NE(bash_line, std::string::npos);
        EXPECT_TRUE(names(bash.substr(bash_line, bash.find('\n', bash_line) - bash_line), option))
            << "bash: " << option;
        // In the zsh script the program's own options come before `case $state`; what follows is
        // cut off.
        EXPECT_TRUE(names(zsh.substr(0, zsh.find("case $state")), option)) << "zsh: " << option;
    }
    for (const auto& command : program.commands) {
        const auto screen = engine({command, "--help"});
        ASSERT_EQ(screen.exit_code, 0) << command;
        // Each command has to head an entry of its own in the manual, and it has to appear in the
        // synopsis too.
        EXPECT_NE(man.find("\n.TP\n.B " + command + "\n"), std::string::npos) << "man page: " << command;
        EXPECT_TRUE(names(block(man, ".SH SYNOPSIS", ".SH "), command)) << "man synopsis: " << command;
        EXPECT_NE(zsh.find("'" + command + ":"), std::string::npos) << "zsh: " << command;
        // Searches the bash script from its start to the end of the line that declares `commands`.
        EXPECT_TRUE(names(bash.substr(0, bash.find('\n', bash.find("local commands="))), command))
            << "bash: " << command;

        // The command's own branches: in bash one line, in zsh everything up to ";;". The
        // indentation is part of the search text, so reformatting the scripts breaks these
        // lookups.
        const auto bash_line = bash.find("        " + command + ") options=\"");
        const auto zsh_start = zsh.find("            " + command + ")\n");
        ASSERT_NE(bash_line, std::string::npos) << "bash: " << command;
        ASSERT_NE(zsh_start, std::string::npos) << "zsh: " << command;
        const std::string bash_options = bash.substr(bash_line, bash.find('\n', bash_line) - bash_line);
        const std::string zsh_options = zsh.substr(zsh_start, zsh.find(";;", zsh_start) - zsh_start);
        for (const auto& option : parse_help(screen.out).options) {
            EXPECT_TRUE(names(man_options, option)) << "man page: " << command << " " << option;
            EXPECT_TRUE(names(bash_options, option)) << "bash: " << command << " " << option;
            EXPECT_TRUE(names(zsh_options, option)) << "zsh: " << command << " " << option;
        }
        // A command's own subcommands (keep list, add, remove): in the synopsis and both completions.
        for (const auto& sub : parse_help(screen.out).commands) {
            EXPECT_TRUE(names(block(man, ".SH SYNOPSIS", ".SH "), sub)) << "man synopsis: " << command << " " << sub;
            // The colon after a subcommand is written "\:" in the zsh script, unlike the plain one
            // after a command above.
            EXPECT_NE(zsh_options.find(sub + "\\:"), std::string::npos) << "zsh: " << command << " " << sub;
            // In bash, subcommands are offered in a separate test on `$command` that ends with
            // `return`, which marks the end of the part searched.
            const auto bash_start = bash.find("[[ $command == " + command + " ");
            ASSERT_NE(bash_start, std::string::npos) << "bash: " << command << " " << sub;
            EXPECT_TRUE(names(bash.substr(bash_start, bash.find("return", bash_start) - bash_start), sub))
                << "bash: " << command << " " << sub;
        }
    }
}

// Reads a file of the source tree, named from its root.
std::string source_text(const std::string& relative) {
    return read_text(std::string(KUZO_SOURCE_DIR) + "/" + relative);
}

// The manual page as its reader sees the words: "\-" is "-", request lines lose their request.
std::string man_words(std::string man) {
    man = std::regex_replace(man, std::regex(R"(\\-)"), "-");
    // Only the request is taken, not the line break before it: ".B scan" becomes "scan" on its own
    // line. The break turns into a blank later, in `words_of`.
    man = std::regex_replace(man, std::regex(R"((^|\n)\.[A-Z]+ ?)"), "$1");
    return man;
}

// One paragraph as words: Markdown's backquotes and list marks, roff's quotes and line breaks gone.
std::string words_of(std::string text) {
    text = std::regex_replace(text, std::regex(R"([`"])"), "");
    // Any run of white space becomes one blank, so the two documents may break their lines in
    // different places.
    text = std::regex_replace(text, std::regex(R"(\s+)"), " ");
    return text;
}

// Where each of `calls` stands in `text`, in order; "" when all are there in that order.
std::string out_of_order(const std::string& text, const std::vector<std::string>& calls) {
    // Returns the first call that does not follow the ones before it: for the calls a, b and the
    // text "b a" that is "b". `at` moves past each match, so a call made twice must be written
    // twice.
    std::size_t at = 0;
    for (const auto& call : calls) {
        const auto found = text.find(call, at);
        if (found == std::string::npos) return call;
        at = found + call.size();
    }
    return "";
}

// The README and the manual list the outside commands that --max runs, as the engine runs them.
TEST_F(Docs, OutsideCommandsAreListedInTheOrderTheyRun) {
    // Everything is found and everything succeeds, so no step is left out and the recorded calls
    // are the full list.
    tools().add_which({"brew", "xcrun"});
    for (const char* tool : {"brew", "docker", "xcrun", "xcode-select"}) tools().add_exit(tool, 0);
    ASSERT_EQ(engine({"scan", "--max"}).exit_code, 0);
    const auto scan_calls = tools().calls();
    ASSERT_EQ(engine({"clean", "--max", "--yes"}).exit_code, 0);
    auto clean_calls = tools().calls();
    // The recorder keeps adding over both runs. Cutting off as many calls as the scan had made
    // leaves those of `clean`.
    clean_calls.erase(clean_calls.begin(), clean_calls.begin() + static_cast<std::ptrdiff_t>(scan_calls.size()));
    // Guards against a run that called almost nothing, for which any text would do.
    ASSERT_GE(clean_calls.size(), 10u);

    const std::string readme = words_of(source_text("README.md"));
    const std::string man = words_of(man_words(source_text("share/man/man1/kuzo-cleaner-engine.1")));
    for (const auto& [name, text] : {std::pair{"README", readme}, std::pair{"manual", man}}) {
        // The documents must name the list of `clean --max` before the sentence on `scan --max`:
        // the text between the two is searched for the first, and the 200 characters from the
        // second on must hold all the scan's calls.
        const auto clean_list = text.find("clean --max");
        const auto scan_list = text.find("scan --max runs only");
        ASSERT_NE(clean_list, std::string::npos) << name;
        ASSERT_NE(scan_list, std::string::npos) << name;
        EXPECT_EQ(out_of_order(text.substr(clean_list, scan_list - clean_list), clean_calls), "") << name;
        EXPECT_EQ(out_of_order(text.substr(scan_list, 200), scan_calls), "") << name;
    }
}

// A minimum age as the tables print it: null is "-", 1 is "1 day", and 0 is "0 days".
std::string days(const nlohmann::json& age) {
    if (age.is_null()) return "-";
    const auto n = age.get<std::uint64_t>();
    return std::to_string(n) + (n == 1 ? " day" : " days");
}

// Wraps each item in `before` and `after` and puts `between` ahead of all but the first: a and b
// with backquotes and ", " give `a`, `b`. No items give an empty text.
std::string joined(const nlohmann::json& items, const std::string& before, const std::string& after,
                   const std::string& between) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : between) + before + item.get<std::string>() + after;
    return text;
}

// The reverse of the "\-" replacement in `man_words`, for text that is compared with the page's
// source.
std::string roff_text(std::string text) { return std::regex_replace(text, std::regex("-"), "\\-"); }

// The README's tables and the manual's CATALOGUE entries are the engine's catalogue, written out.
TEST_F(Docs, CatalogueTablesAreTheEnginesOwn) {
    // Both documents are rebuilt here from the JSON as they must be written, character for
    // character and in catalogue order.
    const auto r = engine({"catalogue", "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto catalogue = nlohmann::json::parse(r.out);
    std::string markdown = "| Key | Name | Folders | Minimum age | Option |\n|---|---|---|---|---|\n";
    std::string roff;
    for (const auto& c : catalogue["categories"]) {
        const std::string option = c["option"].is_null() ? "none" : c["option"].get<std::string>();
        markdown += "| `" + c["key"].get<std::string>() + "` | " + c["name"].get<std::string>() + " | " +
                    joined(c["folders"], "`", "`", ", ") + " | " + days(c["min_age_days"]) + " | " +
                    (c["option"].is_null() ? option : "`" + option + "`") + " |\n";
        // One manual entry: the key as its heading, then name, folders, age and option on one
        // line, parted by semicolons.
        roff += ".TP\n.B " + roff_text(c["key"]) + "\n" +
                roff_text(c["name"].get<std::string>() + "; " + joined(c["folders"], "", "", ", ") + "; " +
                          days(c["min_age_days"]) + "; " + option) +
                "\n";
    }
    // Starts with a line break, so the README must have the second table right after the first
    // with one empty line between them.
    markdown += "\n| Key | Outside step | Commands |\n|---|---|---|\n";
    roff += ".PP\nOutside steps of\n.BR \\-\\-max :\n";
    for (const auto& s : catalogue["outside_steps"]) {
        markdown += "| `" + s["key"].get<std::string>() + "` | " + s["name"].get<std::string>() + " | " +
                    joined(s["commands"], "`", "`", ", ") + " |\n";
        roff += ".TP\n.B " + roff_text(s["key"]) + "\n" +
                roff_text(s["name"].get<std::string>() + ": " + joined(s["commands"], "", "", "; ")) + "\n";
    }
    // The whole text is searched for in one piece, so an extra row or a changed order fails as
    // well. On failure the expected text is printed and can be put into the document.
    EXPECT_NE(source_text("README.md").find("\n" + markdown + "\n"), std::string::npos) << "README:\n" << markdown;
    const std::string man = source_text("share/man/man1/kuzo-cleaner-engine.1");
    EXPECT_NE(block(man, ".SH CATALOGUE", ".SH ").find(roff), std::string::npos) << "manual:\n" << roff;

    // What --deep and --dev add, as their help, the README and the manual say it.
    const std::string help = engine({"scan", "--help"}).out;
    const std::string readme = words_of(source_text("README.md"));
    const std::string man_text = words_of(man_words(man));
    for (const std::string option : {"--deep", "--dev"}) {
        // The blank after the option keeps a longer option with the same beginning from matching.
        const auto line = help.find("  " + option + " ");
        ASSERT_NE(line, std::string::npos) << help;
        const std::string help_line = help.substr(line, help.find('\n', line) - line);
        std::string keys;
        const auto in_readme = readme.find(option + " adds");
        const auto in_man = man_text.find(" " + option + " Adds");
        ASSERT_NE(in_readme, std::string::npos) << option;
        ASSERT_NE(in_man, std::string::npos) << option;
        for (const auto& c : catalogue["categories"]) {
            // A category without an option has null here, which equals neither string, so it is
            // passed over.
            if (c["option"] != option) continue;
            keys += (keys.empty() ? "" : ", ") + c["key"].get<std::string>();
            // The excerpt must not end at the option it starts with. In the README it begins with
            // the option's two dashes, so the search for the next "--" starts 2 further on; in the
            // manual a blank comes first, so it starts 3 further on.
            const std::string name = c["name"];
            // Up to the next option named.
            EXPECT_NE(readme.substr(in_readme, readme.find("--", in_readme + 2) - in_readme).find(name),
                      std::string::npos)
                << "README, " << option << ": " << name;
            EXPECT_NE(man_text.substr(in_man, man_text.find("--", in_man + 3) - in_man).find(name), std::string::npos)
                << "manual, " << option << ": " << name;
        }
        // The help line must end with exactly these keys in catalogue order, so a key too many or
        // too few fails.
        EXPECT_TRUE(help_line.ends_with("Add " + keys)) << help_line;
    }
}

// One statement of the thread counts, the same in both documents.
TEST_F(Docs, ThreadCountsAreStatedAlike) {
    const std::string readme = source_text("README.md");
    const auto bullet = readme.find("\n- Threads: ");
    ASSERT_NE(bullet, std::string::npos);
    // `bullet + 3` skips the line break, the dash and the blank, so the text begins with
    // "Threads:". It ends before the next list item.
    const std::string in_readme = words_of(readme.substr(bullet + 3, readme.find("\n- ", bullet + 1) - bullet - 3));
    const std::string man = source_text("share/man/man1/kuzo-cleaner-engine.1");
    const std::string start = "\n.B KUZO_THREADS\n";
    const auto entry = man.find(start);
    ASSERT_NE(entry, std::string::npos);
    // The entry is read up to the next section heading, so it must stay the last one of its
    // section; anything added after it would count as part of the statement.
    const auto end = man.find("\n.SH ", entry);
    const std::string in_man = words_of(man_words(man.substr(entry + start.size(), end - entry - start.size())));
    // Both texts are reduced to words first, so quotes, requests and line breaks may differ but
    // the wording may not.
    EXPECT_EQ(in_man, in_readme);
    EXPECT_NE(in_readme.find("at least 8 and at most 16"), std::string::npos) << in_readme;
}

// groff reads the page as Latin-1 unless told otherwise: `man -l` in the C locale drops every
// character past ASCII (a "…" with a warning).
TEST_F(Docs, ManualPageIsPlainAscii) {
    const std::string man = read_text(std::string(KUZO_SOURCE_DIR) + "/share/man/man1/kuzo-cleaner-engine.1");
    for (std::size_t i = 0; i < man.size(); ++i) {
        // Made unsigned so that bytes past ASCII compare as 0x80 and up. A line break is the only
        // control character below the blank that is let through; a tab fails too.
        const auto c = static_cast<unsigned char>(man[i]);
        ASSERT_TRUE(c < 0x80 && (c >= 0x20 || c == '\n')) << "byte " << i << ": " << man.substr(i, 40);
    }
}

// Types each line and a TAB into an interactive zsh, one session for all, and writes the line as
// completion left it to OUT, one "[line]" each; prints what the terminal showed.
constexpr const char* zsh_driver = R"zsh(
zmodload zsh/zpty || exit 3
fpath_dir=$1 out=$2
shift 2
zpty z zsh -f -i
zpty -w z "PS1='> '; fpath=(${(q)fpath_dir} \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w z "dump() { print -r -- \"[\$BUFFER]\" >> ${(q)out}; BUFFER= }; zle -N dump; bindkey '^X' dump"
for line in "$@"; do zpty -w -n z "$line"$'\t\C-x'; done
shown=
for i in {1..1500}; do
    while zpty -r -t z chunk; do shown+=$chunk; done
    [[ -f $out && $(wc -l < $out) -ge $# ]] && break
    sleep 0.02
done
sleep 0.1
while zpty -r -t z chunk; do shown+=$chunk; done
zpty -d z
print -r -- "$shown"
)zsh";

// Feeds typed lines to the driver above and compares what TAB made of them. The driver waits for
// its results at most 1500 rounds of 0.02 seconds, about half a minute, so a shell that hangs
// shows up as missing lines and not as a test that never ends.
TEST_F(Docs, ZshCompletesCommandsAndOptions) {
    const std::string zsh = fs::exists("/bin/zsh") ? "/bin/zsh" : "/usr/bin/zsh";
    if (!fs::exists(zsh)) GTEST_SKIP() << "no zsh (scripts/bootstrap installs it)";
    TempDir work;
    write_text(work.path() / "complete.zsh", zsh_driver);
    // One kept path with a blank in it, to see it offered with the blank escaped, both from an
    // empty word and from one that starts with ~.
    write_text(data_dir() / "keep-list.txt", "~/Library/Caches/my app\n");
    const std::string kept = (home() / "Library/Caches/my\\ app").string();
    // What is typed after the program's name, and the line after TAB. A blank at the end shows
    // that the word was completed and closed, an unchanged line that nothing was offered. Letter
    // case is ignored: DOCKER-N becomes docker-networks.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"help sc", "help scan "},
        {"help st", "help stats "},
        {"sc", "scan "},
        {"clean --dr", "clean --dry-run "},
        {"stats --d", "stats --days "},
        {"scan --mi", "scan --min-age "},
        {"clean --skip simu", "clean --skip simulators "},
        {"clean --skip DOCKER-N", "clean --skip docker-networks "},
        {"clean --skip npx\\ c", "clean --skip npx\\ cache "},
        {"scan --min-age xcode\\ d", "scan --min-age Xcode\\ DerivedData="},  // the days follow at once
        {"scan --min-age bre", "scan --min-age bre"},                         // no step has an age
        {"keep remove ", "keep remove " + kept + " "},
        {"keep remove ~/L", "keep remove ~/Library/Caches/my\\ app "},
        {"keep list --n", "keep list --null "},
    };
    // `-f` keeps the startup files out. The driver takes the folder of the completion function,
    // then the file for its results, then the lines.
    std::vector<std::string> args = {"-f", (work.path() / "complete.zsh").string(),
                                     std::string(KUZO_SOURCE_DIR) + "/share/zsh/site-functions",
                                     (work.path() / "out").string()};
    std::string expected;
    for (const auto& [typed, completed] : cases) {
        args.push_back("kuzo-cleaner-engine " + typed);
        // Built in step with the arguments, since the driver writes one line per case in the order
        // given.
        expected += "[kuzo-cleaner-engine " + completed + "]\n";
    }
    ProgramOptions o;
    o.env["HOME"] = home().string();
    // The engine's folder comes first, so its name leads to the build under test. The rest of PATH
    // stays because the driver itself runs `wc` and `sleep`.
    o.env["PATH"] = fs::path(engine_path()).parent_path().string() + ":" + std::getenv("PATH");
    const auto r = run_program(zsh, args, o);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The file is missing when no line was ever written. An empty text then stands in for it, and
    // the failure shows the terminal's output.
    EXPECT_EQ(fs::exists(work.path() / "out") ? read_text(work.path() / "out") : "", expected) << r.out;
    // A completion function's complaint goes to the terminal ("_describe:21: bad option: -a").
    EXPECT_EQ(r.out.find("bad option"), std::string::npos) << r.out;
    // The general form of such a complaint, a function name and a line number, so other errors
    // inside the completion are caught as well.
    EXPECT_FALSE(std::regex_search(r.out, std::regex("_[a-z]+:[0-9]+: "))) << r.out;
}

// Calls the bash completion as bash would, with COMP_WORDS and COMP_CWORD set, once per case:
// each case is its number of words and the words. Prints each reply as "[word]", a line a case.
constexpr const char* bash_driver = R"bash(
source "$1" || exit 3
shift
while (($#)); do
    n=$1
    shift
    COMP_WORDS=("${@:1:n}")
    COMP_CWORD=$((n - 1))
    shift "$n"
    COMPREPLY=()
    _kuzo_cleaner_engine
    for reply in "${COMPREPLY[@]}"; do printf '[%s]' "$reply"; done
    printf '\n'
done
)bash";

// Checks the replies in two ways: first as the raw text that bash would insert, then as the words
// bash reads from them.
TEST_F(Docs, BashCompletesNamesKeysAndKeptPaths) {
    TempDir work;
    write_text(work.path() / "complete.bash", bash_driver);
    // Names with a blank and with a line break, stored escaped.
    write_text(data_dir() / "keep-list.txt", "~/Library/Caches/my app\n/opt/a\\nb\n");
    const std::string engine_at = engine_path();
    // The words after the program and the replies expected, the last word being the one to
    // complete. Bash treats "=" as a word of its own, so --skip=SIMU arrives as three words. An
    // empty text means no reply, for which the driver still prints a line.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"clean", "--skip", "np"}, "[npm][npx][npm\\ cache][npx\\ cache]"},
        {{"clean", "--skip", "docker\\ i"}, "[Docker\\ images]"},
        {{"clean", "--skip", "\"Docker i"}, "[Docker images]"},  // the open quote holds the blank
        {{"clean", "--skip", "=", "SIMU"}, "[simulators]"},      // --skip=SIMU
        {{"scan", "--min-age", "gra"}, "[gradle=][Gradle\\ cache=]"},
        {{"scan", "--min-age", "bre"}, ""},
        {{"scan", "--min-age", "logs", "=", ""}, ""},
        {{"scan", "--sk"}, "[--skip]"},
        {{"keep", "list", "--"}, "[--help][--null]"},
        {{"keep", "remove", "/o"}, "[$'/opt/a\\nb']"},
        {{"keep", "remove", "~/"}, "[~/Library/Caches/my\\ app]"},
    };
    // The driver script, then the completion file, which it loads as `$1`; `read_back` below uses
    // the second element again.
    std::vector<std::string> args = {
        (work.path() / "complete.bash").string(),
        std::string(KUZO_SOURCE_DIR) + "/share/bash-completion/completions/kuzo-cleaner-engine"};
    std::string expected;
    for (const auto& [words, replies] : cases) {
        // The count includes the program's own word added next: for "scan --sk" it is 3, so
        // COMP_CWORD becomes 2 and points at "--sk".
        args.push_back(std::to_string(words.size() + 1));
        args.push_back(engine_at);
        args.insert(args.end(), words.begin(), words.end());
        expected += replies + "\n";
    }
    ProgramOptions o;
    o.env["HOME"] = home().string();
    const auto r = run_program("/bin/bash", args, o);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, expected) << r.err;

    // Every key and name that catalogue lists is offered, as bash reads the reply back, and each
    // kept path read back is one that `keep remove` takes.
    const auto catalogue = nlohmann::json::parse(engine({"catalogue", "--json"}).out);
    std::string every, categories;
    // Two passes over the same list, because the completion offers all keys before all names.
    // Categories without a minimum age are left out, as `--min-age` has nothing to change for
    // them.
    for (const auto& c : catalogue["categories"]) {
        if (c["min_age_days"].is_null()) continue;
        categories += c["key"].get<std::string>() + "=\n";
    }
    for (const auto& c : catalogue["categories"]) {
        if (!c["min_age_days"].is_null()) categories += c["name"].get<std::string>() + "=\n";
    }
    // Completes one line and puts each reply through `eval`, which undoes its quoting as bash
    // would on running the command. `$#` counts the completion file and all the words, so with
    // four words it is 5 and COMP_CWORD is 3, the last of them.
    const auto read_back = [&](std::vector<std::string> words) {
        const std::string script = std::string("source \"$1\"; COMP_WORDS=(\"${@:2}\"); COMP_CWORD=$(($# - 2));") +
                                   "_kuzo_cleaner_engine; for w in \"${COMPREPLY[@]}\"; do eval \"w=$w\";" +
                                   " printf '%s\\n' \"$w\"; done";
        std::vector<std::string> a = {"-c", script, "bash", args[1], engine_at};
        a.insert(a.end(), words.begin(), words.end());
        return run_program("/bin/bash", a, o).out;
    };
    EXPECT_EQ(read_back({"scan", "--min-age", ""}), categories);
    // The line break in front lets the first word be searched for like the others, as a whole
    // line.
    const std::string skip = "\n" + read_back({"scan", "--skip", ""});
    for (const auto& table : {"categories", "outside_steps"}) {
        for (const auto& c : catalogue[table]) {
            for (const auto& word : {c["key"], c["name"]}) {
                EXPECT_NE(skip.find("\n" + word.get<std::string>() + "\n"), std::string::npos) << word;
            }
        }
    }
    // 58 words with a line break each, and the one put in front. The figure changes whenever the
    // catalogue gains or loses an entry.
    EXPECT_EQ(std::ranges::count(skip, '\n'), 59) << skip;  // 29 keys and 29 names
    const std::string kept = read_back({"keep", "remove", ""});
    // The name with a line break comes back as two lines, since the escape in the keep list and
    // the quoting in the reply have both been undone.
    EXPECT_EQ(kept, (home() / "Library/Caches/my app").string() + "\n/opt/a\nb\n");
    // Takes the same two paths off the list in the form just read back. The empty output of `keep`
    // afterwards shows that both were matched.
    const auto removed = engine({"keep", "remove", "/opt/a\nb", (home() / "Library/Caches/my app").string()});
    EXPECT_EQ(removed.exit_code, 0) << removed.err;
    EXPECT_EQ(engine({"keep"}).out, "");
}

// The words of the zsh array `name=( ... )`: bare words and 'quoted' ones.
std::vector<std::string> zsh_array(const std::string& text, const std::string& name) {
    // The name must stand at the start of a line, so an array whose name merely ends the same way
    // is not taken. A missing array gives an empty list.
    const auto start = text.find("\n" + name + "=(");
    if (start == std::string::npos) return {};
    // Skips the line break, the name and "=(". The array ends at the first closing parenthesis, so
    // none of its words may contain one.
    const auto from = start + name.size() + 3;
    const std::string body = text.substr(from, text.find(')', from) - from);
    std::vector<std::string> words;
    // The first group is a quoted word without its quotes, the second a bare one: npm 'npm cache'
    // gives npm and npm cache.
    const std::regex word(R"('([^']*)'|([^\s']+))");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), word); it != std::sregex_iterator(); ++it) {
        words.push_back((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
    }
    return words;
}

// zsh offers what catalogue lists: every key, then every name, of the categories and of the rest.
TEST_F(Docs, ZshOffersTheCatalogueNames) {
    const std::string zsh = source_text("share/zsh/site-functions/_kuzo-cleaner-engine");
    const auto catalogue = nlohmann::json::parse(engine({"catalogue", "--json"}).out);
    // The script has two arrays: one for categories with a minimum age, and one for everything
    // else, where the remaining categories come before the outside steps.
    std::vector<std::string> keys, names, other_keys, other_names;
    for (const auto& c : catalogue["categories"]) {
        const bool aged = !c["min_age_days"].is_null();
        (aged ? keys : other_keys).push_back(c["key"]);
        (aged ? names : other_names).push_back(c["name"]);
    }
    for (const auto& s : catalogue["outside_steps"]) {
        other_keys.push_back(s["key"]);
        other_names.push_back(s["name"]);
    }
    keys.insert(keys.end(), names.begin(), names.end());
    other_keys.insert(other_keys.end(), other_names.begin(), other_names.end());
    // The lists are compared in order, so an entry that is missing, doubled or out of place fails.
    EXPECT_EQ(zsh_array(zsh, "categories"), keys);
    EXPECT_EQ(zsh_array(zsh, "steps"), other_keys);
}

// Every category's cost, as `scan --explain` says it, is in the manual page, and the README
// tells how to use `analyze` and `--explain`.
TEST_F(Docs, ManualListsWhatEachCategoryCosts) {
    std::string man = read_text(std::string(KUZO_SOURCE_DIR) + "/share/man/man1/kuzo-cleaner-engine.1");
    man = std::regex_replace(man, std::regex(R"(\\-)"), "-");
    const std::string categories = block(man, ".SH CATEGORIES", ".SH ");
    // The table is compiled into the test from the planner's header, so no engine run is needed
    // here.
    for (const auto& c : plan::category_costs) {
        // The cost must stand in the manual on one line of its own, directly below the category's
        // name and worded exactly as in the table.
        EXPECT_NE(categories.find("\n.B " + std::string(c.category) + "\n" + std::string(c.text) + "\n"),
                  std::string::npos)
            << c.category;
    }
    const std::string readme = read_text(std::string(KUZO_SOURCE_DIR) + "/README.md");
    // Fixed phrases, searched for in the README as it is written; a line break inside one of them
    // would hide it.
    for (const char* usage : {"kuzo-cleaner-engine analyze [PATH]", "--changes [--since DAYS]", "--explain",
                              "--no-record", "at this rate the disk is full in about"}) {
        EXPECT_NE(readme.find(usage), std::string::npos) << usage;
    }
}

}  // namespace
}  // namespace kuzo::test
