/*
 * Turns runs stored in the history database into JSON, replaces the result file with the newest
 * one, and reads such a file back into a CleanupResult. Writing goes from the folder lock through
 * a query of the newest run and its categories to an atomic replacement; the lock has to come
 * first, or a result read earlier could replace a newer one. Reading goes from a size-limited load
 * through ModelDocument, which checks the JSON and drops unneeded values, to to_result, which
 * checks presence and types. The query and field helpers throw, and the functions returning a
 * Result turn that into a failure.
 */
#include "history/latest_result.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>
#include <unordered_set>
#include <utility>

#include "common/atomic_write.hpp"
#include "common/bounded_read.hpp"
#include "common/unique_fd.hpp"
#include "history/history_db.hpp"
#include "history/paths.hpp"
#include "history/sql_sum.hpp"
#include "history/typed_row.hpp"

namespace kuzo::history {
namespace {

using nlohmann::json;

// The columns from split_sum_sql take positions 1 and 2, so the counts start at 3. A CASE without
// ELSE gives NULL, which COUNT passes over: two 'deleted' rows and one 'error' row give files 2
// and errors 1. Deleted directories count under files too, as kind is not looked at.
json categories_of(SQLite::Database& db, std::int64_t run_id) {
    SQLite::Statement q(db,
                        "SELECT category, " + split_sum_sql("bytes_reclaimed") +
                            ", COUNT(CASE WHEN result = 'deleted' THEN 1 END), "
                            "COUNT(CASE WHEN result = 'error' THEN 1 END), "
                            "COUNT(CASE WHEN typeof(bytes_reclaimed) NOT IN ('integer', 'null') THEN 1 END) "
                            "FROM cleanup_entries WHERE run_id = ?1 GROUP BY category");
    q.bind(1, run_id);
    std::vector<json> list;
    while (q.executeStep()) {
        const Row row(q);
        // Column 5 counts stored values that are neither integer nor NULL; a single one rejects
        // the whole run before the sums are used.
        if (row.integer(5, "bytes_reclaimed") != 0) throw Row::TypeError{"bytes_reclaimed", "an integer"};
        list.push_back(json{{"bytes", split_sum_total(row.integer(1, "bytes_reclaimed"), row.integer(2, "bytes_reclaimed"))},
                            {"category", row.text(0, "category")},
                            {"errors", non_negative(row.integer(4, "errors"))},
                            {"files", non_negative(row.integer(3, "files"))}});
    }
    // Sorted here on the exact totals; equal totals keep SQLite's grouping order.
    std::ranges::stable_sort(list, std::greater<>{}, [](const json& c) { return c["bytes"].get<std::uint64_t>(); });
    return json(std::move(list));
}

// Read by position, from 0 for id to 14 for mode, so a new column belongs at the end. The trailing
// space lets callers append their clauses directly.
constexpr const char* run_columns =
    "SELECT id, started_at, finished_at, disk_total, free_before, free_after, discovered_bytes, reclaimed_bytes, "
    "files_deleted, dirs_deleted, skipped, errors, duration_ms, status, mode FROM cleanup_runs ";

// The run on the current row of a run_columns query, as latest-result.json holds it.
json run_object(SQLite::Database& db, const SQLite::Statement& q) {
    const Row row(q);
    const std::int64_t id = row.integer(0, "id");
    const std::uint64_t free_before = non_negative(row.integer(4, "free_before"));
    // NULL falls back to free_before below: with free_before 500 and no free_after, both are
    // reported as 500. A NULL finished_at stays visible as JSON null.
    const auto free_after = row.nullable_integer(5, "free_after");
    const auto finished_at = row.nullable_integer(2, "finished_at");
    json out = {
        {"dirs_deleted", non_negative(row.integer(9, "dirs_deleted"))},
        {"discovered_bytes", non_negative(row.integer(6, "discovered_bytes"))},
        {"disk_total", non_negative(row.integer(3, "disk_total"))},
        {"duration_ms", non_negative(row.integer(12, "duration_ms"))},
        {"errors", non_negative(row.integer(11, "errors"))},
        {"files_deleted", non_negative(row.integer(8, "files_deleted"))},
        {"finished_at", finished_at ? json(*finished_at) : json(nullptr)},
        {"free_after", free_after ? non_negative(*free_after) : free_before},
        {"free_before", free_before},
        {"id", id},
        {"reclaimed_bytes", non_negative(row.integer(7, "reclaimed_bytes"))},
        {"skipped", non_negative(row.integer(10, "skipped"))},
        {"started_at", row.integer(1, "started_at")},
        {"status", row.text(13, "status")},
    };
    out["categories"] = categories_of(db, id);
    return out;
}

// There is no filter on status, so the newest run counts even while it is still running.
std::optional<json> latest_run(SQLite::Database& db) {
    SQLite::Statement q(db, std::string(run_columns) + "ORDER BY id DESC LIMIT 1");
    if (!q.executeStep()) return std::nullopt;
    return run_object(db, q);
}

// Indent -1 puts everything on one line. The replace handler writes U+FFFD for invalid UTF-8,
// where the default handler would throw and leave the run without JSON.
std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Two engines finishing together must not let the one that read the history first rename last.
// The lock on the folder makes reading and replacing one step. An engine paused while holding it
// (the menu-bar app stops its child with SIGSTOP) is waited for only as long as SQLite would wait.
void lock_for_writing(int dir) {
    using namespace std::chrono_literals;
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    // Tries again while the lock is held elsewhere or a signal interrupted the call; another error
    // ends the loop at once. The caller is not told whether the lock was obtained, and after five
    // seconds it goes on without it.
    while (::flock(dir, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR) &&
           std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(10ms);
    }
}

// --- strict reader ---

struct ParseError {
    std::string message;
};

// A key with a null value counts as present and is left to the caller's type check. The reference
// points into `object` and lasts no longer than it.
const json& required(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) throw ParseError{std::string("missing field \"") + key + "\""};
    return *it;
}

// The parser marks integers without a minus sign as unsigned and those too large for 64 bits as
// floating point. So 5 passes, while -1, 5.0 and 18446744073709551616 are refused.
std::uint64_t unsigned_field(const json& object, const char* key) {
    const json& v = required(object, key);
    if (!v.is_number_unsigned()) {
        throw ParseError{std::string("field \"") + key + "\" is not a non-negative integer"};
    }
    return v.get<std::uint64_t>();
}

// Non-negative numbers arrive as unsigned, so both kinds are accepted here. 9223372036854775807
// passes; one more is refused, as it does not fit the signed type.
std::int64_t signed_field(const json& object, const char* key) {
    const json& v = required(object, key);
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(v.get<std::uint64_t>());
    }
    throw ParseError{std::string("field \"") + key + "\" is not a 64-bit integer"};
}

