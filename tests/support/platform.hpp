#pragma once

// The few calls the tests need that Linux and macOS spell differently, and the ones only
// Linux has (callers skip what the platform cannot do).

#include <filesystem>
#include <string>

namespace kuzo::test {

// A pipe whose two ends close on exec. Returns 0, or -1 with errno set.
int pipe_cloexec(int fds[2]);

// Swaps two paths in one step (a folder for a link, say). Returns 0, or -1 with errno set;
// ENOSYS where the platform has no such call.
int exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b);

// `source` mounted again at `target` for as long as the object lives (Linux only; needs root).
class BindMount {
public:
    BindMount(const std::filesystem::path& source, const std::filesystem::path& target);
    ~BindMount();
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;

    bool mounted() const { return mounted_; }
    std::string why_not() const;

private:
    std::filesystem::path target_;
    bool mounted_ = false;
    int error_ = 0;
};

}  // namespace kuzo::test
