/*
 * Pads figures into columns, escapes paths and errors for a terminal, and writes to the two
 * standard streams. Each write holds the lock from progress::quiet, so the progress line cannot
 * cut into it. Write failures on standard output are not returned at once but remembered in
 * stdout_errno, so flush_stdout has to be called after the last write to learn of them.
 */
#include "output/report_text.hpp"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/utf8.hpp"
#include "output/progress.hpp"
#include "output/size_text.hpp"

namespace kuzo::output {

std::string pad_left(std::string_view text, std::size_t width) {
    const std::size_t n = utf8_width(text);
    // The comparison comes first because an unsigned difference would wrap to a huge padding.
    std::string s(n < width ? width - n : 0, ' ');
    s.append(text);
    return s;
}

std::string pad_right(std::string_view text, std::size_t width) {
    const std::size_t n = utf8_width(text);
    std::string s(text);
    s.append(n < width ? width - n : 0, ' ');
    return s;
}

std::string separator_line() {
    std::string s;
    for (int i = 0; i < 44; ++i) s += "\u2500";
    s += '\n';
    return s;
}

std::string figure_line(std::string_view label, std::string_view value) {
    std::string s(label);
    s += pad_left(value, 16);
    s += '\n';
    return s;
}

std::string size_line(std::string_view label, std::uint64_t bytes) { return figure_line(label, size_text(bytes)); }

std::string display_path(const std::filesystem::path& path) { return terminal_text(path.native()); }

std::string display_report(const Error& error) {
    const std::vector<std::string> causes = error.causes();
    if (causes.empty()) return Error(terminal_text(error.message())).report();
    // Rebuilt from the innermost cause outwards: for message A with causes B and C it starts with
    // C, then adds B, then A.
    Error shown(terminal_text(causes.back()));
    for (auto cause = causes.rbegin() + 1; cause != causes.rend(); ++cause)
        shown = std::move(shown).context(terminal_text(*cause));
    return std::move(shown).context(terminal_text(error.message())).report();
}

namespace {

// The first failure to write standard output, kept for the exit status.
int stdout_errno = 0;

void note_stdout_failure(int errnum) {
    // Only the first failure is kept. EIO stands in when errno was not set, since 0 means that
    // nothing failed.
    if (stdout_errno == 0) stdout_errno = errnum != 0 ? errnum : EIO;
}

}  // namespace

void out(std::string_view text) {
    // The lock needs a name to last until the function returns; a discarded one would be released
    // at once.
    const auto quiet = progress::quiet();
    // Successful calls do not clear errno, so an old value could pass for this write's error.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) note_stdout_failure(errno);
}

void err(std::string_view text) {
    const auto quiet = progress::quiet();
    // Keep the two streams in order when both go to one terminal or file.
    errno = 0;
    if (std::fflush(stdout) != 0) note_stdout_failure(errno);
    std::fwrite(text.data(), 1, text.size(), stderr);
}

Result<void> flush_stdout() {
    errno = 0;
    if (std::fflush(stdout) != 0) note_stdout_failure(errno);
    // A failure met elsewhere (a flush before starting a tool) leaves only the stream's error flag.
    if (std::ferror(stdout)) note_stdout_failure(0);
    if (stdout_errno != 0) return fail(Error::os(stdout_errno, "write").context("write standard output"));
    return {};
}

}  // namespace kuzo::output
