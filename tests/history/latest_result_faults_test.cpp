// Hostile or unlucky states of the data folder around the latest-result file.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "history/history_db.hpp"
#include "history/latest_result.hpp"
#include "support/child_process.hpp"
#include "support/temp_home.hpp"

namespace kuzo::history {
namespace {

namespace fs = std::filesystem;
using test::make_dirs;
using test::read_text;
using test::write_text;

// A blocking call in the child fails the test instead of hanging it.
std::string in_child(const std::function<std::string()>& body) { return test::in_child(body, 20); }

// Success becomes the empty string, so one EXPECT_EQ against "" checks the outcome and prints the
// cause when it fails. Being plain text, it can also be what a body given to in_child() returns.
std::string error_of(const Result<void>& r) { return r ? "" : r.error().message(); }

// Runs go in through HistoryDb, and write_latest_result(), which takes no path, has to arrive at
// the same folder under home(). If the folder or file name changes there, the paths here must
// change too.
class ResultFileFaults : public test::TempHome {
protected:
    fs::path folder() const { return home() / "Library/Application Support/Kuzo-Cleaner"; }
    fs::path json_file() const { return folder() / "latest-result.json"; }
    // Tests plant a link and a FIFO under this name to show that a write succeeds without opening
    // or replacing what stands there.
    fs::path old_tmp() const { return folder() / "latest-result.tmp"; }

    // Returns the run's id, which tests compare with the id read back from the JSON to prove that
    // the file describes this run and not an earlier one. The database handle closes on return.
    std::int64_t record_run(std::uint64_t free_before) {
        auto db = HistoryDb::open_or_create();
        EXPECT_TRUE(db) << db.error().report();
        const auto run = db->begin_cleanup(100, free_before, 3, "max").value();
        EXPECT_TRUE(db->finish_cleanup(run, {50, 1, 1, 0, 0, 0, 7}, "completed"));
        return run;
    }

    // Temporary files left in the data folder by the writer (planted links and FIFOs aside).
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder())) {
            const std::string name = e.path().filename().string();
            // is_regular_file() follows links, so a planted link to notes.txt would pass it and
            // needs the is_symlink() test; a FIFO fails it already. Only the start of the name is
            // matched, so a name with a suffix after .tmp counts too.
            if (name.starts_with("latest-result.tmp") && e.is_regular_file() && !e.is_symlink()) names.push_back(name);
        }
        return names;
    }
};

TEST_F(ResultFileFaults, LinksInTheFolderNeverRedirectTheWrite) {
    const fs::path notes = home() / "Documents/notes.txt";
    write_text(notes, "my notes");
    // A link at the old fixed temporary name, and one as the result file itself.
    for (const fs::path& planted : {old_tmp(), json_file()}) {
        // A new run in each pass gives a new id, so a result file written in the pass before
        // cannot satisfy the id check below.
        const auto run = record_run(1);
        make_dirs(folder());
        // create_symlink() fails on a name in use. In the second pass this removes the result file
        // of the first; in the first pass there is nothing at the name, which remove() accepts.
        fs::remove(planted);
        fs::create_symlink(notes, planted);

        EXPECT_EQ(error_of(write_latest_result()), "") << planted;
        EXPECT_EQ(read_text(notes), "my notes") << planted;
        // A rename onto a link replaces the link itself, so the result becomes a regular file and
        // notes.txt keeps its text. Opening json_file() for writing would have followed the link.
        EXPECT_FALSE(fs::is_symlink(json_file())) << planted;
        EXPECT_EQ(load_cleanup_result(json_file()).value().id, run) << planted;
        EXPECT_TRUE(leftovers().empty());
    }
    EXPECT_TRUE(fs::is_symlink(old_tmp())) << "not ours: left as it was";
}

