#include "tree/sizer.hpp"

#include <sys/stat.h>

#include "common/saturating.hpp"
#include "tree/listing.hpp"

namespace kuzo::engine {
namespace {

using walk::length_of;
using walk::Step;

}  // namespace

walk::Step Sizer::folder(int dirfd, const char* name) {
    return hand_off_ != nullptr && hand_off_->take(dirfd, name) ? Step::next : Step::descend;
}

Step Sizer::entry(int dirfd, const walk::Entry& e) {
    return walk::count_entry(
        dirfd, e,
        [&](const struct stat& st) {
            total = sat_add(total, length_of(st));
            tally_.file(length_of(st));
        },
        [&] { return folder(dirfd, e.name); });
}

}  // namespace kuzo::engine
