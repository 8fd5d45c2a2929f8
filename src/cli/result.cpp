#include "cli/result.hpp"

#include <string>

#include "history/history_db.hpp"
#include "history/latest_result.hpp"
#include "output/report_text.hpp"

namespace kuzo::cli {

// Only reads, as `history` does: a home without a history gets no data folder, file or reserve.
Result<void> print_result() {
    KUZO_TRY(db, history::HistoryDb::open_existing_read_only());
    Result<std::string> text = std::string("{}");
    if (*db) text = history::latest_result_json(**db);
    if (!text) return fail(text.error());
    output::out(*text + "\n");
    return {};
}

}  // namespace kuzo::cli
