// kuzo-bench: function benchmarks of the file-system primitives, plus the
// small commands the comparison scripts run:
//
//   kuzo-bench make-tree DIR FILES [--seed N] [--age-days D]
//   kuzo-bench size PATH...      prints the sum of tree_size over the paths
//   kuzo-bench remove PATH...    kuzo::tree::remove on each path
//   kuzo-bench snapshot-history HOME ROOT   (snapshots.cpp)
//   kuzo-bench [benchmark flags] runs the Google Benchmark functions

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/saturating.hpp"
#include "tree/removal.hpp"
#include "tree/measure.hpp"

namespace {

namespace fs = std::filesystem;

// Built by appending: g++ 12 warns falsely about `"literal" + std::string`.
std::string numbered(const char* prefix, std::uint64_t n, const char* suffix = "") {
    std::string name = prefix;
    name += std::to_string(n);
    name += suffix;
    return name;
}

// ---- tree generator ----------------------------------------------------------

class Rng {
public:
    // The + 1 keeps seed 0 from giving a zero state, which the shifts and XORs in next() could
    // never leave. Equal seeds give equal sequences, so a seed and a file count fix the shape of a
    // tree, and an added draw anywhere changes it.
    explicit Rng(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : next() % n; }
    // In thousandths: chance(10) holds for draws 0 to 9 of 1000, about one time in a hundred.
    bool chance(std::uint64_t per_mille) { return below(1000) < per_mille; }

private:
    std::uint64_t state_;
};

// Takes the reason from errno, so it goes straight after the failing call. What was built so far
// stays on disk.
[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "kuzo-bench: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

// A cache-like tree: items directly inside the root (app folders, loose
// files), folders a few levels deep with mostly small files, and the odd deep
// chain, symbolic link (inside, outside, dangling), hard link, empty folder
// and sparse file. Every entry gets the same old modification time.
class TreeMaker {
public:
    TreeMaker(std::uint64_t seed, std::int64_t age_days) : rng_(seed), content_(64 * 1024, 'k') {
        ::clock_gettime(CLOCK_REALTIME, &stamp_[0]);
        stamp_[0].tv_sec -= age_days * 86400;
        stamp_[1] = stamp_[0];
    }

    // The root must not exist yet, as mkdir refuses an existing folder, but its parent must.
    // Exactly `files` file names are made, hard links included; folders and symbolic links come on
    // top. With 0 only the root is created.
    void make(const fs::path& root, std::uint64_t files) {
        left_ = files;
        make_dir(root);
        for (std::uint64_t item = 0; left_ > 0; ++item) {
            const fs::path path = root / numbered("item-", item);
            // Of 1000 values, 100 give a loose file, 15 a symbolic link, 15 an empty folder, 5 a
            // deep chain and the rest an app folder. Once four chains exist, 130 to 134 give an
            // app folder too. Links and empty folders do not lower left_.
            const auto roll = rng_.below(1000);
            if (roll < 100) {
                make_file(path);
            } else if (roll < 115) {
                make_link(path);
            } else if (roll < 130) {
                make_dir(path);
                stamp(path);
            } else if (roll < 135 && chains_ < 4) {
                make_chain(path, 100 + rng_.below(200));
            } else {
                // About one app folder in ten may hold up to 20000 files, the others up to 1500;
                // the next line cuts this to what is left.
                const auto want = 1 + (rng_.chance(100) ? rng_.below(20000) : rng_.below(1500));
                fill(path, want < left_ ? want : left_, 0);
            }
        }
        stamp(root);
    }

    // bytes_ adds up file lengths, a sparse file at its full length and a hard link as 0, for
    // comparison with what the size command prints.
    void print_summary() const {
        std::printf(
            "files %llu (hard links %llu, sparse %llu), folders %llu, symlinks %llu, deep chains %llu\n"
            "expected tree_size %llu\n",
            ull(files_), ull(hard_links_), ull(sparse_), ull(dirs_), ull(links_), ull(chains_), ull(bytes_));
    }

private:
    static unsigned long long ull(std::uint64_t v) { return v; }

    // Makes exactly `budget` file names under dir: up to 48 directly inside, the rest in
    // subfolders by recursion. At depth 5 one folder takes all that remains, which ends the
    // recursion.
    void fill(const fs::path& dir, std::uint64_t budget, int depth) {
        make_dir(dir);
        const std::uint64_t here = depth >= 5 ? budget : std::min<std::uint64_t>(budget, 1 + rng_.below(48));
        for (std::uint64_t i = 0; i < here; ++i) {
            const fs::path path = dir / numbered("f", i, ".cache");
            // A hard link needs an earlier file to point at, so the first name is always a real
            // file.
            if (last_file_.empty() || !rng_.chance(10)) {
                make_file(path);
            } else {
                make_hard_link(path);
            }
            if (rng_.chance(8)) make_link(dir / numbered("l", i));
        }
        if (rng_.chance(20)) {
            make_dir(dir / "empty");
            stamp(dir / "empty");
        }
        std::uint64_t rest = budget - here;
        const std::uint64_t subdirs = 1 + rng_.below(6);
        for (std::uint64_t i = 0; rest > 0; ++i) {
            // The last planned subfolder takes all that remains and earlier ones take 1 to rest,
            // so rest cannot go below zero. With rest 10 and three subfolders the shares may be 4,
            // 2 and 4; a first share of 10 ends the loop at once.
            const std::uint64_t share = i + 1 >= subdirs ? rest : 1 + rng_.below(rest);
            fill(dir / numbered("d", i), share, depth + 1);
            rest -= share;
        }
        // Adding an entry sets a folder's modification time to now, so the stamp has to follow the
        // files, links and subfolders.
        stamp(dir);
    }

    void make_chain(const fs::path& top, std::uint64_t levels) {
        ++chains_;
        fs::path dir = top;
        // The folders are stamped only once the whole chain exists, since creating "c" in one
        // would renew its time.
        std::vector<fs::path> made;
        for (std::uint64_t i = 0; i < levels && left_ > 0; ++i) {
            make_dir(dir);
            make_file(dir / "level.dat");
            made.push_back(dir);
            dir /= "c";
        }
        for (auto it = made.rbegin(); it != made.rend(); ++it) stamp(*it);
    }

    void make_file(const fs::path& path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) die("create " + path.string());
        std::uint64_t size = 0;
        // About one file in 4000 gets a length of 1 to 64 MiB from ftruncate alone, with no data
        // written.
        if (rng_.below(4000) == 0) {
            size = (1 + rng_.below(64)) << 20;
            if (::ftruncate(fd, static_cast<off_t>(size)) != 0) die("truncate " + path.string());
            ++sparse_;
        } else {
            const auto roll = rng_.below(100);
            // 70% are 0 to 1023 bytes, 28% 1024 to 8191 and 2% 8192 to 65535. The largest must not
            // exceed the 65536 bytes of content_, which the write reads from.
            size = roll < 70   ? rng_.below(1024)
                   : roll < 98 ? 1024 + rng_.below(7 * 1024)
                               : 8192 + rng_.below(56 * 1024);
            if (size > 0 && ::write(fd, content_.data(), size) != static_cast<ssize_t>(size))
                die("write " + path.string());
        }
        if (::futimens(fd, stamp_) != 0) die("time " + path.string());
        ::close(fd);
        last_file_ = path;
        count_file(size);
    }

    void make_hard_link(const fs::path& path) {
        // The new name shares the file's inode, and with it the time already stamped there.
        if (::link(last_file_.c_str(), path.c_str()) != 0) die("link " + path.string());
        ++hard_links_;
        // Another name of a file already counted, which tree_size counts once.
        count_file(0);
    }

    void make_link(const fs::path& path) {
        const auto roll = rng_.below(3);
        // The third target lies beneath the link itself, so it never resolves; it also serves when
        // there is no file to point at yet.
        const fs::path target = roll == 0                          ? fs::path("/usr")
                                : roll == 1 && !last_file_.empty() ? last_file_
                                                                   : path / "gone";
        if (::symlink(target.c_str(), path.c_str()) != 0) die("symlink " + path.string());
        stamp(path);
        ++links_;
    }

    void make_dir(const fs::path& path) {
        if (::mkdir(path.c_str(), 0755) != 0) die("mkdir " + path.string());
        ++dirs_;
    }

    void stamp(const fs::path& path) {
        // Without AT_SYMLINK_NOFOLLOW the time would go to a link's target, such as /usr, and a
        // dangling link would fail.
        if (::utimensat(AT_FDCWD, path.c_str(), stamp_, AT_SYMLINK_NOFOLLOW) != 0) die("time " + path.string());
    }

    void count_file(std::uint64_t size) {
        ++files_;
        bytes_ = kuzo::sat_add(bytes_, size);
        if (left_ > 0) --left_;
    }

    Rng rng_;
    std::string content_;
    timespec stamp_[2]{};
    // Files still to be made: make() and make_chain() loop on it, and count_file() lowers it by
    // one for each name.
    std::uint64_t left_ = 0;
    fs::path last_file_;
    std::uint64_t files_ = 0, hard_links_ = 0, sparse_ = 0, dirs_ = 0, links_ = 0, chains_ = 0, bytes_ = 0;
};

int usage() {
    std::fprintf(stderr,
                 "usage: kuzo-bench make-tree DIR FILES [--seed N] [--age-days D]\n"
                 "       kuzo-bench size PATH...\n"
                 "       kuzo-bench remove PATH...\n"
                 "       kuzo-bench snapshot-history HOME ROOT\n"
                 "       kuzo-bench [--benchmark_* flags]\n");
    return 2;
}

int make_tree_command(int argc, char** argv) {
    if (argc < 4) return usage();
    std::uint64_t seed = 1;
    std::int64_t age_days = 30;
    for (int i = 4; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        if (flag == "--seed") {
            seed = std::strtoull(argv[i + 1], nullptr, 10);
        } else if (flag == "--age-days") {
            age_days = std::strtoll(argv[i + 1], nullptr, 10);
        } else {
            return usage();
        }
    }
    TreeMaker maker(seed, age_days);
    maker.make(argv[2], std::strtoull(argv[3], nullptr, 10));
    maker.print_summary();
    return 0;
}

int size_command(int argc, char** argv) {
    std::uint64_t total = 0;
    for (int i = 2; i < argc; ++i) total = kuzo::sat_add(total, kuzo::tree::tree_size(argv[i]));
    std::printf("%llu\n", static_cast<unsigned long long>(total));
    return 0;
}

int remove_command(int argc, char** argv) {
    for (int i = 2; i < argc; ++i) {
        // The first failure ends the command, leaving the paths after it untouched.
        if (auto removed = kuzo::tree::remove(argv[i]); !removed) {
            std::fprintf(stderr, "kuzo-bench: remove %s: %s\n", argv[i], removed.error().message().c_str());
            return 1;
        }
    }
    return 0;
}

// ---- function benchmarks -----------------------------------------------------

fs::path scratch_folder() {
    std::string templ = (fs::temp_directory_path() / "kuzo-bench-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, hence the writable string. Removing
    // the folder is up to the caller.
    if (::mkdtemp(templ.data()) == nullptr) die("mkdtemp");
    return templ;
}

void BM_TreeSize(benchmark::State& state) {
    const fs::path root = scratch_folder();
    // Built before the timed loop, and with a fixed seed, so that runs measure the same tree.
    TreeMaker(7, 30).make(root / "tree", static_cast<std::uint64_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(kuzo::tree::tree_size(root / "tree"));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    if (!kuzo::tree::remove(root)) die("remove " + root.string());
}
BENCHMARK(BM_TreeSize)->Arg(2000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_Remove(benchmark::State& state) {
    const fs::path root = scratch_folder();
    std::uint64_t seed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Removal uses up the tree, so each iteration builds another with the clock stopped. The
        // seeds restart from 1 on each call, which keeps the sequence of trees the same.
        TreeMaker(++seed, 30).make(root / "tree", static_cast<std::uint64_t>(state.range(0)));
        state.ResumeTiming();
        if (!kuzo::tree::remove(root / "tree")) die("remove");
    }
    // Items are files, not trees: ten iterations at 2000 files count as 20000.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    ::rmdir(root.c_str());
}
BENCHMARK(BM_Remove)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

// Defined in snapshots.cpp, so it is declared outside the unnamed namespace, where it could not be
// linked from there.
int snapshot_history_command(int argc, char** argv);

int main(int argc, char** argv) {
    if (argc >= 2) {
        const std::string_view command = argv[1];
        if (command == "make-tree") return make_tree_command(argc, argv);
        if (command == "size") return size_command(argc, argv);
        if (command == "remove") return remove_command(argc, argv);
        if (command == "snapshot-history") return snapshot_history_command(argc, argv);
        if (!command.starts_with("--")) return usage();
    }
    // Initialize takes the flags it knows out of argv, so the next check sees only the unknown
    // ones.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
