/*
 * Cleans up after Homebrew, Docker and the Xcode simulators by running their own command-line
 * tools, one at a time. run_external_cleaners goes section by section and sends each command
 * through its `managed` helper, which asks `skip` and `stop` again before handing it to
 * run_managed. That call waits for the tool to end, and a failure is only printed, so the later
 * commands still run.
 */
#include "clean/external_cleaners.hpp"

#include <string>

#include "common/saturating.hpp"
#include "common/utf8.hpp"
#include "plan/catalogue.hpp"
#include "clean/process.hpp"
#include "output/report_text.hpp"
#include "safety/safety.hpp"

namespace kuzo::clean {

void run_managed(std::string_view program, std::initializer_list<std::string_view> args) {
    std::string echo = "$ " + std::string(program) + " ";
    bool first = true;
    for (auto a : args) {
        if (!first) echo += ' ';
        echo += a;
        first = false;
    }
    output::out(echo + "\n");
    auto status = run_and_wait(program, args, Output::inherit);
    if (!status) {
        output::err(std::string(program) + ": " + status.error().message() + "\n");
    } else if (!status->success()) {
        output::err(std::string(program) + " exited with " + status->describe() + "\n");
    }
}

void run_external_cleaners(const plan::Selection& skip, const std::atomic<bool>* stop) {
    // Read afresh before each command, so a flag set while brew runs lets that command finish but
    // starts no other; with a null `stop` nothing is cut short.
    const auto stopping = [&] { return stop != nullptr && stop->load(); };
    // A skipped step runs nothing and prints nothing; a section with nothing left has no heading.
    const auto managed = [&](plan::Step step, std::string_view program, std::initializer_list<std::string_view> args) {
        if (!skip.skips(step) && !stopping()) run_managed(program, args);
    };

    if (stopping()) return;
    if (!skip.skips_all(plan::homebrew_steps)) {
        output::out("\n===== HOMEBREW =====\n");
        managed(plan::Step::brew_autoremove, "brew", {"autoremove"});
        managed(plan::Step::brew_cleanup, "brew", {"cleanup", "--prune=all"});
    }

    if (!skip.skips_all(plan::docker_steps) && !stopping()) {
        output::out("\n===== DOCKER =====\n");
        // Asked once for the whole section: without the daemon the four prunes would fail one
        // after another.
        if (docker_daemon_answers()) {
            managed(plan::Step::docker_build_cache, "docker", {"builder", "prune", "-af"});
            managed(plan::Step::docker_images, "docker", {"image", "prune", "-f"});
            managed(plan::Step::docker_containers, "docker", {"container", "prune", "-f"});
            managed(plan::Step::docker_networks, "docker", {"network", "prune", "-f"});
            // True whichever steps ran, since none of the commands above prunes volumes.
            output::out("Docker volumes preserved.\n");
        } else {
            output::out("Docker daemon unavailable — skipped.\n");
        }
    }

    if (!skip.skips(plan::Step::xcode_simulators) && !stopping()) {
        output::out("\n===== XCODE =====\n");
        if (simulators_available()) {
            // Both commands belong to one step, so skipping it drops both.
            managed(plan::Step::xcode_simulators, "xcrun", {"simctl", "shutdown", "all"});
            managed(plan::Step::xcode_simulators, "xcrun", {"simctl", "delete", "unavailable"});
        }
    }
}

}  // namespace kuzo::clean
