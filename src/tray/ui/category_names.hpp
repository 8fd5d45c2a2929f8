#pragma once

// What the windows call each category of a run. The history and the latest-result file
// keep the engine's names ("Application caches", the names `--skip` takes); the windows
// show these Russian ones. Every name the engine records has an entry.

#include <array>
#include <string_view>

namespace kuzo::tray::ui {

struct CategoryName {
    std::string_view stored;  // as the engine records it
    std::string_view shown;
};

inline constexpr auto category_names = std::to_array<CategoryName>({
    {"Trash", "Корзина"},
    {"Application caches", "Кэши приложений"},
    {"Logs", "Логи"},
    {"Crash reports", "Отчёты о сбоях"},
    {"AppSupport caches", "Кэши Application Support"},
    {"CoreML cache", "Кэш CoreML"},
    {"Xcode DerivedData", "Xcode DerivedData"},
    {"Xcode SourcePackages", "Xcode SourcePackages"},
    {"Cargo cache", "Кэш Cargo"},
    {"Cargo sources", "Исходники Cargo"},
    {"Cargo git cache", "Git-кэш Cargo"},
    {"npm cache", "Кэш npm"},
    {"npx cache", "Кэш npx"},
    {"pip cache", "Кэш pip"},
    {"uv cache", "Кэш uv"},
    {"Yarn cache", "Кэш Yarn"},
    {"pnpm cache", "Кэш pnpm"},
    {"CocoaPods cache", "Кэш CocoaPods"},
    {"Gradle cache", "Кэш Gradle"},
    {"iPhone / iPad", "Копии iPhone / iPad"},
    {"Homebrew", "Homebrew"},
    {"Homebrew autoremove", "Зависимости Homebrew"},
    {"Homebrew cleanup", "Очистка Homebrew"},
    {"Docker", "Docker"},
    {"Docker build cache", "Кэш сборки Docker"},
    {"Docker images", "Образы Docker"},
    {"Docker containers", "Контейнеры Docker"},
    {"Docker networks", "Сети Docker"},
    {"Xcode simulators", "Недоступные симуляторы Xcode"},
});

// The Russian name of a stored category; a name the table lacks (a history written by
// another version) is shown as it is stored.
constexpr std::string_view shown_category(std::string_view stored) {
    for (const CategoryName& name : category_names) {
        if (name.stored == stored) return name.shown;
    }
    return stored;
}

}  // namespace kuzo::tray::ui
