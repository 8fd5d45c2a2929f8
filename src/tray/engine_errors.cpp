#include "tray/engine_errors.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/utf8.hpp"
#include "common/atomic_write.hpp"
#include "common/data_folder.hpp"

namespace kuzo::tray {

namespace {

// The newest lines of the file within `keep` bytes: from the first line start in its last
// `keep` bytes, or all of a shorter file.
std::string newest_lines(int fd, std::size_t keep) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < 0) return {};
    const auto size = static_cast<std::size_t>(st.st_size);
    const std::size_t from = size > keep ? size - keep : 0;
    std::string text(size - from, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(from + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    if (from > 0) {
        const auto line_start = text.find('\n');
        text.erase(0, line_start == std::string::npos ? text.size() : line_start + 1);
    }
    return text;
}

// Empties the file and writes `text` back; the descriptor appends, so it lands at the start.
// A log that cannot be cut or written only keeps less: the run goes on regardless.
void rewrite(int fd, const std::string& text) {
    if (::ftruncate(fd, 0) == 0) (void)write_all(fd, text);
}

std::size_t file_size(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

// The code points of valid UTF-8 text from `first`, `count` of them.
std::string_view code_points(std::string_view text, std::size_t first, std::size_t count) {
    std::size_t begin = text.size();
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (seen == first) begin = i;
        if (seen == first + count) return text.substr(begin, i - begin);
        ++seen;
    }
    return text.substr(begin);
}

}  // namespace

Result<EngineErrors> EngineErrors::open() {
    KUZO_TRY(folder, data_dir());
    if (auto made = create_folders(*folder); !made) return fail(std::move(made.error()));
    const auto file = *folder / engine_errors_file_name;
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return fail(Error::os(errno, "open").context("open " + file.string()));
    return EngineErrors(std::move(fd));
}

void EngineErrors::bound() {
    if (!fd_ || file_size(fd_.get()) <= engine_errors_running_limit) return;
    // What the engine writes between the read and the cut is lost; it is no more than a line
    // or two of a run that has already said a megabyte.
    rewrite(fd_.get(), newest_lines(fd_.get(), engine_errors_kept));
}

std::string EngineErrors::finish() {
    if (!fd_) return {};
    std::string text = newest_lines(fd_.get(), engine_errors_kept);
    if (file_size(fd_.get()) > text.size()) rewrite(fd_.get(), text);
    return text;
}

std::string engine_error_message(std::string_view said) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start <= said.size();) {
        const auto end = said.find('\n', start);
        lines.push_back(said.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    constexpr std::string_view marker = "Error: ";
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (!lines[i].starts_with(marker)) continue;
        std::string message(lines[i].substr(marker.size()));
        // A blank line, "Caused by:", then one indented line per cause, numbered from 0 in five
        // columns when there are several.
        std::size_t k = i + 1;
        if (k + 1 < lines.size() && lines[k].empty() && lines[k + 1] == "Caused by:") {
            k += 2;
            const bool numbered = k < lines.size() && lines[k].starts_with("    0: ");
            for (; k < lines.size() && lines[k].starts_with(' '); ++k) {
                std::string_view cause = lines[k];
                if (numbered) {
                    const auto colon = cause.find(": ");
                    if (colon == std::string_view::npos) break;
                    cause.remove_prefix(colon + 2);
                } else {
                    if (!cause.starts_with("    ")) break;
                    cause.remove_prefix(4);
                }
                message += ": ";
                message += cause;
                if (!numbered) break;  // the one cause
            }
        }
        return message;
    }
    return {};
}

std::string error_line(const Error& error) { return engine_error_message("Error: " + error.report()); }

std::string menu_line_text(std::string_view text, std::size_t width) {
    std::string shown = terminal_text(text);
    const std::size_t length = utf8_width(shown);
    if (length <= width || width < 2) return shown;
    const std::size_t head = (width - 1) / 3;
    const std::size_t tail = width - 1 - head;
    std::string cut(code_points(shown, 0, head));
    cut += "…";
    cut += code_points(shown, length - tail, tail);
    return cut;
}

}  // namespace kuzo::tray
