/*
 * Builds and removes the file trees that tests run against. A TempDir makes a uniquely named
 * folder and deletes it with its contents when destroyed; TempHome holds one per test and points
 * HOME at it between SetUp and TearDown. The free functions fill such a folder with files, links
 * and back-dated times, and the writers throw on failure so that a test does not go on with a
 * broken tree.
 */
#include "support/temp_home.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace kuzo::test {

TempDir::TempDir() : TempDir(fs::temp_directory_path()) {}

TempDir::TempDir(const fs::path& parent) {
    std::string templ = (parent / "kuzo-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so it needs a writable buffer that ends in a zero
    // byte.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests make folders unreadable on purpose; give the owner access back first.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Links are left out because chmod follows them and would change a target outside this
        // folder. The chmod comes before the iterator steps into the entry, so a locked folder can
        // be opened next.
        if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(path_.c_str(), 0700);
    fs::remove_all(path_, ec);
}

void TempHome::SetUp() {
    dir_.emplace();
    // Copied, since setenv may invalidate the pointer. With HOME unset this stays empty, and
    // TearDown unsets it again.
    if (const char* old = std::getenv("HOME")) saved_home_ = old;
    ::setenv("HOME", dir_->path().c_str(), 1);
}

void TempHome::TearDown() {
    if (saved_home_) {
        ::setenv("HOME", saved_home_->c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
    dir_.reset();
}

void make_dirs(const fs::path& path) { fs::create_directories(path); }

void write_file(const fs::path& path, std::uint64_t size) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string block(64 * 1024, 'k');
    // 150000 bytes go out as 65536, 65536 and 18928; a size of 0 leaves an empty file.
    while (size > 0) {
        const auto n = size < block.size() ? size : block.size();
        out.write(block.data(), static_cast<std::streamsize>(n));
        size -= n;
    }
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_text(const fs::path& path, const std::string& text) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened gives an empty string, just as an empty file does; nothing is
// thrown.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void set_age(const fs::path& path, std::int64_t seconds) {
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::runtime_error("cannot set time of " + path.string());
    }
}

void make_symlink(const fs::path& target, const fs::path& link) {
    if (link.has_parent_path()) fs::create_directories(link.parent_path());
    fs::create_symlink(target, link);
}

std::string numbered(std::string_view stem, long long n) {
    std::string name(stem);
    name += std::to_string(n);
    return name;
}

}  // namespace kuzo::test
