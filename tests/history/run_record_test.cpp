/*
 * Checks that run and entry enums turn to stored text and back, and that texts outside the known
 * sets survive a trip through the database. The names test hands tables of known and unknown
 * spellings to check_names. The rows test writes one run and one entry through HistoryDb, finishes
 * the run, reads it back with read_runs and turns the record to JSON with run_json, so storing,
 * reading and output are checked on the same data.
 */
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_db.hpp"
#include "history/run_record.hpp"
#include "support/temp_home.hpp"

namespace kuzo::history {
namespace {

template <class E>
struct Spelling {
    E value;
    std::string_view text;
};

// Every value of E turns to its stored text and back; a text it does not know is `other` and
// keeps that text.
template <class E>
void check_names(const std::vector<Spelling<E>>& known, const std::vector<std::string_view>& unknown) {
    for (const auto& [value, text] : known) {
        EXPECT_EQ(name_of(value), text);
        EXPECT_EQ(Named<E>(text).value(), value) << text;
        EXPECT_EQ(Named<E>(value).text(), text);
        // Built from a text or from a value, the two must compare equal, so a record that was read
        // can be compared with one made in code.
        EXPECT_EQ(Named<E>(text), Named<E>(value)) << text;
    }
    // Made from the bare value, `other` has no stored text to keep, so its text is empty.
    EXPECT_EQ(Named<E>(E::other).text(), "");
    for (const std::string_view text : unknown) {
        const Named<E> read(text);
        EXPECT_EQ(read.value(), E::other) << text;
        EXPECT_EQ(read.text(), text);
    }
}

TEST(RunRecordNames, TurnToTextAndBack) {
    // "MAX" and "max " are unknown because matching is exact: neither case nor a trailing space is
    // forgiven.
    check_names<RunMode>({{RunMode::standard, "standard"}, {RunMode::deep, "deep"}, {RunMode::max, "max"}},
                         {"clean", "", "MAX", "max "});
    // The last unknown text holds a byte that is not valid UTF-8; it must be kept byte for byte,
    // not replaced.
    check_names<RunStatus>({{RunStatus::running, "running"},
                            {RunStatus::completed, "completed"},
                            {RunStatus::completed_with_errors, "completed_with_errors"},
                            {RunStatus::stopped, "stopped"}},
                           {"interrupted", "Completed", "Stopped", std::string_view("co\xfe", 3)});
    check_names<EntryKind>({{EntryKind::file, "file"}, {EntryKind::directory, "directory"}}, {"symlink", "dir"});
    // EntryAction::remove is stored as "delete", so the enumerator's own name, "remove", counts as
    // an unknown text.
    check_names<EntryAction>({{EntryAction::remove, "delete"}, {EntryAction::empty, "empty"}}, {"remove", "shred"});
    check_names<EntryResult>({{EntryResult::deleted, "deleted"}, {EntryResult::error, "error"}}, {"skipped", "ok"});
}

class RunRecordRows : public test::TempHome {};

// Texts another version wrote come back as they were stored, in the record and in its JSON.
TEST_F(RunRecordRows, UnknownTextsReadBackAsStored) {
    auto db = HistoryDb::open_or_create().value();
    const auto run = db.begin_cleanup(100, 10, 5, "turbo").value();
    ASSERT_TRUE(db.add_cleanup_entry({.run_id = run,
                                      .category = "Logs",
                                      .path = "/h/a",
                                      .parent_path = "/h",
                                      .kind = "symlink",
                                      .bytes_before = 5,
                                      .bytes_reclaimed = 0,
                                      .action = "shred",
                                      .rule = "r",
                                      .result = "skipped",
                                      .error = "why",
                                      .held_path = std::nullopt}));
    ASSERT_TRUE(db.finish_cleanup(run,
                                  {.free_after = 12,
                                   .reclaimed_bytes = 2,
                                   .files_deleted = 0,
                                   .dirs_deleted = 0,
                                   .skipped = 1,
                                   .errors = 1,
                                   .duration_ms = 3},
                                  "interrupted"));
    // A limit of 0 does not shut out the run asked for by id: one record is still expected.
    const auto runs = read_runs(db.connection(), {.id = run, .limit = 0}, RunForm::detail);
    ASSERT_EQ(runs.size(), 1u);
    const RunRecord& r = runs.front();
    EXPECT_EQ(r.mode.value(), RunMode::other);
    EXPECT_EQ(r.status.value(), RunStatus::other);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].kind.text(), "symlink");
    const auto doc = run_json(r, RunForm::detail);
    EXPECT_EQ(doc["mode"], "turbo");
    EXPECT_EQ(doc["status"], "interrupted");
    EXPECT_EQ(doc["entries"][0]["kind"], "symlink");
    EXPECT_EQ(doc["entries"][0]["action"], "shred");
    EXPECT_EQ(doc["entries"][0]["result"], "skipped");
    // The mode belongs to the detail form; the latest_result form of the same record must leave
    // its key out.
    EXPECT_FALSE(run_json(r, RunForm::latest_result).contains("mode"));
}

}  // namespace
}  // namespace kuzo::history
