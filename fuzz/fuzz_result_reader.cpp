// The strict latest-result reader on arbitrary bytes.
//
// Properties, for every input the reader accepts:
//  - it is valid JSON to a plain parser too;
//  - the writer's serialisation of its document (compact, keys sorted, the form of the file)
//    reads back to the same RunRecord, and serialising that again gives the same bytes.
// (fuzz_result_writer checks the other direction: what the writer produces is read back exactly.)
// Inputs it refuses must be refused with a message. A crash, sanitizer report or hang is a failure.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "fuzz_common.hpp"
#include "history/latest_result.hpp"

namespace {

using kuzo::fuzz::check;
using kuzo::history::RunRecord;
using nlohmann::json;

// Figures for the summary line at exit.
std::uint64_t inputs = 0, accepted = 0;

bool same(const RunRecord& a, const RunRecord& b) {
    if (a.categories.size() != b.categories.size()) return false;
    for (std::size_t i = 0; i < a.categories.size(); ++i) {
        if (a.categories[i].category != b.categories[i].category || a.categories[i].bytes != b.categories[i].bytes) {
            return false;
        }
    }
    return a.id == b.id && a.free_before == b.free_before && a.free_after == b.free_after &&
           a.discovered_bytes == b.discovered_bytes && a.reclaimed_bytes == b.reclaimed_bytes &&
           a.files_deleted == b.files_deleted && a.dirs_deleted == b.dirs_deleted && a.skipped == b.skipped &&
           a.errors == b.errors && a.duration_ms == b.duration_ms && a.status == b.status;
}

// How the writer serialises (latest_result.cpp): compact, sorted keys, non-ASCII as itself.
std::string writer_form(const json& doc) { return doc.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (inputs++ == 0) {
        std::atexit([] {
            std::fprintf(stderr, "summary: %llu inputs, %llu accepted and checked\n",
                         static_cast<unsigned long long>(inputs), static_cast<unsigned long long>(accepted));
        });
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto read = kuzo::history::parse_cleanup_result(text);
    if (!read) {
        check(!read.error().message().empty(), "a refusal has a message");
        return 0;
    }

    ++accepted;
    const json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
    check(!doc.is_discarded() && doc.is_object(), "accepted input is a JSON object to a plain parser", text);

    const std::string canonical = writer_form(doc);
    const auto again = kuzo::history::parse_cleanup_result(canonical);
    check(again.has_value(), "the writer's form of an accepted document is accepted", canonical);
    check(same(*read, *again), "the writer's form reads back to the same result", canonical);
    check(writer_form(json::parse(canonical)) == canonical, "the writer's form is a fixed point", canonical);
    return 0;
}
