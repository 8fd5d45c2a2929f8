#include "history/latest_result.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unordered_set>

#include "history/history_db.hpp"
#include "history/paths.hpp"
#include "history/sql_sum.hpp"

namespace kuzo::history {
namespace {

using nlohmann::json;

// Reads typed column values and refuses anything of another storage class.
class Row {
public:
    explicit Row(const SQLite::Statement& q) : q_(q) {}

    std::int64_t integer(int index, const char* name) const {
        const SQLite::Column c = q_.getColumn(index);
        if (!c.isInteger()) throw TypeError(name, "an integer");
        return c.getInt64();
    }
    std::optional<std::int64_t> nullable_integer(int index, const char* name) const {
        if (q_.getColumn(index).isNull()) return std::nullopt;
        return integer(index, name);
    }
    std::string text(int index, const char* name) const {
        const SQLite::Column c = q_.getColumn(index);
        if (!c.isText()) throw TypeError(name, "text");
        return c.getString();
    }

    struct TypeError {
        const char* column;
        const char* wanted;
    };

private:
    const SQLite::Statement& q_;
};

std::uint64_t non_negative(std::int64_t v) { return v < 0 ? 0 : static_cast<std::uint64_t>(v); }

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

std::optional<json> latest_run(SQLite::Database& db) {
    SQLite::Statement q(db,
                        "SELECT id, started_at, finished_at, disk_total, free_before, free_after, discovered_bytes, "
                        "reclaimed_bytes, files_deleted, dirs_deleted, skipped, errors, duration_ms, status "
                        "FROM cleanup_runs ORDER BY id DESC LIMIT 1");
    if (!q.executeStep()) return std::nullopt;
    const Row row(q);
    const std::int64_t id = row.integer(0, "id");
    const std::uint64_t free_before = non_negative(row.integer(4, "free_before"));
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

std::string compact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

Result<void> write_all(const std::filesystem::path& file, std::string_view text) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail_os(errno);
    int errnum = 0;
    while (!text.empty() && errnum == 0) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno != EINTR) errnum = errno;
            continue;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    // Flushed before the rename so that the new name never points at missing contents.
    if (errnum == 0 && ::fsync(fd) != 0) errnum = errno;
    if (::close(fd) != 0 && errnum == 0) errnum = errno;
    if (errnum != 0) return fail_os(errnum);
    return {};
}

// --- strict reader ---

struct ParseError {
    std::string message;
};

const json& required(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) throw ParseError{std::string("missing field \"") + key + "\""};
    return *it;
}

std::uint64_t unsigned_field(const json& object, const char* key) {
    const json& v = required(object, key);
    if (!v.is_number_unsigned()) {
        throw ParseError{std::string("field \"") + key + "\" is not a non-negative integer"};
    }
    return v.get<std::uint64_t>();
}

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
    if (const auto it = o.find("categories"); it != o.end()) {
        if (!it->is_array()) throw ParseError{"field \"categories\" is not an array"};
        for (const json& element : *it) {
            const json& c = object_value(element, "a category");
            r.categories.push_back({string_field(c, "category"), unsigned_field(c, "bytes")});
        }
    }
    return r;
}

// Parses JSON, refusing a key given twice in any one object.
Result<json> parse_unique_keys(std::string_view text) {
    std::vector<std::unordered_set<std::string>> open_objects;
    bool duplicate = false;
    json::parser_callback_t check = [&](int /*depth*/, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
                open_objects.emplace_back();
                break;
            case json::parse_event_t::key:
                if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second) {
                    duplicate = true;
                }
                break;
            case json::parse_event_t::object_end:
                if (!open_objects.empty()) open_objects.pop_back();
                break;
            default:
                break;
        }
        return true;
    };
    json doc = json::parse(text.begin(), text.end(), check, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return fail("invalid JSON");
    if (duplicate) return fail("duplicate key");
    return doc;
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
    try {
        const auto run = latest_run(db->connection());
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

Result<void> write_latest_result() {
    auto dir = data_dir();
    if (!dir) return fail(dir.error());
    if (auto made = create_folders(*dir); !made) return made;
    const std::filesystem::path file = *dir / latest_result_file_name;
    const std::filesystem::path temporary = std::filesystem::path(file).replace_extension("tmp");

    auto text = latest_result_json();
    if (!text) return fail(text.error());
    if (auto written = write_all(temporary, *text); !written) return written;
    if (::rename(temporary.c_str(), file.c_str()) != 0) return fail_os(errno);
    return {};
}

Result<CleanupResult> parse_cleanup_result(std::string_view text) {
    try {
        auto doc = parse_unique_keys(text);
        if (!doc) return fail(doc.error());
        return to_result(*doc);
    } catch (const ParseError& e) {
        return fail(e.message);
    } catch (const json::exception& e) {
        return fail(e.what());
    }
}

std::optional<CleanupResult> read_latest_result() {
    const auto file = latest_result_path();
    if (!file) return std::nullopt;
    std::ifstream in(*file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream contents;
    contents << in.rdbuf();
    if (in.bad()) return std::nullopt;
    auto parsed = parse_cleanup_result(contents.str());
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

}  // namespace kuzo::history
