#pragma once

// Texts the windows show for sizes, durations, counts and times.

#include <cstdint>
#include <string>
#include <string_view>

namespace kuzo::tray::ui {

// 1023 B, 1.5 KB, 3.00 GB: steps of 1024, one decimal for KB and MB, two above.
std::string bytes_text(std::uint64_t bytes);
// The same in Russian units: 1023 Б, 1.5 КБ, 3.00 ГБ.
std::string russian_bytes_text(std::uint64_t bytes);
// One decimal at most, for a line of the menu: 5.2 ГБ, 500 ГБ.
std::string short_bytes_text(std::uint64_t bytes);
// The change in free space over a run: how much, and whether it shrank.
struct FreeChange {
    std::uint64_t bytes = 0;
    bool shrank = false;
};
FreeChange free_change(std::uint64_t before, std::uint64_t after);

using SizeText = std::string (*)(std::uint64_t);

// "+1.1 ГБ", "−20.0 МБ" (a minus sign, not a hyphen), in the units of `size`.
std::string free_change_text(FreeChange change, SizeText size);

// "свободное место: +1.1 ГБ" beside what a run removed, when the change in free space reads
// otherwise than `deleted` does; empty when the two read alike.
std::string free_space_note(std::uint64_t deleted, FreeChange change, SizeText size);

// "59 сек", "2 мин 5 сек".
std::string russian_duration_text(std::uint64_t duration_ms);

// The three Russian forms of a noun, as in "1 объект", "2 объекта", "5 объектов".
struct RussianForms {
    std::string_view one, few, many;
};

inline constexpr RussianForms objects_forms{"объект", "объекта", "объектов"};

// The form that agrees with `n`: one for 1, 21, 101; few for 2–4, 22–24; many for 0, 5–20, 111.
std::string_view russian_form(std::uint64_t n, RussianForms forms);

// "21 объект", "12 объектов".
std::string russian_count(std::uint64_t n, RussianForms forms);

// Seconds since the epoch as the local date and time, "16.12.2026 14:20"; the number
// itself when the time cannot be converted.
std::string local_date_time_text(std::int64_t seconds);
// The same without the year, "11.01 10:00": for a time in the coming weeks.
std::string local_day_time_text(std::int64_t seconds);

}  // namespace kuzo::tray::ui
