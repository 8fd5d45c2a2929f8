// Someone moves a Trash folder into Documents while `clean` is removing it.
// The removal must not follow the folder there: at most the one folder being
// emptied at that moment is lost, and the item is recorded as an error.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "e2e/engine_fixture.hpp"
#include "e2e/history_reader.hpp"

namespace kuzo::test {
namespace {

// Each round builds 30 * 200 = 6,000 files, enough work for the engine to be caught in the middle
// of it.
constexpr int folders = 30;
constexpr int files_each = 200;

std::size_t files_below(const fs::path& folder) {
    std::size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder)) n += e.is_regular_file() ? 1 : 0;
    return n;
}

// On file systems that count the ".." of subfolders, a folder has two links plus one for each
// subfolder. With 30 subfolders that is 32, and 31 once the first is gone. A path that cannot be
// read gives 0, which also differs from the starting count.
nlink_t links_of(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_nlink : 0;
}

class MovedDuringRemoval : public EngineTest {};

TEST_F(MovedDuringRemoval, LosesAtMostTheFolderBeingEmptied) {
    struct Case {
        const char* name;
        const char* moved;     // relative to home
        const char* moved_to;  // relative to home
    };
    const Case cases[] = {
        {"the Trash item", ".Trash/big", "Documents/big"},
        {"a folder inside it", ".Trash/big/a", "Documents/a"},
    };
    for (const auto& c : cases) {
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            fs::remove_all(home() / ".Trash");
            fs::remove_all(home() / "Documents");
            const fs::path moved = home() / c.moved;
            for (int d = 0; d < folders; ++d) {
                for (int f = 0; f < files_each; ++f) {
                    write_file(moved / numbered("d", d) / numbered("f", f), 16);
                }
            }
            make_dirs(home() / "Documents");
            const nlink_t whole = links_of(moved);

            use_threads(threads);
            const pid_t pid = spawn_engine({"clean", "--yes"});
            ASSERT_GT(pid, 0);
            // Freeze the engine once it has removed the first folder, then move the tree.
            int status = 0;
            bool exited = false;
            while (links_of(moved) == whole) {
                if (::waitpid(pid, &status, WNOHANG) == pid) {
                    exited = true;
                    break;
                }
            }
            ASSERT_FALSE(exited) << "the engine ended before removing anything";
            ::kill(pid, SIGSTOP);
            const std::size_t before_move = files_below(moved);
            ASSERT_GT(before_move, std::size_t{2 * files_each}) << "the engine got too far before it was stopped";
            fs::rename(moved, home() / c.moved_to);
            ::kill(pid, SIGCONT);
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);

            const std::size_t after = files_below(home() / c.moved_to);
            EXPECT_GE(after + files_each, before_move) << "more than the folder being emptied went";
            HistoryReader history(data_dir() / "history.sqlite3");
            const auto entries = history.entries();
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].path, (home() / ".Trash/big").string());
            EXPECT_EQ(entries[0].result, "error");
            EXPECT_EQ(entries[0].error.value_or(""), "moved during removal");
            fs::remove_all(data_dir());
        }
    }
}

}  // namespace
}  // namespace kuzo::test
