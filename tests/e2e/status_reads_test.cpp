// How many status reads `clean --yes` makes, counted by strace. Measuring reads each file once;
// removal reads no file at all (the listing says what an entry is) and checks each folder with a
// few reads, however deep it lies. Counting two trees that differ only in files (or folders)
// cancels what every run costs (start-up, history, the item's own safety check).

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

#include "e2e/engine_fixture.hpp"

namespace kuzo::test {
namespace {

std::optional<std::string> find_strace() {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/strace";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

bool is_status_read(const std::string& call) {
    for (const char* name :
         {"stat", "lstat", "fstat", "newfstatat", "fstatat64", "statx", "stat64", "lstat64", "fstat64"}) {
        if (call == name) return true;
    }
    return false;
}

// The calls column of `strace -c` for every status call: "% time, seconds, usecs/call, calls,
// [errors,] syscall".
long status_reads_in(const std::string& summary) {
    long total = 0;
    std::istringstream in(summary);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string word; fields >> word;) f.push_back(word);
        if ((f.size() == 5 || f.size() == 6) && is_status_read(f.back())) total += std::stol(f[3]);
    }
    return total;
}

class StatusReads : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        strace_ = find_strace();
        if (!strace_) GTEST_SKIP() << "strace is not installed (scripts/bootstrap installs it on Debian)";
        make_dirs(home() / ".Trash");
        // The history and its space reserve exist from here on, as after any first run.
        ASSERT_TRUE(reads_of_clean().has_value()) << why_not_;
    }

    // Status reads of one `clean --yes` on one thread; empty when strace cannot trace here.
    std::optional<long> reads_of_clean() {
        const fs::path summary = home() / "strace-summary";
        ProgramOptions o;
        o.env["HOME"] = home().string();
        o.env["PATH"] = tools().path_env();
        o.env["KUZO_THREADS"] = "1";
        // LeakSanitizer stops the program's threads with ptrace, which a traced program cannot use.
        const char* asan = std::getenv("ASAN_OPTIONS");
        o.env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
        const auto run =
            run_program(*strace_, {"-f", "-c", "-o", summary.string(), "--", engine_path(), "clean", "--yes"}, o);
        const std::string text = fs::exists(summary) ? read_text(summary) : "";
        fs::remove(summary);
        if (run.exit_code != 0 || text.empty()) {
            why_not_ = "strace could not trace the engine: " + run.err;
            return std::nullopt;
        }
        if (!fs::is_empty(home() / ".Trash")) {
            why_not_ = "the clean left the Trash as it was: " + run.out + run.err;
            return std::nullopt;
        }
        return status_reads_in(text);
    }

    std::optional<std::string> strace_;
    std::string why_not_;
};

// `big` in the Trash: `folders` folders below it, `files` files in each; nested, each folder in
// the one before, or side by side.
void build(const fs::path& trash, int folders, int files, bool nested) {
    fs::path folder = trash / "big";
    make_dirs(folder);
    for (int d = 0; d < folders; ++d) {
        const fs::path here = nested ? (folder /= "d") : trash / "big" / ("d" + std::to_string(d));
        for (int f = 0; f < files; ++f) write_file(here / ("f" + std::to_string(f)), 10);
    }
}

TEST_F(StatusReads, EachFileIsReadOnceAndEachFolderAFewTimesAtAnyDepth) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& trash)> fewer, more;
        int added;         // files (or folders, each with one file) that `more` adds
        double most_each;  // status reads each added one may cost
    };
    // A folder costs one read when measuring opens it, and when removing: one as it is opened, one
    // that its item is still where it was, one that the folder still lies below it. Past the
    // sixteen open levels of a walk, climbing back up reads each level once more, in both walks.
    const Case cases[] = {
        {"more files in the same folders", [](const fs::path& t) { build(t, 10, 10, false); },
         [](const fs::path& t) { build(t, 10, 30, false); }, 200, 1.0},
        {"more folders side by side, a file in each", [](const fs::path& t) { build(t, 10, 1, false); },
         [](const fs::path& t) { build(t, 40, 1, false); }, 30, 1 + 4},
        {"a deeper chain of folders, a file in each", [](const fs::path& t) { build(t, 20, 1, true); },
         [](const fs::path& t) { build(t, 60, 1, true); }, 40, 1 + 4 + 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.fewer(home() / ".Trash");
        const auto fewer = reads_of_clean();
        ASSERT_TRUE(fewer.has_value()) << why_not_;
        c.more(home() / ".Trash");
        const auto more = reads_of_clean();
        ASSERT_TRUE(more.has_value()) << why_not_;
        const double each = static_cast<double>(*more - *fewer) / c.added;
        std::cout << c.name << ": " << *fewer << " status reads, then " << *more << ", " << each << " each\n";
        EXPECT_LE(each, c.most_each) << *fewer << " status reads, then " << *more;
    }
}

}  // namespace
}  // namespace kuzo::test
