// A second process-like thread keeps swapping folders of the home for links into
// Documents while `clean` runs. Whatever the timing, nothing in Documents may change.

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/engine_fixture.hpp"
#include "support/platform.hpp"

namespace kuzo::test {
namespace {

// Rounds per case; KUZO_RACE_ROUNDS raises it for longer soak runs.
int rounds() {
    const char* text = std::getenv("KUZO_RACE_ROUNDS");
    // `atoi` gives 0 for text that is not a number, so an unset, non-numeric, zero or negative
    // value falls back to 12 rounds.
    const int n = text != nullptr ? std::atoi(text) : 0;
    return n > 0 ? n : 12;
}

// Name -> content of every file below `folder`, without following links.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        // `is_regular_file` looks through a link to its target, so links have to be ruled out
        // first.
        if (it->is_symlink() || !it->is_regular_file()) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        files[fs::relative(it->path(), folder).string()] = content.str();
    }
    return files;
}

struct Case {
    const char* name;
    fs::path swapped;  // relative to home: the folder that keeps trading places with a link
    // Builds the cleanable tree; names of the files must be ones Documents/P has too.
    std::function<void(const fs::path& home)> build;
};

// `fill` names its files f0 to f59 in both trees, so a removal led astray by the link would find
// files of the very names it expects.
constexpr int files_per_folder = 60;

void fill(const fs::path& folder, const std::string& content) {
    for (int i = 0; i < files_per_folder; ++i) write_text(folder / numbered("f", i), content);
}

class SwapRace : public EngineTest {
protected:
    void run_case(const Case& c) {
        const fs::path precious = home() / "Documents/P";
        std::uint64_t files_checked = 0;
        std::uint64_t refused = 0;
        for (int round = 0; round < rounds(); ++round) {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
            fs::remove_all(home() / "Library");
            fs::remove_all(home() / ".Trash");
            fs::remove_all(home() / "spare");
            fs::remove_all(home() / "Documents");
            fill(precious, "precious");
            for (const char* sub : {"a", "a/b", "a/b/c", "a/b/c/d"}) fill(precious / sub, "precious");
            c.build(home());
            make_dirs(home() / "spare");
            const fs::path link = home() / "spare/link";
            make_symlink(precious, link);
            const auto before = snapshot(home() / "Documents");

            const fs::path swapped = home() / c.swapped;
            std::atomic<bool> stop{false};
            std::thread swapper([&] {
                while (!stop.load(std::memory_order_relaxed)) {
                    if (exchange_paths(swapped, link) != 0) {
                        // The removal took the link away where it stood: put one back.
                        ::symlink(precious.c_str(), link.c_str());
                        ::symlink(precious.c_str(), swapped.c_str());
                    }
                }
            });
            // Every other round removes on several threads.
            use_threads(round % 2 == 0 ? 4 : 1);
            const auto run = engine({"clean", "--yes"});
            stop = true;
            swapper.join();

            ASSERT_EQ(run.exit_code, 0) << run.err;
            const auto after = snapshot(home() / "Documents");
            ASSERT_EQ(after.size(), before.size()) << "files in Documents were deleted";
            ASSERT_TRUE(after == before) << "files in Documents changed";
            files_checked += after.size();
            for (std::size_t at = 0; (at = run.err.find("SKIP", at)) != std::string::npos; ++at) ++refused;
        }
        RecordProperty("files_checked", std::to_string(files_checked));
        std::cout << c.name << ": " << rounds() << " rounds, " << files_checked << " files checked, " << refused
                  << " items refused\n";
    }
};

TEST_F(SwapRace, CatalogueLocationSwappedForALinkIntoDocuments) {
    run_case({"catalogue location", "Library/Caches", [](const fs::path& home) {
                  fill(home / "Library/Caches", "cache");
                  for (int i = 0; i < files_per_folder; ++i) {
                      set_age(home / "Library/Caches" / numbered("f", i), 3 * 86400);
                  }
              }});
}

TEST_F(SwapRace, CandidateFolderSwappedForALinkIntoDocuments) {
    // Here the link takes the place of `big`, a direct entry of .Trash, while loose files lie
    // beside it.
    run_case({"candidate folder", ".Trash/big", [](const fs::path& home) {
                  fill(home / ".Trash/big", "trash");
                  fill(home / ".Trash/big/a", "trash");
                  fill(home / ".Trash", "trash");
              }});
}

TEST_F(SwapRace, DeepSubFolderSwappedForALinkIntoDocuments) {
    // The link replaces only the innermost folder, four levels below `big`, so the swap can happen
    // after the removal has already entered the tree.
    run_case({"deep sub-folder", ".Trash/big/a/b/c/d", [](const fs::path& home) {
                  for (const char* sub : {"", "/a", "/a/b", "/a/b/c", "/a/b/c/d"}) {
                      fill(home / (std::string(".Trash/big") + sub), "trash");
                  }
              }});
}

}  // namespace
}  // namespace kuzo::test
