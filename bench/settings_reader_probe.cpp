// Times the settings reader; built by bench/settings-reader.sh against the current reader and
// against an earlier one, so the two can be compared on the same inputs.
//   probe parse FILE   settings::from_text on the file's text
//   probe load         config::load() on $HOME's settings.json
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "tray/config/config.hpp"

namespace {

template <typename T>
int report(const kuzo::Result<T>& r, std::chrono::steady_clock::time_point start) {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::string what = "read";
    if (!r) {
        what = "refused: " + r.error().message();
        for (const auto& cause : r.error().causes()) what += " <- " + cause;
    }
    std::printf("%s in %.1f ms\n", what.substr(0, 160).c_str(), ms);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    namespace config = kuzo::tray::config;
    if (argc == 3 && std::string_view(argv[1]) == "parse") {
        std::ifstream in(argv[2], std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto start = std::chrono::steady_clock::now();
        return report(config::settings::from_text(text), start);
    }
    if (argc == 2 && std::string_view(argv[1]) == "load") {
        const auto start = std::chrono::steady_clock::now();
        return report(config::load(), start);
    }
    std::fprintf(stderr, "usage: probe parse FILE | probe load\n");
    return 2;
}
