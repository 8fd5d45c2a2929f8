/*
 * Writes a shell script that prints a fixed error text to stderr and exits with 1, for a caller to
 * run as the engine.
 */
#include "tools/ui-preview/failed_run.hpp"

#include <fstream>

namespace kuzo::preview {

Result<std::filesystem::path> write_failing_engine(const std::filesystem::path& folder) {
    const auto engine = folder / "failing-engine";
    std::ofstream out(engine, std::ios::binary | std::ios::trunc);
    out << "#!/bin/sh\n"
           "printf 'Error: Read %s/Library/Application Support/Kuzo-Cleaner/keep-list.txt\\n\\nCaused by:\\n"
           "    line 3: not an absolute path (start it with / or ~/)\\n' \"$HOME\" >&2\n"
           "exit 1\n";
    // Closing flushes the text, so the test below also catches a late write error.
    out.close();
    if (!out) return fail("cannot write " + engine.string());
    std::error_code ec;
    std::filesystem::permissions(engine, std::filesystem::perms::owner_all, ec);
    if (ec) return fail("cannot make " + engine.string() + " executable: " + ec.message());
    return engine;
}

}  // namespace kuzo::preview
