#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace kuzo::preview {

// Points HOME at `home` for the life of the object, since the app finds its data folder there.
class HomeOverride {
public:
    explicit HomeOverride(const std::filesystem::path& home) {
        if (const char* old = std::getenv("HOME")) saved_ = old;
        ::setenv("HOME", home.c_str(), 1);
    }
    ~HomeOverride() {
        if (saved_) {
            ::setenv("HOME", saved_->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }
    HomeOverride(const HomeOverride&) = delete;
    HomeOverride& operator=(const HomeOverride&) = delete;

private:
    std::optional<std::string> saved_;
};

}  // namespace kuzo::preview