std::string string_field(const json& object, const char* key) {
    const json& v = required(object, key);
    if (!v.is_string()) throw ParseError{std::string("field \"") + key + "\" is not a string"};
    return v.get<std::string>();
}

const json& object_value(const json& v, const char* what) {
    if (!v.is_object()) throw ParseError{std::string(what) + " is not an object"};
    return v;
}

// Throws at the first field that is missing or of the wrong type, so no half-filled result gets
// out. Keys it does not ask for, such as disk_total, are ignored.
CleanupResult to_result(const json& doc) {
    const json& o = object_value(doc, "the document");
    CleanupResult r;
    r.id = signed_field(o, "id");
    r.free_before = unsigned_field(o, "free_before");
    r.free_after = unsigned_field(o, "free_after");
    r.discovered_bytes = unsigned_field(o, "discovered_bytes");
    r.reclaimed_bytes = unsigned_field(o, "reclaimed_bytes");
    r.files_deleted = unsigned_field(o, "files_deleted");
    r.dirs_deleted = unsigned_field(o, "dirs_deleted");
    r.skipped = unsigned_field(o, "skipped");
    r.errors = unsigned_field(o, "errors");
    r.duration_ms = unsigned_field(o, "duration_ms");
    r.status = string_field(o, "status");
    // The one optional field: without it the result has no categories, but a value of another
    // type, null included, is an error.
    if (const auto it = o.find("categories"); it != o.end()) {
        if (!it->is_array()) throw ParseError{"field \"categories\" is not an array"};
        for (const json& element : *it) {
            const json& c = object_value(element, "a category");
            r.categories.push_back({string_field(c, "category"), unsigned_field(c, "bytes")});
        }
    }
    return r;
}

// Counts open containers, kept and skipped together: the 256th may still open, the 257th stops the
// parse.
constexpr std::size_t max_nesting = 256;

// Builds the part of the document that the model reads: the root object, its "categories" array
// and the objects in it, with the values of the keys named there. Every other value is checked
// as JSON but not kept (a container in a named key is kept empty, for the type check), so an
// odd file costs little memory. A key given twice in any object fails the parse; each kept
// object's own map is its key set, skipped objects get a hash set each.
class ModelDocument final : public nlohmann::json_sax<json> {
public:
    bool null() override { return scalar(nullptr); }
    bool boolean(bool v) override { return scalar(v); }
    bool number_integer(number_integer_t v) override { return scalar(v); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(v); }
    bool number_float(number_float_t v, const string_t& /*text*/) override { return scalar(v); }
    bool string(string_t& v) override { return scalar(std::move(v)); }
    bool binary(binary_t& /*v*/) override { return false; }  // JSON text has none

