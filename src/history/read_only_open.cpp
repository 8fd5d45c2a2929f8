#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <string>

#include "history/history_db.hpp"
#include "common/data_folder.hpp"

namespace kuzo::history {
namespace {

// A URI for the file: '?', '#' and '%' in a path would otherwise be read as URI syntax.
std::string file_uri(const std::string& path, const char* parameters) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri + "?" + parameters;
}

// A read-only reader may still meet a lock held for a moment (the log being recovered or
// checkpointed); never the writer's, which write-ahead logging keeps from readers.
constexpr int reader_busy_ms = 500;

// Opens the file and reads the schema, which makes SQLite actually open it.
std::unique_ptr<SQLite::Database> connect(const std::string& uri, bool& has_runs) {
    auto db = std::make_unique<SQLite::Database>(uri, SQLite::OPEN_READONLY | SQLite::OPEN_URI | SQLite::OPEN_NOMUTEX,
                                                 reader_busy_ms);
    SQLite::Statement q(*db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'cleanup_runs'");
    has_runs = q.executeStep();
    return db;
}

}  // namespace

Result<std::optional<HistoryDb>> HistoryDb::open_existing_read_only(const Clock& clock) {
    KUZO_TRY(folder, data_dir());
    const std::filesystem::path file = *folder / history_file_name;
    auto exists = regular_file_at(file);
    if (!exists) return fail(std::move(exists).error().context("open " + file.string()));
    if (!*exists) return std::optional<HistoryDb>();
    bool has_runs = false;
    std::unique_ptr<SQLite::Database> db;
    try {
        db = connect(file_uri(file.string(), "mode=ro"), has_runs);
    } catch (const SQLite::Exception& e) {
        // A history in write-ahead-log mode whose log files are gone (its last writer closed it)
        // needs them created to be read, which a read-only folder refuses. Nobody can write it
        // there either, so it is read as it stands.
        const int code = e.getErrorCode() & 0xff;
        if (code != SQLITE_CANTOPEN && code != SQLITE_READONLY)
            return fail(Error::database(e.what(), e.getExtendedErrorCode()).context("open " + file.string()));
        try {
            db = connect(file_uri(file.string(), "mode=ro&immutable=1"), has_runs);
        } catch (const SQLite::Exception& again) {
            return fail(Error::database(again.what(), again.getExtendedErrorCode()).context("open " + file.string()));
        }
    }
    if (!has_runs) return std::optional<HistoryDb>();
    return std::optional<HistoryDb>(HistoryDb(std::move(db), {}, clock));
}

}  // namespace kuzo::history
