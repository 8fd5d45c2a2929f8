#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kuzo::test {

// A folder of stand-in outside programs (which, brew, docker, xcrun) to use as PATH.
// Each records "name arg…" as one line in a shared log, then runs the given shell body.
class StubTools {
public:
    explicit StubTools(std::filesystem::path dir);

    void add(const std::string& name, const std::string& body);
    void add_exit(const std::string& name, int code) { add(name, "exit " + std::to_string(code)); }
    // `which NAME` answers 0 only for the given names.
    void add_which(const std::vector<std::string>& present);

    std::string path_env() const { return bin_.string(); }
    std::vector<std::string> calls() const;

private:
    std::filesystem::path bin_;
    std::filesystem::path log_;
};

}  // namespace kuzo::test
