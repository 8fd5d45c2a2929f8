/*
 * Adds up file lengths during a walk: `entry` passes each regular file's status to `file` and lets
 * `folder` choose between descending and handing over.
 */
#include "tree/sizer.hpp"

#include "common/saturating.hpp"
#include "tree/listing.hpp"

namespace kuzo::tree {
namespace {

using walk::Decision;
using walk::length_of;

}  // namespace

void Sizer::file(const struct stat& st) {
    const std::uint64_t bytes = length_of(st);
    tally_.file(bytes);
    all_names = sat_add(all_names, bytes);
    // An empty file adds nothing under any name: not worth remembering.
    if (st.st_nlink > 1 && bytes > 0) {
        // Kept out of `total`: a 10-byte file met under two names adds 20 to `all_names`, nothing
        // here.
        linked_.met(path_, identity_of(st), bytes);
    } else {
        total = sat_add(total, bytes);
    }
}

walk::Decision Sizer::folder(int dirfd, const char* name) {
    // A folder taken over must not be descended into as well, or its files would count twice.
    return hand_off_ != nullptr && hand_off_->take(dirfd, name) ? Decision::next : Decision::descend;
}

Decision Sizer::entry(int dirfd, const walk::Entry& e) {
    return walk::count_entry(
        dirfd, e, [&](const struct stat& st) { file(st); }, [&] { return folder(dirfd, e.name); });
}

}  // namespace kuzo::tree