    bool start_object(std::size_t /*elements*/) override { return open(json::object()); }
    bool end_object() override { return close(true); }
    bool start_array(std::size_t /*elements*/) override { return open(json::array()); }
    bool end_array() override { return close(false); }

    bool key(string_t& name) override {
        if (skipping_ > 0) {
            if (skipped_keys_.back().insert(name).second) return true;
            return refuse("duplicate key");
        }
        // With nothing being skipped, the innermost kept container is an object here. Names whose
        // values are dropped are entered too, with null, so that a repeat is noticed.
        auto& members = kept_.back()->get_ref<json::object_t&>();
        const auto [it, inserted] = members.try_emplace(name);
        if (!inserted) return refuse("duplicate key");
        member_ = &it->second;
        in_category_list_ = kept_.size() == 1 && name == "categories";
        // In the root the names in is_model_key count, in a category object category and bytes.
        // The flag applies to the next value and is cleared when that value arrives.
        skip_value_ = !(kept_.size() == 1 ? is_model_key(name) : name == "category" || name == "bytes");
        return true;
    }

    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const nlohmann::detail::exception& /*error*/) override {
        return false;
    }

    // Why the parse stopped, when it was not the JSON syntax.
    const std::string& refusal() const { return refusal_; }
    json& document() { return root_; }

private:
    // Has to cover the keys to_result reads. One left out would stay null in the document and fail
    // the type check there, even with a proper value in the file.
    static bool is_model_key(std::string_view name) {
        static constexpr std::string_view keys[] = {
            "id",           "free_before", "free_after", "discovered_bytes", "reclaimed_bytes", "files_deleted",
            "dirs_deleted", "skipped",     "errors",     "duration_ms",      "status",          "categories"};
        return std::find(std::begin(keys), std::end(keys), name) != std::end(keys);
    }

    bool refuse(std::string why) {
        refusal_ = std::move(why);
        return false;
    }

    // Where the next kept value goes: the root, the end of the open array, or the member just named.
    // Pointers to open containers stay valid: only closed siblings move when an array grows.
    json* slot_for_next() {
        if (kept_.empty()) return &root_;
        json& parent = *kept_.back();
        if (parent.is_array()) return &parent.emplace_back();
        return member_;
    }

    template <typename T>
    bool scalar(T&& value) {
        // The flag is left alone inside a skipped container, which used it up when it opened. A
        // scalar in an object's place, such as 5 in categories or as the root, is kept so that
        // to_result can refuse it by name.
        if (skipping_ == 0 && !std::exchange(skip_value_, false)) *slot_for_next() = std::forward<T>(value);
        return true;
    }

    bool open(json empty) {
        if (kept_.size() + skipping_ >= max_nesting) return refuse(fmt::format("nested deeper than {} levels", max_nesting));
        const bool object = empty.is_object();
        if (skipping_ == 0 && !std::exchange(skip_value_, false)) {
            // Contents are kept on three levels: a root object, its categories array, and the
            // objects in that array. Another container in a kept place is stored empty and its
            // contents skipped: "id": [1] becomes [], which to_result refuses as not an integer.
            const bool keep = kept_.empty() ? object
                              : kept_.size() == 1 ? in_category_list_ && !object
                                                  : kept_.size() == 2 && object;
            json* slot = slot_for_next();
            *slot = std::move(empty);
            if (keep) {
                kept_.push_back(slot);
                return true;
            }
        }
        // An array gets a set as well, although it has no keys, so that skipped_keys_ and
        // skipping_ grow and shrink together.
        ++skipping_;
        skipped_keys_.emplace_back();
        return true;
    }

    bool close(bool /*object*/) {
        // Containers close innermost first, so above 0 the one closing is a skipped one and kept_
        // must stay as it is.
        if (skipping_ > 0) {
            --skipping_;
            skipped_keys_.pop_back();
        } else {
            kept_.pop_back();
        }
        return true;
    }

    json root_;
    std::vector<json*> kept_;  // open kept containers, outermost first
    json* member_ = nullptr;
    bool in_category_list_ = false;
    bool skip_value_ = false;
    std::size_t skipping_ = 0;  // depth inside a value that is not kept
    std::vector<std::unordered_set<std::string>> skipped_keys_;
    std::string refusal_;
};

