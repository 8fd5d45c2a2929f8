// The settings file: load and save.
// Needs no stand-in, so it builds and runs on every platform.

#include "config_fixture.hpp"

namespace kuzo::tray::config {
namespace {

// Runs `body` in a child that a blocking read cannot hang (ended after 20 s) and that a
// runaway allocation cannot take the machine's memory from (512 MiB of data; not under
// AddressSanitizer, whose shadow memory that limit would refuse).
std::string in_bounded_child(const std::function<std::string()>& body) {
    // The limit is set inside the child, so it ends with that process and the test program keeps
    // its own. The body's text comes back as the result, which is why the callers turn what they
    // loaded into a string first.
    return kuzo::test::in_child(
        [&body] {
#if !defined(__SANITIZE_ADDRESS__)
            const rlimit data{std::size_t{512} << 20, std::size_t{512} << 20};
            ::setrlimit(RLIMIT_DATA, &data);
#endif
            return body();
        },
        20);
}

// "" for settings, else the message and its causes.
std::string outcome(const Result<Settings>& loaded) {
    // A refused file reads like `Read …/settings.json <- not a regular file`, with further causes
    // appended in the same way. An empty string therefore means success.
    if (loaded) return "";
    std::string text = loaded.error().message();
    for (const auto& cause : loaded.error().causes()) text += " <- " + cause;
    return text;
}

// TempHome points HOME at a fresh folder, so `load` and `save`, which work out their path from
// HOME, stay inside it. `folder` and `file` spell that path out on their own rather than asking
// `config_dir`, so a wrong path in the code would be noticed.
class SettingsStore : public kuzo::test::TempHome {
protected:
    fs::path folder() const { return home() / "Library/Application Support/Kuzo-Cleaner"; }
    fs::path file() const { return folder() / "settings.json"; }

    // Names in the settings folder other than settings.json.
    std::vector<std::string> strays() const {
        // The folder has to exist: this directory_iterator constructor throws otherwise. A
        // leftover temporary file of `save` would be listed here.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder())) {
            if (entry.path().filename() != "settings.json") names.push_back(entry.path().filename());
        }
        return names;
    }
};

TEST_F(SettingsStore, ConfigDirIsUnderHome) {
    const auto dir = config_dir();
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(*dir, folder());
    EXPECT_FALSE(fs::exists(home() / "Library")) << "config_dir touches nothing";
}

TEST_F(SettingsStore, EmptyHomeFallsBackToTheAccountRecord) {
    ::setenv("HOME", "", 1);
    // An empty HOME is treated like none, and the home folder comes from the account record of the
    // current user. Only the path is compared; nothing is loaded or saved, because it would land
    // in that user's real folder.
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    const auto dir = config_dir();
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(*dir, fs::path(account->pw_dir) / "Library/Application Support/Kuzo-Cleaner");
}

TEST_F(SettingsStore, AbsentFileCreatesTheFolderAndWritesTheDefaults) {
    ASSERT_FALSE(fs::exists(home() / "Library"));
    const auto first = load();
    ASSERT_TRUE(first.has_value()) << first.error().report();
    EXPECT_EQ(*first, settings::default_settings());
    EXPECT_EQ(read_text(file()), default_file);
    EXPECT_TRUE(strays().empty());

    // The first call wrote the file, so this one reads it back and must arrive at the same
    // settings.
    const auto second = load();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, *first);
}

// A run needs no settings file: where none can be written (a full disk), the defaults apply.
TEST_F(SettingsStore, ARunFollowsTheDefaultsWithoutWritingThem) {
    // The folder is there and only the file is not, so a file found afterwards could only have
    // been written by `load_for_run`.
    make_dirs(folder());
    const auto settings = load_for_run();
    ASSERT_TRUE(settings.has_value()) << settings.error().report();
    EXPECT_EQ(*settings, settings::default_settings());
    EXPECT_FALSE(fs::exists(file()));

    // A file that is there is read as `load` reads it, errors and all.
    write_text(file(), "{");
    const auto broken = load_for_run();
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(broken.error().message().starts_with("Parse ")) << broken.error().report();
}

// A file from before the hold for undo loads as it is, for the window and for a run, with the
// hold's defaults; the next save writes the new keys beside what the user had.
TEST_F(SettingsStore, AFileFromBeforeTheHoldLoadsWithItsDefaults) {
    make_dirs(folder());
    const std::string older = replaced_in(file_before_hold(), "\"trash\":true", "\"trash\":false");
    write_text(file(), older);
    Settings expected;
    expected.macos.trash = false;
    for (const auto& loaded : {load(), load_for_run()}) {
        ASSERT_TRUE(loaded.has_value()) << loaded.error().report();
        EXPECT_EQ(*loaded, expected);
    }
    EXPECT_EQ(read_text(file()), older) << "loading rewrites nothing";

    ASSERT_TRUE(save(*load()).has_value());
    EXPECT_EQ(read_text(file()), replaced("\"trash\": true", "\"trash\": false"));
}

