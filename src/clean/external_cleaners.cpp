#include "clean/external_cleaners.hpp"

#include <string>

#include "common/saturating.hpp"
#include "common/utf8.hpp"
#include "plan/catalogue.hpp"
#include "clean/process.hpp"
#include "output/report_text.hpp"
#include "safety/safety.hpp"

namespace kuzo::engine {

void run_managed(std::string_view program, std::initializer_list<std::string_view> args) {
    std::string echo = "$ " + std::string(program) + " ";
    bool first = true;
    for (auto a : args) {
        if (!first) echo += ' ';
        echo += a;
        first = false;
    }
    out(echo + "\n");
    auto status = run_and_wait(program, args, Output::inherit);
    if (!status) {
        err(std::string(program) + ": " + status.error().message() + "\n");
    } else if (!status->success()) {
        err(std::string(program) + " exited with " + status->describe() + "\n");
    }
}

void run_external_cleaners(const Selection& skip, const std::atomic<bool>* stop) {
    const auto stopping = [&] { return stop != nullptr && stop->load(); };
    // A skipped step runs nothing and prints nothing; a section with nothing left has no heading.
    const auto managed = [&](Step step, std::string_view program, std::initializer_list<std::string_view> args) {
        if (!skip.skips(step) && !stopping()) run_managed(program, args);
    };

    if (stopping()) return;
    if (!skip.skips_all(homebrew_steps)) {
        out("\n===== HOMEBREW =====\n");
        managed(Step::brew_autoremove, "brew", {"autoremove"});
        managed(Step::brew_cleanup, "brew", {"cleanup", "--prune=all"});
    }

    if (!skip.skips_all(docker_steps) && !stopping()) {
        out("\n===== DOCKER =====\n");
        if (docker_daemon_answers()) {
            managed(Step::docker_build_cache, "docker", {"builder", "prune", "-af"});
            managed(Step::docker_images, "docker", {"image", "prune", "-f"});
            managed(Step::docker_containers, "docker", {"container", "prune", "-f"});
            managed(Step::docker_networks, "docker", {"network", "prune", "-f"});
            out("Docker volumes preserved.\n");
        } else {
            out("Docker daemon unavailable — skipped.\n");
        }
    }

    if (!skip.skips(Step::xcode_simulators) && !stopping()) {
        out("\n===== XCODE =====\n");
        if (simulators_available()) {
            managed(Step::xcode_simulators, "xcrun", {"simctl", "shutdown", "all"});
            managed(Step::xcode_simulators, "xcrun", {"simctl", "delete", "unavailable"});
        }
    }
}

}  // namespace kuzo::engine