TEST_F(ResultFileFaults, FileModeIsTheUsualOneUnderTheUmask) {
    record_run(1);
    // The umask belongs to the whole process, so it is put back right after the one call and
    // before the ASSERT, which may leave the test. 0666 without 022 gives the 0644 expected below;
    // a file kept at mkstemp's 0600 would fail.
    const mode_t saved = ::umask(022);
    const auto written = write_latest_result();
    ::umask(saved);
    ASSERT_TRUE(written) << written.error().report();
    struct stat st {};
    ASSERT_EQ(::stat(json_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(ResultFileFaults, SpecialFilesNeverBlockOrFloodTheReaderOrWriter) {
    record_run(1);
    ASSERT_TRUE(write_latest_result());
    const std::string good = read_text(json_file());

    // A FIFO at the old temporary name: the writer does not open it.
    ASSERT_EQ(::mkfifo(old_tmp().c_str(), 0600), 0) << std::strerror(errno);
    const auto run = record_run(2);
    // Opening a FIFO for writing waits for a reader, and none ever comes here, so the call runs in
    // a child that can be given up on.
    EXPECT_EQ(in_child([] { return error_of(write_latest_result()); }), "");
    EXPECT_EQ(load_cleanup_result(json_file()).value().id, run);

    // plant() puts an object at a path that is free by then, and error is the complete message
    // expected from load_cleanup_result().
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
        std::string error;
    };
    const Case cases[] = {
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
        {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "not a regular file"},
        {"folder", [](const fs::path& p) { make_dirs(p); }, "Is a directory (os error 21)"},
        {"file past the size limit",
         [](const fs::path& p) {
             write_text(p, "");
             // Growing the file by resize_file() avoids writing 64 MiB of data. One byte past the
             // limit is the smallest size that must be refused.
             fs::resize_file(p, latest_result_size_limit + 1);
         },
         "larger than 64 MiB"},
        {"missing", [](const fs::path&) {}, "No such file or directory (os error 2)"},
    };
    for (const Case& c : cases) {
        // remove() also takes away an empty folder, and for a link it removes the link and not
        // /dev/zero, so one call clears up after each case.
        fs::remove(json_file());
        c.plant(json_file());
        EXPECT_EQ(in_child([] {
                      const auto r = load_cleanup_result(latest_result_path().value());
                      // Both readers must refuse the object. The two fixed texts differ from every
                      // expected error, so a mismatch tells which reader gave in.
                      if (r) return std::string("accepted");
                      if (read_latest_result()) return std::string("read_latest_result gave a result");
                      return r.error().message();
                  }),
                  c.error)
            << c.name;
    }

    // A file exactly at the limit is read (and then refused as JSON, being all zero bytes).
    fs::remove(json_file());
    write_text(json_file(), "");
    fs::resize_file(json_file(), latest_result_size_limit);
    // The limit itself is allowed: the error comes from the parser and not from the size check,
    // which would say "larger than 64 MiB".
    EXPECT_EQ(load_cleanup_result(json_file()).error().message(), "invalid JSON");
    fs::remove(json_file());
    write_text(json_file(), good);
    EXPECT_TRUE(read_latest_result().has_value());
}

TEST_F(ResultFileFaults, FailedWriteRemovesItsTemporaryFile) {
    record_run(1);
    ASSERT_TRUE(write_latest_result());
    const std::string previous = read_text(json_file());
    {
        // A result text of about 100 KiB, so that it alone crosses the file-size limit below.
        auto db = HistoryDb::open_or_create();
        ASSERT_TRUE(db);
        const auto run = db->begin_cleanup(1, 1, 1, "max").value();
        // The category name is repeated in the JSON while the path is not, so the length goes
        // there: 100 * 1024 = 102400 bytes, above the limit of 65536. The enclosing braces close
        // this connection before the child starts.
        ASSERT_TRUE(db->add_cleanup_entry({.run_id = run,
                                           .category = std::string(100 * 1024, 'c'),
                                           .path = "/x",
                                           .parent_path = {},
                                           .kind = "file",
                                           .action = "delete",
                                           .rule = "r",
                                           .result = "deleted",
                                           .error = {},
                                           .held_path = std::nullopt}));
    }

    // The disk refuses the bytes: past 64 KiB write() fails with EFBIG. SQLite's own writes
    // during the read stay below that offset.
    EXPECT_EQ(in_child([] {
                  ::signal(SIGXFSZ, SIG_IGN);
                  // SIGXFSZ would end the process by default; with it ignored, write() returns
                  // EFBIG instead. The limit holds for the child alone, so the parent can still
                  // write the large file afterwards.
                  const rlimit limit{64 * 1024, 64 * 1024};
                  ::setrlimit(RLIMIT_FSIZE, &limit);
                  return error_of(write_latest_result());
              }),
              "File too large (os error 27)");
    EXPECT_EQ(read_text(json_file()), previous);
    EXPECT_TRUE(leftovers().empty());
    ASSERT_TRUE(write_latest_result());
    // The same history now gives a file above 102400 bytes, which shows that the limit caused the
    // failure and not the entry.
    EXPECT_GT(read_text(json_file()).size(), 100u * 1024);
}

// The history stays unchanged while three threads write it 40 times each, so every write carries
// the same text and a read at any moment must give a complete file with this run's id.
TEST_F(ResultFileFaults, ConcurrentWritersNeverShowAPartialFile) {
    const auto run = record_run(5);
    ASSERT_TRUE(write_latest_result());
    const std::string expected = read_text(json_file());

    constexpr int writers = 3, rounds = 40;
    std::atomic<int> running{writers};
    std::atomic<int> failed_writes{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                if (!write_latest_result()) ++failed_writes;
            }
            --running;
        });
    }
    int reads = 0, bad_reads = 0;
    // The second condition forces at least one read even if the writers have finished before this
    // thread gets here; otherwise bad_reads could be 0 without a check.
    while (running > 0 || reads == 0) {
        const auto r = load_cleanup_result(json_file());
        ++reads;
        // The file is opened twice here and may be replaced in between, which is harmless as both
        // copies hold the same text.
        if (!r || r->id != run || read_text(json_file()).empty()) ++bad_reads;
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed_writes, 0);
    EXPECT_EQ(bad_reads, 0) << "of " << reads << " reads";
    EXPECT_EQ(read_text(json_file()), expected);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ResultFileFaults, LastWriterDescribesTheNewestHistory) {
    // Engines finishing together: each records its run, then writes the file. Whatever the
    // interleaving, the file written last must describe the history as it is at the end.
    ASSERT_TRUE(HistoryDb::open_or_create());
    constexpr int engines = 4, rounds = 25;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int e = 0; e < engines; ++e) {
        // e is captured by value because the loop changes it while the thread runs. Each thread
        // opens its own handle on a history that already exists, as separate engines would.
        threads.emplace_back([&, e] {
            auto db = HistoryDb::open_or_create();
            if (!db) {
                ++failures;
                return;
            }
            for (int i = 0; i < rounds; ++i) {
                const auto run = db->begin_cleanup(1, static_cast<std::uint64_t>(e), 1, "max");
                if (!run || !db->finish_cleanup(*run, {1, 1, 1, 1, 0, 0, 1}, "completed") || !write_latest_result()) {
                    ++failures;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    // Nothing changes the history any more, so this fresh text is the reference. A writer that
    // read the history at run 99 and renamed its file after the one for run 100 would fail here.
    EXPECT_EQ(read_text(json_file()), latest_result_json().value());
    EXPECT_EQ(load_cleanup_result(json_file()).value().status, "completed");
}

TEST(ParseCleanupResultScale, ManyCategoriesParseAndDuplicatesAreStillFound) {
    constexpr int count = 128 * 1024;
    std::string text =
        "{\"id\":1,\"free_before\":1,\"free_after\":2,\"discovered_bytes\":3,\"reclaimed_bytes\":4,"
        "\"files_deleted\":5,\"dirs_deleted\":6,\"skipped\":7,\"errors\":8,\"duration_ms\":9,\"status\":\"completed\","
        "\"categories\":[";
    for (int i = 0; i < count; ++i) {
        text += fmt::format("{}{{\"bytes\":{},\"category\":\"c{}\",\"errors\":0,\"files\":1}}", i ? "," : "", i, i);
    }
    // text stays without its closing "]}" so that it can be changed and parsed again below.
    const auto r = parse_cleanup_result(text + "]}");
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(r->categories.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(r->categories.back().category, fmt::format("c{}", count - 1));
    EXPECT_EQ(r->categories.back().bytes, static_cast<std::uint64_t>(count - 1));

    // text ends with the brace of the last category, and the insertion goes just before it, giving
    // that object "files":1,"files":2. The repeated key has to be found behind 131071 good
    // categories.
    text.insert(text.size() - 1, ",\"files\":2");  // into the last category
    EXPECT_EQ(parse_cleanup_result(text + "]}").error().message(), "duplicate key");
}

TEST(ParseCleanupResultScale, NestingIsLimitedAndIgnoredValuesAreStillChecked) {
    const std::string fields =
        "\"id\":1,\"free_before\":1,\"free_after\":2,\"discovered_bytes\":3,\"reclaimed_bytes\":4,"
        "\"files_deleted\":5,\"dirs_deleted\":6,\"skipped\":7,\"errors\":8,\"duration_ms\":9,\"status\":\"ok\"";
    // The root object is the first level: an extra value may open 255 more.
    const auto nested = [&](int levels) {
        // With 255 arrays the depth is 1 + 255 = 256 and is accepted; one more makes 257 and is
        // refused.
        return "{" + fields + ",\"x\":" + std::string(levels, '[') + std::string(levels, ']') + "}";
    };
    EXPECT_TRUE(parse_cleanup_result(nested(255)));
    EXPECT_EQ(parse_cleanup_result(nested(256)).error().message(), "nested deeper than 256 levels");
    // None of these 1048576 brackets is closed, yet the error is about depth: the limit acts while
    // the brackets open, before the end of the text is reached.
    EXPECT_EQ(parse_cleanup_result(std::string(1 << 20, '[')).error().message(), "nested deeper than 256 levels");

    // extra follows the last field inside the root object, so it brings its own leading comma.
    // Keys may repeat between sibling objects but not within one, even below the ignored "x".
    const struct {
        std::string extra;
        std::string error;  // "" when accepted
    } cases[] = {
        {",\"x\":[{\"a\":1},{\"a\":1}]", ""},
        {",\"x\":[{\"a\":1,\"b\":[{\"c\":1,\"c\":1}]}]", "duplicate key"},
        {",\"x\":[1,2,}", "invalid JSON"},
        {",\"categories\":[{\"category\":\"A\",\"bytes\":1,\"x\":{\"y\":[1,{\"z\":2,\"z\":3}]}}]", "duplicate key"},
        {",\"categories\":[{\"category\":\"A\",\"bytes\":1,\"x\":{\"y\":[1,{\"z\":2}]}}]", ""},
        {",\"categories\":{\"category\":\"A\",\"bytes\":1}", "field \"categories\" is not an array"},
        {",\"categories\":[[{\"category\":\"A\",\"bytes\":1}]]", "a category is not an object"},
    };
    for (const auto& c : cases) {
        const auto r = parse_cleanup_result("{" + fields + c.extra + "}");
        EXPECT_EQ(r ? "" : r.error().message(), c.error) << c.extra;
    }
    // The second id is also of the wrong type, but the repetition is what gets reported. Below,
    // substr(7) cuts the seven characters of "id":1, from the fields, so the array is the only id
    // and its type is reported.
    const std::string id_twice = "{" + fields + ",\"id\":[1]}";
    EXPECT_EQ(parse_cleanup_result(id_twice).error().message(), "duplicate key");
    EXPECT_EQ(parse_cleanup_result("{\"id\":[1]," + fields.substr(7) + "}").error().message(),
              "field \"id\" is not a 64-bit integer");
}

}  // namespace
}  // namespace kuzo::history
