/*
 * Builds a PATH folder of small shell scripts and reads back what they were called with. Each
 * script appends its own name and arguments to one shared log before it runs its body, so `calls`
 * returns the calls of all stubs in the order they were logged.
 */
#include "support/stub_tools.hpp"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/temp_home.hpp"

namespace kuzo::test {

StubTools::StubTools(std::filesystem::path dir) : bin_(dir / "bin"), log_(dir / "calls.log") {
    std::filesystem::create_directories(bin_);
}

void StubTools::add(const std::string& name, const std::string& body) {
    const auto path = bin_ / name;
    // The shell expands `$*` when the stub runs and joins the arguments with spaces, so `brew list
    // -q` is logged as that one line.
    write_text(path, "#!/bin/sh\nprintf '%s\\n' \"" + name + " $*\" >> '" + log_.string() + "'\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
}

void StubTools::add_which(const std::vector<std::string>& present) {
    std::string names;
    for (const auto& n : present) names += (names.empty() ? "" : "|") + n;
    // For brew and docker the pattern becomes `brew|docker)`. An empty list needs its own body,
    // because a `case` branch without a pattern is a shell syntax error.
    add("which", names.empty() ? "exit 1" : "case \"$1\" in " + names + ") exit 0;; esac\nexit 1");
}

std::vector<std::string> StubTools::calls() const {
    std::vector<std::string> out;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace kuzo::test