TEST_F(SettingsStore, DanglingLinkCountsAsAbsent) {
    make_dirs(folder());
    // The link exists but its target does not, so following it finds no file. The defaults must
    // replace the link itself; writing through it would leave a link in place and create
    // `nowhere.json`.
    fs::create_symlink(home() / "nowhere.json", file());
    const auto loaded = load();
    ASSERT_TRUE(loaded.has_value()) << loaded.error().report();
    EXPECT_FALSE(fs::is_symlink(file()));
    EXPECT_EQ(read_text(file()), default_file);
}

TEST_F(SettingsStore, ParseFailuresNameTheFileAndKeepItsCause) {
    make_dirs(folder());
    // One text for each kind of failure: no JSON at all, a key that is absent, and a value outside
    // its range. The outer message is the same for all three and the cause tells them apart.
    for (const std::string& text : {std::string(), edited([](ordered_json& d) { d["behavior"].erase("write_log"); }),
                                    replaced("\"temporary_min_age_days\": 2", "\"temporary_min_age_days\": -2")}) {
        write_text(file(), text);
        const auto loaded = load();
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(loaded.error().message(), "Parse " + file().string());
        EXPECT_EQ(loaded.error().causes().size(), 1u);
        EXPECT_EQ(read_text(file()), text) << "load never repairs the file";
    }
    write_text(file(), edited([](ordered_json& d) { d["behavior"].erase("write_log"); }));
    EXPECT_EQ(load().error().causes(), std::vector<std::string>{"missing key \"behavior.write_log\""});
}

TEST_F(SettingsStore, SpecialOrHugeFilesAreRefusedWithoutWaitingOrFlooding) {
    make_dirs(folder());
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
        std::string cause;
    };
    const Case cases[] = {
        {"FIFO with no writer", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "not a regular file"},
        {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "not a regular file"},
        {"sparse file one byte past the limit",
         [](const fs::path& p) {
             write_text(p, "");
             fs::resize_file(p, settings_size_limit + 1);
         },
         "larger than 1 MiB"},
        {"sparse file at the limit (read, then refused as JSON)",
         [](const fs::path& p) {
             write_text(p, "");
             fs::resize_file(p, settings_size_limit);
         },
         ""},
    };
    for (const Case& c : cases) {
        fs::remove(file());
        c.plant(file());
        const std::string expected = c.cause.empty() ? "Parse " + file().string() + " <- a NUL byte at offset 0"
                                                     : "Read " + file().string() + " <- " + c.cause;
        EXPECT_EQ(in_bounded_child([] { return outcome(load()); }), expected) << c.name;
    }
}

TEST_F(SettingsStore, HostileDocumentsCostLinearTimeAndBoundedMemory) {
    // Half a megabyte of empty objects in the root array: the old reader's duplicate-key check
    // rescanned the array at every closing brace, minutes of work for this file.
    make_dirs(folder());
    std::string objects = "[{}";
    while (objects.size() < (std::size_t{512} << 10)) objects += ",{}";
    write_text(file(), objects + "]");
    EXPECT_EQ(in_bounded_child([] { return outcome(load()); }),
              "Parse " + file().string() + " <- the root holds 174763 values instead of 9");

    // Nesting is bounded before anything is kept: 16 MiB of "[" once took 1.28 GB.
    EXPECT_EQ(in_bounded_child([] {
                  const auto parsed = from_text(std::string(std::size_t{16} << 20, '['));
                  return parsed ? std::string("accepted") : parsed.error().message();
              }),
              "nested deeper than 256 levels");
    // The root object is the first level: an unknown value may open 255 more.
    const auto nested = [](int levels) {
        return replaced("{\n  \"macos\"",
                        "{\"x\": " + std::string(levels, '[') + std::string(levels, ']') + ", \"macos\"");
    };
    EXPECT_TRUE(from_text(nested(255)).has_value());
    EXPECT_EQ(from_text(nested(256)).error().message(), "nested deeper than 256 levels");
}

