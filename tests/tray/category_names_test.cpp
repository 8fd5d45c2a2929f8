// Every name the engine records for a category has a Russian name in the windows' table.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "plan/names.hpp"
#include "tray/ui/category_names.hpp"

namespace kuzo::tray::ui {
namespace {

TEST(CategoryNames, EveryNameTheEngineRecordsIsShownInRussian) {
    std::set<std::string_view> stored;
    for (const CategoryName& name : category_names) {
        EXPECT_TRUE(stored.insert(name.stored).second) << "twice in the table: " << name.stored;
    }
    // The catalogue's categories and the steps of --max, by the names the history keeps.
    for (const plan::Named& named : plan::names_table) {
        EXPECT_TRUE(stored.contains(named.name)) << "no Russian name for \"" << named.name << "\"";
    }
    EXPECT_EQ(shown_category("Application caches"), "Кэши приложений");
    EXPECT_EQ(shown_category("iPhone / iPad"), "Копии iPhone / iPad");
    EXPECT_EQ(shown_category("Прежнее имя"), "Прежнее имя") << "a name the table lacks is shown as stored";
}

}  // namespace
}  // namespace kuzo::tray::ui