// Text after the first JSON value fails too. An empty refusal means that the syntax stopped the
// parse, not one of the builder's own checks.
Result<json> parse_model_document(std::string_view text) {
    ModelDocument builder;
    if (!json::sax_parse(text.begin(), text.end(), &builder)) {
        return fail(builder.refusal().empty() ? "invalid JSON" : builder.refusal());
    }
    return std::move(builder.document());
}

}  // namespace

std::optional<std::filesystem::path> latest_result_path() {
    auto dir = data_dir();
    if (!dir) return std::nullopt;
    return *dir / latest_result_file_name;
}

Result<std::string> latest_result_json() {
    auto db = HistoryDb::open();
    if (!db) return fail(db.error());
    return latest_result_json(*db);
}

// One unreadable value fails the call, with a message such as "stored bytes_reclaimed is not an
// integer"; no partial JSON is returned.
Result<std::string> latest_result_json(HistoryDb& db) {
    try {
        const auto run = latest_run(db.connection());
        if (!run) return std::string("{}");
        return compact(*run);
    } catch (const SQLite::Exception& e) {
        return fail(e.what());
    } catch (const Row::TypeError& e) {
        return fail(std::string("stored ") + e.column + " is not " + e.wanted);
    } catch (const json::exception& e) {
        return fail(e.what());
    }
}

Result<std::vector<nlohmann::json>> run_objects(HistoryDb& db, const RunQuery& query) {
    try {
        // The placeholders are numbered, so the limit is ?2 even when ?1 is absent. A parameter is
        // bound under the same condition that put it into the text. An id without a run gives an
        // empty list, not a failure.
        SQLite::Statement q(db.connection(), std::string(run_columns) +
                                                 (query.id ? "WHERE id = ?1 " : "") +
                                                 "ORDER BY id DESC" + (query.limit > 0 ? " LIMIT ?2" : ""));
        if (query.id) q.bind(1, *query.id);
        // SQLite takes a negative LIMIT as no limit, so a larger size_t is capped at 2^63 - 1
        // before the cast.
        if (query.limit > 0) q.bind(2, static_cast<std::int64_t>(std::min<std::size_t>(query.limit, std::numeric_limits<std::int64_t>::max())));
        std::vector<json> runs;
        while (q.executeStep()) {
            runs.push_back(run_object(db.connection(), q));
            runs.back()["mode"] = Row(q).text(14, "mode");
        }
        return runs;
    } catch (const SQLite::Exception& e) {
        return fail(e.what());
    } catch (const Row::TypeError& e) {
        return fail(std::string("stored ") + e.column + " is not " + e.wanted);
    } catch (const json::exception& e) {
        return fail(e.what());
    }
}

Result<void> write_latest_result() {
    auto dir = data_dir();
    if (!dir) return fail(dir.error());
    // The folder has to exist before it can be opened; its descriptor then serves both for the
    // lock and for the write.
    if (auto made = create_folders(*dir); !made) return made;
    const UniqueFd folder(::open(dir->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return fail_os(errno);
    lock_for_writing(folder.get());  // released when `folder` is closed
    // Read after locking, since an earlier text could be older than what another engine has
    // written meanwhile. A failure here returns before the result file is touched.
    auto text = latest_result_json();
    if (!text) return fail(text.error());
    // Mode 0666 before the umask, as the result file always had.
    const std::string temporary_stem = std::filesystem::path(latest_result_file_name).replace_extension("tmp").native();
    return write_atomically(folder.get(), latest_result_file_name, *text, {.temporary_stem = temporary_stem, .mode = 0666});
}

// Works in two stages: parse_model_document refuses bad syntax, repeated keys and deep nesting,
// then to_result refuses missing fields and wrong types. A repeated key is therefore reported
// before a missing one.
Result<CleanupResult> parse_cleanup_result(std::string_view text) {
    try {
        auto doc = parse_model_document(text);
        if (!doc) return fail(doc.error());
        return to_result(*doc);
    } catch (const ParseError& e) {
        return fail(e.message);
    } catch (const json::exception& e) {
        return fail(e.what());
    }
}

Result<CleanupResult> load_cleanup_result(const std::filesystem::path& file) {
    auto text = read_bounded_file(file, latest_result_size_limit);
    if (!text) return fail(text.error());
    return parse_cleanup_result(*text);
}

Result<CleanupResult> read_latest_result() {
    auto dir = data_dir();
    if (!dir) return fail(std::move(dir).error());
    const auto file = *dir / latest_result_file_name;
    return in_step(load_cleanup_result(file), "read " + file.string());
}

}  // namespace kuzo::history
