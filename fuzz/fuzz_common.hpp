#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace kuzo::fuzz {

// A broken property is a crash, so libFuzzer keeps the input that shows it.
[[noreturn]] inline void broken(std::string_view property, std::string_view detail = {}) {
    std::fprintf(stderr, "property broken: %.*s\n%.*s\n", static_cast<int>(property.size()), property.data(),
                 static_cast<int>(detail.size()), detail.data());
    std::abort();
}

inline void check(bool holds, std::string_view property, std::string_view detail = {}) {
    if (!holds) broken(property, detail);
}

// A fresh folder for the harness's files (tmpfs when there is one: the writer syncs),
// removed when the fuzzer exits normally.
inline std::string make_scratch(const char* name) {
    static std::string made;
    const char* base = std::getenv("KUZO_FUZZ_TMP");
    std::string templ = std::string(base ? base : "/dev/shm") + "/" + name + "-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) {
        templ = std::string("/tmp/") + name + "-XXXXXX";
        if (::mkdtemp(templ.data()) == nullptr) broken("scratch folder", templ);
    }
    made = templ;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(made, ec);
    });
    return templ;
}

}  // namespace kuzo::fuzz