TEST_F(SettingsStore, ReadFailuresNameTheFileAndKeepItsCause) {
    // Makes `settings.json` itself a folder: it can be found, but reading it fails with the
    // system's own error text.
    make_dirs(file());
    auto loaded = load();
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().message(), "Read " + file().string());
    EXPECT_EQ(loaded.error().causes(), std::vector<std::string>{"Is a directory (os error 21)"});

    fs::remove(file());
    // A lone 0xFF byte is not valid UTF-8. It is reported as a failed read and not as a failed
    // parse, so the text is checked before the JSON reader sees it.
    write_text(file(), replaced("\"macos\"", "\"mac\xFF\""));
    loaded = load();
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().message(), "Read " + file().string());
    EXPECT_EQ(loaded.error().causes().size(), 1u);
}

TEST_F(SettingsStore, SaveDropsUnknownKeysAndKeepsEveryValue) {
    make_dirs(folder());
    // The file is written compactly with an unknown key. Saving must bring back the standard
    // layout and drop `future`, while both changed values survive, which is exactly the text of
    // `extreme_file`.
    write_text(file(), edited([](ordered_json& d) {
                   d["future"] = {{"a", 1}};
                   d["docker"]["volumes_protected"] = false;
                   d["podman"]["stale_machine_days"] = 18446744073709551615ULL;
               }));
    const auto loaded = load();
    ASSERT_TRUE(loaded.has_value()) << loaded.error().report();
    ASSERT_TRUE(save(*loaded).has_value());
    EXPECT_EQ(read_text(file()), extreme_file());
}

TEST_F(SettingsStore, SaveLeavesNoTemporaryFileAndIgnoresAStaleOne) {
    make_dirs(folder());
    write_text(folder() / "settings.json.tmp", "garbage");
    Settings s;
    s.macos.trash = false;
    // With this umask an ordinary new file would get 0644, so the 0600 checked below can only come
    // from `save` itself. The umask belongs to the whole process, so it is put back before the
    // assertion, which could otherwise leave the test early.
    const mode_t saved_umask = ::umask(022);
    const bool saved = save(s).has_value();
    ::umask(saved_umask);
    ASSERT_TRUE(saved);
    // The old temporary file is still there and no other was left beside it, so its presence
    // neither blocks a save nor gets cleaned up by one.
    EXPECT_EQ(strays(), std::vector<std::string>{"settings.json.tmp"});
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "private to the user";
    const auto loaded = load();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, s);
}

TEST_F(SettingsStore, FailedRenameRemovesTheTemporaryFile) {
    // A non-empty folder in place of settings.json cannot be replaced.
    make_dirs(file() / "inside");
    const auto saved = save(settings::default_settings());
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().message().ends_with(")")) << saved.error().message();
    // Only the shape of the message is checked, an error text that ends in `(os error N)`, and not
    // which number the failed replacement gives.
    EXPECT_TRUE(saved.error().message().find("(os error ") != std::string::npos) << saved.error().message();
    // The streamed text is evaluated only when the expectation fails, so `front` is not called on
    // an empty list.
    EXPECT_TRUE(strays().empty()) << strays().front();
    EXPECT_TRUE(fs::is_directory(file() / "inside"));
}

TEST_F(SettingsStore, FolderThatCannotBeCreatedIsAnOsError) {
    // Only the parents are created, so that a plain file can take the place of the last folder in
    // the path.
    make_dirs(home() / "Library/Application Support");
    write_text(folder(), "a file where the folder belongs");
    const auto saved = save(settings::default_settings());
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().message(), "File exists (os error 17)");
    EXPECT_EQ(load().error().message(), "File exists (os error 17)") << "an absent file is saved, and that fails";
}

TEST_F(SettingsStore, FailedSaveLeavesTheOldFileAsItWas) {
    Settings old;
    old.browsers.arc = false;
    // Saves a non-default file first, so an overwrite with the defaults would show up as a
    // difference.
    ASSERT_TRUE(save(old).has_value());
    const std::string before = read_text(file());
    ::chmod(home().c_str(), 0755);
    ::chmod(folder().c_str(), 0555);

    // Root ignores permission bits, so the save has to run as an ordinary user for 0555 to refuse
    // it. The home folder was opened to 0755 for the same reason: mkdtemp creates it as 0700, and
    // another user could not pass through it to the settings folder. The body returns an empty
    // string only for the expected error and otherwise says what happened instead.
    EXPECT_CHILD_OK(run_unprivileged([]() -> std::string {
        const auto saved = save(settings::default_settings());
        if (saved) return "save succeeded in a folder it cannot write";
        if (saved.error().message() != "Permission denied (os error 13)") return saved.error().message();
        return "";
    }));
    EXPECT_EQ(read_text(file()), before);
    EXPECT_TRUE(strays().empty());
}

}  // namespace
}  // namespace kuzo::tray::config
