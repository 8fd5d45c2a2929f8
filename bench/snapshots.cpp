// Snapshots of `analyze`: BM_SnapshotWrite (one snapshot of 5,000 rows, into a history that
// already keeps as many of the same folder as the total cap allows, 20, so old ones are pruned
// too) and BM_Changes (what `analyze --changes` reads and compares with those kept), in a
// temporary HOME; and the command that fills a history for timing the whole `analyze --changes`
// program:
//
//   kuzo-bench snapshot-history HOME ROOT   50 snapshots of 5,000 rows of ROOT in HOME's history
//                                           (of which the newest 20 are kept)

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "cli/analyze_changes.hpp"
#include "tree/removal.hpp"
#include "history/history_db.hpp"
#include "history/storage_snapshots.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t rows = 5000;
constexpr std::size_t files = 1000;  // of the rows; the rest are folders
constexpr const char* bench_root = "/Users/bench";
constexpr std::size_t kept =
    std::min(kuzo::history::snapshots_kept_per_root, kuzo::history::snapshot_entries_kept / rows);

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "kuzo-bench: %s\n", what.c_str());
    std::exit(1);
}

// Three levels of folders under the root and files in the deepest; sizes change with `round`.
kuzo::history::StorageSnapshot snapshot(const std::string& root, std::uint64_t round) {
    kuzo::history::StorageSnapshot s{
        .disk_total = 1ull << 40, .disk_free = (1ull << 39) - round * 4096, .duration_ms = 900, .entries = {}};
    s.entries.reserve(rows);
    s.entries.push_back({.path = root,
                         .parent_path = std::nullopt,
                         .kind = "directory",
                         .bytes = 1ull << 36,
                         .file_count = 300'000,
                         .directory_count = 30'000});
    std::size_t n = 1;
    for (std::size_t a = 0; n < rows - files; ++a) {
        const std::string first = root + "/folder " + std::to_string(a);
        s.entries.push_back({.path = first,
                             .parent_path = root,
                             .kind = "directory",
                             .bytes = (a + 1) * 1'000'000 + round,
                             .file_count = 100,
                             .directory_count = 10});
        ++n;
        for (std::size_t b = 0; b < 40 && n < rows - files; ++b, ++n) {
            const std::string second = first + "/sub " + std::to_string(b);
            s.entries.push_back({.path = second,
                                 .parent_path = first,
                                 .kind = "directory",
                                 .bytes = (b + 1) * 10'000 + (round % 3) * a,
                                 .file_count = 10,
                                 .directory_count = 1});
        }
    }
    for (std::size_t f = 0; f < files; ++f) {
        s.entries.push_back({.path = root + "/folder 0/file " + std::to_string(f),
                             .parent_path = root + "/folder 0",
                             .kind = "file",
                             .bytes = 5'000'000 - f,
                             .file_count = 1,
                             .directory_count = 0});
    }
    return s;
}

// A temporary HOME holding the history; the real one is never touched.
class SnapshotHome {
public:
    explicit SnapshotHome(int snapshots) {
        std::string templ = (fs::temp_directory_path() / "kuzo-bench-snapshots-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) die("mkdtemp");
        root_ = templ;
        if (const char* home = std::getenv("HOME")) saved_ = home;
        ::setenv("HOME", root_.c_str(), 1);
        auto db = kuzo::history::HistoryDb::open_or_create();
        if (!db) die(db.error().report());
        for (int i = 0; i < snapshots; ++i) {
            if (!db->add_storage_snapshot(snapshot(bench_root, static_cast<std::uint64_t>(i)))) die("write a snapshot");
        }
    }
    ~SnapshotHome() {
        if (saved_) {
            ::setenv("HOME", saved_->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
        (void)kuzo::tree::remove(root_);
    }

private:
    fs::path root_;
    std::optional<std::string> saved_;
};

void BM_SnapshotWrite(benchmark::State& state) {
    const SnapshotHome home(50);
    auto db = kuzo::history::HistoryDb::open_or_create();
    if (!db) die(db.error().report());
    std::uint64_t round = 50;
    for (auto _ : state) {
        state.PauseTiming();
        const auto s = snapshot(bench_root, ++round);
        state.ResumeTiming();
        if (!db->add_storage_snapshot(s)) die("write a snapshot");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows));
}
BENCHMARK(BM_SnapshotWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// What `--changes` does once its history is open: find the root's snapshots, read two, compare.
void BM_Changes(benchmark::State& state) {
    const SnapshotHome home(50);
    for (auto _ : state) {
        auto db = kuzo::history::HistoryDb::open_existing_read_only();
        if (!db || !*db) die("open the history");
        const auto headers = kuzo::history::snapshots_of(**db, bench_root);
        if (!headers || headers->size() != kept) die("find the snapshots");
        const auto before = kuzo::history::snapshot_folders(**db, (*headers)[1].id);
        const auto after = kuzo::history::snapshot_folders(**db, (*headers)[0].id);
        if (!before || !after) die("read the snapshots");
        benchmark::DoNotOptimize(
            kuzo::cli::compare_snapshots(bench_root, (*headers)[1], *before, (*headers)[0], *after, 20));
    }
}
BENCHMARK(BM_Changes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int snapshot_history_command(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: kuzo-bench snapshot-history HOME ROOT\n");
        return 2;
    }
    ::setenv("HOME", argv[2], 1);
    auto db = kuzo::history::HistoryDb::open_or_create();
    if (!db) die(db.error().report());
    for (std::uint64_t i = 0; i < 50; ++i) {
        if (!db->add_storage_snapshot(snapshot(argv[3], i))) die("write a snapshot");
    }
    return 0;
}
