/*
 * Formats sizes, durations, counts and times for display, without keeping any state. The size
 * functions differ only in the unit and decimal tables they hand to size_in_units, and share one
 * signature so that the free-space texts can take either language as a parameter.
 */
#include "tray/ui/texts.hpp"

#include <ctime>

#include "common/unit_text.hpp"

namespace kuzo::tray::ui {

namespace {

constexpr std::string_view latin_units[] = {"B", "KB", "MB", "GB", "TB"};
constexpr std::string_view russian_units[] = {"Б", "КБ", "МБ", "ГБ", "ТБ"};
// Parallel to the unit tables: entry i gives the decimals for unit i, so the arrays must keep the
// same length and order.
constexpr int unit_decimals[] = {0, 1, 1, 2, 2};
constexpr int short_decimals[] = {0, 1, 1, 1, 1};

// Whole seconds, no hours: "2 мин 5 сек", "61 мин 0 сек".
constexpr DurationUnits russian_duration{
    .milliseconds = "", .seconds = "сек", .minutes = "мин", .hours = "", .fine = false};

}  // namespace

std::string bytes_text(std::uint64_t bytes) { return size_in_units(bytes, {latin_units, unit_decimals}); }

std::string russian_bytes_text(std::uint64_t bytes) { return size_in_units(bytes, {russian_units, unit_decimals}); }

std::string short_bytes_text(std::uint64_t bytes) {
    return size_in_units(bytes, {russian_units, short_decimals, true});
}

FreeChange free_change(std::uint64_t before, std::uint64_t after) {
    // Compares before subtracting, because the values are unsigned: 5 before and 3 after gives 2
    // with `shrank` set, not a wrapped difference.
    return after >= before ? FreeChange{after - before, false} : FreeChange{before - after, true};
}

std::string free_change_text(FreeChange change, SizeText size) {
    return (change.shrank ? "−" : "+") + size(change.bytes);
}

std::string free_space_note(std::uint64_t deleted, FreeChange change, SizeText size) {
    // Compares the formatted texts, not the byte counts, so a difference lost in rounding adds no
    // note. A shrink gets one even when the amounts match.
    if (!change.shrank && size(change.bytes) == size(deleted)) return {};
    return "свободное место: " + free_change_text(change, size);
}

std::string russian_duration_text(std::uint64_t duration_ms) {
    return duration_in_units(duration_ms, russian_duration);
}

std::string_view russian_form(std::uint64_t n, RussianForms forms) {
    const std::uint64_t tens = n % 100;
    // The teens must be caught before the last digit is looked at: 111 leaves 11 and takes `many`,
    // though it ends in 1, while 21 passes on and takes `one`.
    if (tens >= 11 && tens <= 14) return forms.many;
    switch (n % 10) {
        case 1: return forms.one;
        case 2:
        case 3:
        case 4: return forms.few;
        default: return forms.many;
    }
}

std::string russian_count(std::uint64_t n, RussianForms forms) {
    std::string text = std::to_string(n);
    text += ' ';
    text += russian_form(n, forms);
    return text;
}

namespace {

std::string local_time_text(std::int64_t seconds, const char* format) {
    const auto when = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char buffer[32];
    // The cast back catches a time_t too narrow for the value. A zero from strftime leaves the
    // buffer unspecified, so it is read only when every step succeeded.
    const bool converted = static_cast<std::int64_t>(when) == seconds && ::localtime_r(&when, &parts) != nullptr &&
                           std::strftime(buffer, sizeof buffer, format, &parts) != 0;
    return converted ? std::string(buffer) : std::to_string(seconds);
}

}  // namespace

std::string local_date_time_text(std::int64_t seconds) { return local_time_text(seconds, "%d.%m.%Y %H:%M"); }

std::string local_day_time_text(std::int64_t seconds) { return local_time_text(seconds, "%d.%m %H:%M"); }

}  // namespace kuzo::tray::ui
