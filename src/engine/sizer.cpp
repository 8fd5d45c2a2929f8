/*
 * Adds up regular file lengths as a walk reports its entries, feeding the same lengths to the
 * progress tally. Sub-folders are descended into unless the hand-off takes them.
 */
#include "engine/sizer.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "common/saturating.hpp"

namespace kuzo::engine {
namespace {

using walk::Kind;
using walk::Step;

std::uint64_t length_of(const struct stat& st) { return st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0; }

}  // namespace

walk::Step Sizer::folder(int dirfd, const char* name) {
    // Bytes of a folder that was taken are not in this `total`; whoever took it must account for
    // them.
    return hand_off_ != nullptr && hand_off_->take(dirfd, name) ? Step::next : Step::descend;
}

Step Sizer::entry(int dirfd, const walk::Entry& e) {
    switch (e.kind) {
        case Kind::directory: return folder(dirfd, e.name);
        case Kind::symlink:
        case Kind::other: return Step::next;
        case Kind::regular:
            // A size supplied by the walk saves the `fstatat` below, which serves unknown kinds
            // and files without a size.
            if (e.size) {
                total = sat_add(total, *e.size);
                tally_.file(*e.size);
                return Step::next;
            }
            break;
        case Kind::unknown: break;
    }
    struct stat st {};
    if (::fstatat(dirfd, e.name, &st, AT_SYMLINK_NOFOLLOW) != 0) return Step::next;
    if (S_ISREG(st.st_mode)) {
        total = sat_add(total, length_of(st));
        tally_.file(length_of(st));
    }
    return S_ISDIR(st.st_mode) ? folder(dirfd, e.name) : Step::next;
}

}  // namespace kuzo::engine
