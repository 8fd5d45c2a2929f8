// The statistics window's figures from a history of four runs, one of them too old to count.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#include <SQLiteCpp/Database.h>

#include "history/history_db.hpp"
#include "ui_fixture.hpp"

namespace kuzo::ui_test {
namespace {

namespace api = appkit::api;
using appkit::send;

class Statistics : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        if (HasFatalFailure()) return;
        auto db = history::HistoryDb::open_or_create();
        ASSERT_TRUE(db.has_value()) << db.error().report();
        db->connection().exec(kuzo::test::read_text(fs::path(KUZO_SOURCE_DIR) / "tests/ui/fixtures/history.sql"));
        start_app();
    }
};

// The progress bars under `view`, depth first: (value, maximum).
std::vector<std::pair<double, double>> bars(id view) {
    std::vector<std::pair<double, double>> out;
    const id subviews = send(view, api::view_subviews);
    const appkit::NSUInteger count = send(subviews, api::array_count);
    for (appkit::NSUInteger i = 0; i < count; ++i) {
        const id sub = send(subviews, api::array_object_at, i);
        if (send(sub, api::object_is_kind_of_class, appkit::cls("NSProgressIndicator")) != appkit::no) {
            out.emplace_back(send(sub, api::progress_double_value), send(sub, api::progress_max_value));
        }
    }
    return out;
}

TEST_F(Statistics, ShowsTheLastThirtyDaysOfTheHistory) {
    choose("Статистика…");
    const id window = window_titled("KUZO Cleaner · Статистика");
    ASSERT_NE(window, nullptr);
    const id content = content_view(window);
    // What the runs removed, with what free space gained beside it; every file and folder removed.
    EXPECT_EQ(text_after(content, "ВСЕГО ОЧИЩЕНО"), "3.50 ГБ");
    EXPECT_EQ(text_after(content, "3.50 ГБ"), "свободное место: +4.00 ГБ");
    EXPECT_EQ(text_after(content, "ЗАПУСКОВ"), "3");
    EXPECT_EQ(text_after(content, "ФАЙЛОВ"), "15500");
    EXPECT_EQ(text_after(content, "КАТАЛОГОВ"), "550");
    EXPECT_EQ(text_after(content, "ОШИБОК"), "3");
    EXPECT_EQ(text_after(content, "СВОБОДНОЕ МЕСТО"), "100.00 ГБ  →  104.00 ГБ");
    EXPECT_EQ(text_after(content, "100.00 ГБ  →  104.00 ГБ"), "Пропущено: 3 · Ошибок: 3");

    // Newest first, each with its gain in free space; the stopped run counts and says so.
    EXPECT_EQ(text_after(content, "ПОСЛЕДНИЕ ОЧИСТКИ"), "512.0 МБ · остановлено");
    EXPECT_EQ(text_after(content, "512.0 МБ · остановлено"), "+512.0 МБ свободно");
    const std::string started = text_after(content, "+512.0 МБ свободно");
    EXPECT_TRUE(std::regex_match(started, std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d)"))) << started;
    const auto all = texts(content);
    EXPECT_EQ(text_after(content, "2.00 ГБ · с замечаниями"), "+2.50 ГБ свободно");
    EXPECT_EQ(std::ranges::count(all, "1.00 ГБ · OK"), 1);

    // The categories, largest first, by their Russian names, with their entry counts; the old run's
    // Trash is not among them.
    EXPECT_EQ(text_after(content, "ПО КАТЕГОРИЯМ"), "Кэши приложений");
    EXPECT_EQ(text_after(content, "Кэши приложений"), "2.50 ГБ");
    EXPECT_EQ(text_after(content, "2.50 ГБ"), "2 объекта");
    EXPECT_EQ(text_after(content, "2 объекта"), "Логи");
    EXPECT_EQ(text_after(content, "Логи"), "1.00 ГБ");
    EXPECT_EQ(std::ranges::count(all, "Корзина"), 0);

    // Run bars scaled over the runs (2 GiB the largest), category bars over the categories.
    const double gib = 1024.0 * 1024.0 * 1024.0;
    const std::vector<std::pair<double, double>> expected{
        {0.5 * gib, 2 * gib}, {2 * gib, 2 * gib}, {1 * gib, 2 * gib}, {2.5 * gib, 2.5 * gib}, {1 * gib, 2.5 * gib}};
    EXPECT_EQ(bars(content), expected);
}

}  // namespace
}  // namespace kuzo::ui_test
