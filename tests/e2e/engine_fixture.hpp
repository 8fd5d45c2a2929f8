#pragma once

#include <sys/types.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "support/run_program.hpp"
#include "support/stub_tools.hpp"
#include "support/temp_home.hpp"

namespace kuzo::test {

// A temporary home plus a PATH of stand-in tools; the engine runs against both.
class EngineTest : public TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        // The tools live in this folder, so it is made before them and removed after them in
        // TearDown.
        tools_dir_.emplace();
        tools_.emplace(tools_dir_->path());
    }
    void TearDown() override {
        tools_.reset();
        tools_dir_.reset();
        TempHome::TearDown();
    }

    StubTools& tools() { return *tools_; }

    ProgramRun engine(const std::vector<std::string>& args, std::optional<std::string> input = std::nullopt) {
        ProgramOptions o;
        o.env["HOME"] = home().string();
        o.env["PATH"] = tools_->path_env();
        o.stdin_text = std::move(input);
        // KUZO_THREADS is set only after a call to use_threads with a number, and then holds for
        // later runs of the same test too.
        if (threads_) o.env["KUZO_THREADS"] = std::to_string(*threads_);
        return run_engine(args, o);
    }

    // `clean` that, once it asks, lets `meanwhile` change the home and then answers YES: what the
    // user's world does between the plan and the removal.
    ProgramRun engine_at_prompt(const std::vector<std::string>& args, const std::function<void()>& meanwhile) {
        ProgramOptions o;
        o.env["HOME"] = home().string();
        o.env["PATH"] = tools_->path_env();
        if (threads_) o.env["KUZO_THREADS"] = std::to_string(*threads_);
        o.prompt = "Type YES to continue: ";
        o.answer = [&] {
            meanwhile();
            return std::string("YES\n");
        };
        return run_engine(args, o);
    }

    // The engine started and left running, its streams on the null device; the test reaps it.
    pid_t spawn_engine(const std::vector<std::string>& args) {
        ProgramOptions o;
        o.env["HOME"] = home().string();
        o.env["PATH"] = tools_->path_env();
        if (threads_) o.env["KUZO_THREADS"] = std::to_string(*threads_);
        return start_program(engine_path(), args, o);
    }

    // Threads the engine may use; unset, it picks its own number.
    void use_threads(std::optional<int> n) { threads_ = n; }

    fs::path data_dir() const { return home() / "Library/Application Support/Kuzo-Cleaner"; }

    // A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b", and an empty text
    // gives no lines.
    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        std::size_t start = 0;
        while (start < text.size()) {
            const auto nl = text.find('\n', start);
            if (nl == std::string::npos) {
                out.push_back(text.substr(start));
                break;
            }
            out.push_back(text.substr(start, nl - start));
            start = nl + 1;
        }
        return out;
    }

    static std::string separator() {
        std::string s;
        for (int i = 0; i < 44; ++i) s += "\u2500";
        return s;
    }

    // Whether the -v listing has `path` of `size` under the heading `category`.
    static bool lists_item(const std::string& out, const std::string& category, const std::string& size,
                           const fs::path& path) {
        static const std::regex item(R"( *(\S+ \S+) +\d+ days?  (.*))");
        std::string heading;
        for (const auto& line : lines(out)) {
            std::smatch m;
            if (!std::regex_match(line, m, item)) {
                heading = line;
            } else if (heading == category && m[1] == size && m[2] == path.string()) {
                return true;
            }
        }
        return false;
    }

    // A figure line whose value changes from run to run (disk sizes).
    static bool is_size_figure(const std::string& line, const std::string& label) {
        static const std::regex value(R"( *\d+(\.\d\d)? (B|KiB|MiB|GiB|TiB|PiB|EiB))");
        // The value is right-aligned in 16 characters after the label: "3.20 KiB" takes 8, so 8
        // spaces come before it.
        return line.size() == label.size() + 16 && line.starts_with(label) &&
               std::regex_match(line.substr(label.size()), value);
    }

private:
    std::optional<int> threads_;
    std::optional<TempDir> tools_dir_;
    std::optional<StubTools> tools_;
};

}  // namespace kuzo::test
