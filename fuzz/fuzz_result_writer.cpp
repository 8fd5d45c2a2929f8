// The latest-result writer on arbitrary history contents, read back by the strict reader.
//
// Each input becomes one history: a few runs (any signed 64-bit values, NULLs where the schema
// allows them, status and category texts of any bytes) and their entries. Properties:
//  - latest_result_json never fails on such a history, and names the run with the highest id;
//  - its text is in the writer's form: parsing and serialising it again gives the same bytes;
//  - it holds exactly the twenty keys, each value as stored (negative counters as 0,
//    "free_after" falling back to "free_before", "finished_at" null for an open run, nothing
//    held since no entry holds a byte);
//  - categories are the run's groups with the right sums and counts, largest first;
//  - the reader accepts it and returns those values;
//  - write_latest_result puts exactly that text in the file, and the file reads back the same.
#include <SQLiteCpp/SQLiteCpp.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/utf8.hpp"
#include "fuzz_common.hpp"
#include "history/history_db.hpp"
#include "history/latest_result.hpp"

namespace {

using kuzo::fuzz::check;
using nlohmann::json;
namespace history = kuzo::history;

std::optional<history::HistoryDb> db;
// Figures for the summary line at exit.
std::uint64_t histories = 0, runs_written = 0, categories_checked = 0, files_written = 0;

struct Run {
    std::int64_t id, started_at;
    std::optional<std::int64_t> finished_at, free_after;
    std::int64_t disk_total, free_before, discovered, reclaimed, files, dirs, skipped, errors, duration;
    std::string status;
};

struct Group {
    std::int64_t bytes = 0;
    std::uint64_t deleted = 0, failed = 0;
};

std::uint64_t clamp0(std::int64_t v) { return v < 0 ? 0 : static_cast<std::uint64_t>(v); }

std::int64_t any_value(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: return in.ConsumeIntegralInRange<std::int64_t>(-3, 3);
        case 1: return in.PickValueInArray<std::int64_t>({INT64_MIN, INT64_MAX, -1, 0});
        default: return in.ConsumeIntegral<std::int64_t>();
    }
}

std::optional<std::int64_t> maybe(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return std::nullopt;
    return any_value(in);
}

// Short texts, often repeated so that entries share categories; any bytes.
std::string any_text(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return in.PickValueInArray<std::string>({"Logs", "Кэш", "", "a\"b\\c\n", "x"});
    return in.ConsumeRandomLengthString(24);
}

void bind_nullable(SQLite::Statement& q, int index, const std::optional<std::int64_t>& v) {
    if (v) {
        q.bind(index, *v);
    } else {
        q.bind(index);
    }
}

void insert_run(SQLite::Database& c, const Run& r) {
    SQLite::Statement q(c,
                        "INSERT INTO cleanup_runs (id, started_at, finished_at, disk_total, free_before, free_after, "
                        "discovered_bytes, reclaimed_bytes, files_deleted, dirs_deleted, skipped, errors, duration_ms, "
                        "mode, status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, 'max', ?14)");
    q.bind(1, r.id);
    q.bind(2, r.started_at);
    bind_nullable(q, 3, r.finished_at);
    q.bind(4, r.disk_total);
    q.bind(5, r.free_before);
    bind_nullable(q, 6, r.free_after);
    q.bind(7, r.discovered);
    q.bind(8, r.reclaimed);
    q.bind(9, r.files);
    q.bind(10, r.dirs);
    q.bind(11, r.skipped);
    q.bind(12, r.errors);
    q.bind(13, r.duration);
    q.bind(14, r.status);
    q.exec();
}

