#include "clean/clean_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/data_folder.hpp"

namespace kuzo::clean {
namespace {

std::string busy_message(pid_t holder) {
    std::string message = "another cleanup is running";
    if (holder > 0) message += " (pid " + std::to_string(holder) + ")";
    return message;
}

struct flock whole_file(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

}  // namespace

Result<CleanLock> CleanLock::take() {
    KUZO_TRY(folder, data_dir());
    if (auto made = create_folders(*folder); !made) return fail(made.error().context("create " + folder->string()));
    const std::filesystem::path file = *folder / clean_lock_file_name;
    const std::string step = "lock " + file.string();

    // Non-blocking, so that a FIFO planted at the name cannot hold the open.
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!fd) return fail(Error::os(errno, "open").context(step));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(Error::os(errno, "fstat").context(step));
    if (!S_ISREG(st.st_mode)) return fail(Error("not a regular file").context(step));

    // A record lock, unlike flock, tells who holds it. Nothing else in the process opens this file,
    // so no other close can drop the lock early.
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct flock want = whole_file(F_WRLCK);
        if (::fcntl(fd.get(), F_SETLK, &want) == 0) return CleanLock(std::move(fd));
        if (errno != EACCES && errno != EAGAIN) return fail(Error::os(errno, "fcntl").context(step));
        struct flock held = whole_file(F_WRLCK);
        if (::fcntl(fd.get(), F_GETLK, &held) != 0) return fail(Error::os(errno, "fcntl").context(step));
        // Released between the two calls: try again.
        if (held.l_type != F_UNLCK) return fail(busy_message(held.l_pid), ErrorKind::busy);
    }
    return fail(busy_message(0), ErrorKind::busy);
}

}  // namespace kuzo::clean
