// Times the latest-result reader; built by bench/result-reader.sh against the current reader
// and against an earlier one, so the two can be compared on the same inputs.
//   probe parse FILE   parse_cleanup_result on the file's text
//   probe read         read_latest_result() on $HOME's data folder
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "history/latest_result.hpp"

int main(int argc, char** argv) {
    using clock = std::chrono::steady_clock;
    if (argc == 3 && std::string_view(argv[1]) == "parse") {
        std::ifstream in(argv[2], std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto start = clock::now();
        const auto r = kuzo::history::parse_cleanup_result(text);
        const double ms = std::chrono::duration<double, std::milli>(clock::now() - start).count();
        std::printf("%s %.1f ms\n",
                    r ? ("parsed " + std::to_string(r->categories.size()) + " categories").c_str()
                      : ("refused: " + r.error().message()).c_str(),
                    ms);
        return r ? 0 : 1;
    }
    if (argc == 2 && std::string_view(argv[1]) == "read") {
        const auto start = clock::now();
        const auto r = kuzo::history::read_latest_result();
        const double ms = std::chrono::duration<double, std::milli>(clock::now() - start).count();
        std::printf("%s %.1f ms\n", r ? "result" : "nothing", ms);
        return 0;
    }
    std::fprintf(stderr, "usage: probe parse FILE | probe read\n");
    return 2;
}