// The text as the reader gives it back: valid UTF-8 unchanged, anything else made valid.
void check_text(const std::string& stored, const std::string& read, const char* what) {
    if (kuzo::lossy_utf8(stored) == stored) {
        check(read == stored, what, read);
    } else {
        check(kuzo::lossy_utf8(read) == read && read.find("\xEF\xBF\xBD") != std::string::npos, what, read);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    ::setenv("HOME", kuzo::fuzz::make_scratch("kuzo-fuzz-writer").c_str(), 1);
    std::atexit([] {
        std::fprintf(stderr, "summary: %llu histories, %llu latest runs checked, %llu categories, %llu files written\n",
                     static_cast<unsigned long long>(histories), static_cast<unsigned long long>(runs_written),
                     static_cast<unsigned long long>(categories_checked),
                     static_cast<unsigned long long>(files_written));
    });
    auto opened = history::HistoryDb::open_or_create();
    if (!opened) kuzo::fuzz::broken("open the history", opened.error().report());
    db.emplace(std::move(*opened));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    SQLite::Database& c = db->connection();
    c.exec("DELETE FROM cleanup_entries; DELETE FROM cleanup_runs;");

    std::map<std::int64_t, Run> runs;
    const int run_count = in.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < run_count; ++i) {
        Run r{.id = any_value(in),
              .started_at = any_value(in),
              .finished_at = maybe(in),
              .free_after = maybe(in),
              .disk_total = any_value(in),
              .free_before = any_value(in),
              .discovered = any_value(in),
              .reclaimed = any_value(in),
              .files = any_value(in),
              .dirs = any_value(in),
              .skipped = any_value(in),
              .errors = any_value(in),
              .duration = any_value(in),
              .status = any_text(in)};
        if (runs.contains(r.id)) continue;
        insert_run(c, r);
        runs.emplace(r.id, r);
    }

    // Entries of any run; sums stay far from 64-bit overflow (at most 40 entries of under 2^56).
    std::map<std::int64_t, std::map<std::string, Group>> groups;
    const int entry_count = runs.empty() ? 0 : in.ConsumeIntegralInRange(0, 40);
    for (int i = 0; i < entry_count; ++i) {
        auto it = runs.begin();
        std::advance(it, in.ConsumeIntegralInRange<std::size_t>(0, runs.size() - 1));
        const std::string category = any_text(in);
        const std::int64_t bytes =
            in.ConsumeIntegralInRange<std::int64_t>(-(std::int64_t{1} << 40), std::int64_t{1} << 56);
        const std::string result = in.PickValueInArray<std::string>({"deleted", "error", "other"});
        SQLite::Statement q(c,
                            "INSERT INTO cleanup_entries (run_id, category, path, kind, bytes_before, "
                            "bytes_reclaimed, action, rule, result) VALUES (?1, ?2, '/p', 'file', 0, ?3, "
                            "'delete', 'r', ?4)");
        q.bind(1, it->first);
        q.bind(2, category);
        q.bind(3, bytes);
        q.bind(4, result);
        q.exec();
        Group& g = groups[it->first][category];
        g.bytes += bytes;
        g.deleted += result == "deleted";
        g.failed += result == "error";
    }

    ++histories;
    const auto text = history::latest_result_json(*db);
    check(text.has_value(), "latest_result_json succeeds", text ? "" : text.error().report());
    if (runs.empty()) {
        check(*text == "{}", "an empty history is {}", *text);
        return 0;
    }
    const Run& latest = runs.rbegin()->second;
    ++runs_written;

    const json doc = json::parse(*text);
    check(doc.dump(-1, ' ', false, json::error_handler_t::strict) == *text, "the text is in the writer's form", *text);
    check(doc.size() == 20, "exactly twenty keys", *text);
    // Entries are written with no bytes before removal, so whatever their result nothing is held.
    check(doc.at("held_bytes") == 0 && doc.at("held_until").is_null(), "nothing held", *text);
    check(doc.at("id") == latest.id, "the run with the highest id", *text);
    check(doc.at("started_at") == latest.started_at, "started_at as stored", *text);
    check(latest.finished_at ? doc.at("finished_at") == *latest.finished_at : doc.at("finished_at").is_null(),
          "finished_at as stored, null while open", *text);
    check(doc.at("disk_total") == clamp0(latest.disk_total), "disk_total", *text);
    const std::uint64_t free_after = latest.free_after ? clamp0(*latest.free_after) : clamp0(latest.free_before);

    const auto read = history::parse_cleanup_result(*text);
    check(read.has_value(), "the reader accepts the writer's text", *text);
    check(read->id == latest.id && read->free_before == clamp0(latest.free_before) && read->free_after == free_after &&
              read->discovered_bytes == clamp0(latest.discovered) &&
              read->reclaimed_bytes == clamp0(latest.reclaimed) && read->files_deleted == clamp0(latest.files) &&
              read->dirs_deleted == clamp0(latest.dirs) && read->skipped == clamp0(latest.skipped) &&
              read->errors == clamp0(latest.errors) && read->duration_ms == clamp0(latest.duration),
          "the reader returns the stored values", *text);
    check_text(latest.status, std::string(read->status.text()), "status text");

    // Categories: one per group, sums and counts right, largest first.
    const auto& expected = groups[latest.id];
    const json& listed = doc.at("categories");
    check(listed.size() == expected.size() && read->categories.size() == expected.size(), "one category per group",
          *text);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const json& cat = listed[i];
        check(cat.size() == 4, "four keys per category", *text);
        if (i > 0) check(listed[i - 1].at("bytes") >= cat.at("bytes"), "largest first", *text);
        check(read->categories[i].bytes == cat.at("bytes").get<std::uint64_t>() &&
                  read->categories[i].category == cat.at("category").get<std::string>(),
              "the reader's categories are the file's", *text);
        // Texts that were not UTF-8 read back with U+FFFD and may then look alike; the rest must match a group.
        ++categories_checked;
        const std::string name = cat.at("category").get<std::string>();
        if (name.find("\xEF\xBF\xBD") != std::string::npos) continue;
        const auto group = expected.find(name);
        check(group != expected.end(), "a category is one of the run's groups", *text);
        check(cat.at("bytes") == clamp0(group->second.bytes) && cat.at("files") == group->second.deleted &&
                  cat.at("errors") == group->second.failed,
              "a category's sum and counts", *text);
    }

    // The file: the same bytes, read back the same. (Every other input: opening and syncing is slow.)
    if (in.ConsumeBool()) return 0;
    const auto written = history::write_latest_result();
    check(written.has_value(), "write_latest_result succeeds", written ? "" : written.error().report());
    ++files_written;
    std::ifstream file(*history::latest_result_path(), std::ios::binary);
    const std::string on_disk((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    check(on_disk == *text, "the file holds the same text", on_disk);
    const auto loaded = history::load_cleanup_result(*history::latest_result_path());
    check(loaded.has_value() && loaded->id == read->id && loaded->status == read->status &&
              loaded->categories.size() == read->categories.size(),
          "the file reads back", *text);
    return 0;
}
