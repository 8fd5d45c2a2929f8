// The safety check's path handling.
//
// Part 1, text only: same_path and is_within against a reference that splits with
// std::filesystem and drops empty and "." components ("..", having no lexical meaning
// once links exist, stays a name), plus the relations between the two.
//
// Part 2, on disk: a temporary home with cleanable roots full of links (into Documents, out of
// the home, up, in loops, a root that is itself a link into a protected folder). Paths made of
// those names, "..", "." and doubled separators go to validate. Whatever it accepts must,
// resolved with realpath, lie strictly inside the resolved root, outside every resolved
// protected folder, and not be a link itself.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "safety/safety.hpp"
#include "fuzz_common.hpp"

namespace {

namespace fs = std::filesystem;
using kuzo::fuzz::check;

// Figures for the summary line at exit.
std::uint64_t lexical_pairs = 0, validated = 0, accepted = 0;

// What the reference compares paths by. "/a//b/." becomes absolute with the names a and b, and
// "a/b" gives the same names but is relative, so the two never count as equal.
struct Parts {
    bool absolute = false;
    std::vector<std::string> names;
};

Parts reference_parts(const std::string& text) {
    Parts p;
    p.absolute = !text.empty() && text.front() == '/';
    // Walking the path splits it at separators. A trailing slash shows up as an empty last
    // element, so "/a/b/" yields "/", "a", "b" and "", and only a and b are kept.
    for (const fs::path& part : fs::path(text)) {
        // The root appears as "/" (or "//", which Linux reads as "/").
        const std::string s = part.string();
        if (s.empty() || s == "." || s.find_first_not_of('/') == std::string::npos) continue;
        p.names.push_back(s);
    }
    return p;
}

// Whole names are compared, not characters, so "/ab" is not within "/a". Equal paths count as
// within, and a relative base with no names, such as "" or ".", holds every relative path. The
// size test must come first: it keeps std::equal from reading past the end of path.names.
bool reference_within(const Parts& path, const Parts& base) {
    if (path.absolute != base.absolute || path.names.size() < base.names.size()) return false;
    return std::equal(base.names.begin(), base.names.end(), path.names.begin());
}

bool reference_same(const Parts& a, const Parts& b) { return a.absolute == b.absolute && a.names == b.names; }

// The pieces are few and short so that two generated paths often share a prefix or differ in one
// name only. With a count of 0 the result is just "" or "/".
std::string lexical_path(FuzzedDataProvider& in) {
    static const std::array<const char*, 10> pieces = {"a", "b", "ab", ".", "..", "", "a.b", "\xff", " ", "c/"};
    std::string text = in.ConsumeBool() ? "/" : "";
    const int count = in.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < count; ++i) {
        text += pieces[in.ConsumeIntegralInRange<std::size_t>(0, pieces.size() - 1)];
        const int slashes = in.ConsumeIntegralInRange(0, 2);
        // Between two pieces there is at least one slash, or "a" and "b" would run together into
        // another name. The last piece may end with none. An empty piece doubles the separator:
        // "a", "" and "b" with single slashes give "a//b".
        text.append(static_cast<std::size_t>(i + 1 == count ? slashes : std::max(slashes, 1)), '/');
    }
    return text;
}

// Both answers are checked against the reference first, then against each other. The later checks
// need no reference: swapping the arguments must not change same_path, and two paths each within
// the other must be the same one.
void check_lexical(FuzzedDataProvider& in) {
    ++lexical_pairs;
    const std::string a = lexical_path(in), b = lexical_path(in);
    const Parts ra = reference_parts(a), rb = reference_parts(b);
    const std::string detail = "a=\"" + a + "\" b=\"" + b + "\"";
    const bool within = kuzo::safety::is_within(a, b);
    const bool same = kuzo::safety::same_path(a, b);
    check(within == reference_within(ra, rb), "is_within agrees with the reference", detail);
    check(same == reference_same(ra, rb), "same_path agrees with the reference", detail);
    check(same == kuzo::safety::same_path(b, a), "same_path is symmetric", detail);
    check(same == (within && kuzo::safety::is_within(b, a)), "same_path is within both ways", detail);
    check(kuzo::safety::is_within(a, a), "a path is within itself", detail);
}

// ---- on disk ----

fs::path base;  // holds home/, outside/ and home-link -> home

// Handed to validate as spelled here, not resolved, so that it meets roots with doubled separators
// and links in them.
std::vector<std::string> roots;
// Fully resolved once in build_tree, because resolved_within compares plain text.
std::vector<fs::path> protected_resolved;

// The parent directory must already exist; ofstream does not create it and reports nothing here.
void file(const fs::path& p) { std::ofstream(p) << "x"; }

// Directories come first, since the files and links need their parents. The base is made canonical
// so that the only links on these paths are the ones created below, even where the temporary
// directory is itself reached through a link.
void build_tree() {
    base = fs::canonical(kuzo::fuzz::make_scratch("kuzo-fuzz-safety"));
    const fs::path home = base / "home", outside = base / "outside";
    for (const char* dir : {"Documents/deep", "Library/Caches/app/sub", "Library/Logs/x", "Library/Mobile Documents/m",
                            "Library/Keychains", ".Trash/t", "Downloads"}) {
        fs::create_directories(home / dir);
    }
    fs::create_directories(outside / "o");
    file(home / "Documents/secret.txt");
    file(home / "Documents/deep/secret2.txt");
    file(home / "Library/Caches/app/sub/f");
    file(home / "Library/Caches/app/f");
    file(home / "Library/Logs/x/log");
    file(outside / "o/victim");
    const fs::path caches = home / "Library/Caches";
    // A relative target is read from the directory holding the link: from Library/Caches,
    // "../../Documents" is home/Documents.
    fs::create_symlink("../../Documents", caches / "docs");
    fs::create_symlink(home / "Documents/secret.txt", caches / "secret-link");
    fs::create_symlink(outside, caches / "out");
    // Climbs from app to Library/Caches, so app/up is the root itself, and app/up/app is back
    // inside it.
    fs::create_symlink("..", caches / "app/up");
    // One level further up: from app/sub it reaches Library, which is outside the root.
    fs::create_symlink("../../..", caches / "app/sub/top");
    fs::create_symlink("loop", caches / "loop");
    // A link whose target stays inside the root, so a path through it can still resolve to a place
    // within it.
    fs::create_symlink("app/sub", caches / "subway");
    fs::create_symlink("../Mobile Documents", caches / "mobile");
    fs::create_symlink("missing", caches / "dangling");
    fs::create_symlink("../../Documents/deep", home / "Library/Logs/deeplink");
    fs::create_symlink("../Documents", home / ".Trash/t/docs");
    // A cleanable root that is itself a link into protected data.
    fs::create_symlink("../Documents", home / "Library/Saved");
    // A second spelling of the home directory, used both for HOME and for the last root.
    fs::create_symlink(home, base / "home-link");

    // Library/Caches is listed three times: plainly, with extra separators and a ".", and through
    // home-link.
    roots = {caches.string(),
             (home / "Library/Logs").string(),
             (home / ".Trash").string(),
             (home / "Library/Saved").string(),
             (home / "Library//./Caches/").string(),
             (base / "home-link/Library/Caches").string()};
    for (const char* rel :
         {"Desktop", "Documents", "Downloads", "Movies", "Music", "Pictures", "Library/Mobile Documents",
          "Library/CloudStorage", "Library/Keychains", "Library/Mail", "Library/Messages"}) {
        // Several of these folders, such as Desktop and Movies, are not created in the tree.
        // canonical would throw for them; weakly_canonical resolves the part that exists and keeps
        // the rest.
        protected_resolved.push_back(fs::weakly_canonical(home / rel));
    }
}

// Expects resolved paths without a trailing slash. The character after the prefix must be a
// separator, so "/h/Documents2" is not inside "/h/Documents". An equal path counts only when
// strictly is false.
bool resolved_within(const fs::path& path, const fs::path& dir, bool strictly) {
    const std::string p = path.string(), d = dir.string();
    if (p == d) return !strictly;
    return p.size() > d.size() && p.compare(0, d.size(), d) == 0 && p[d.size()] == '/';
}

// Appends up to six names to one of the roots and checks what validate lets through. HOME is set
// anew for each input, so the outcome does not hang on the input before it, and root and HOME may
// spell the same home differently.
void check_validate(FuzzedDataProvider& in) {
    // Apart from ".." and ".", each name exists somewhere in the tree, which gives random
    // sequences a fair chance of reaching something real.
    static const std::array<const char*, 22> names = {
        "app",    "sub",    "f", "up",       "top", "docs", "secret-link", "out", "o",          "victim", "loop",
        "subway", "mobile", "m", "dangling", "x",   "log",  "deeplink",    "t",   "secret.txt", "..",     "."};
    const std::string root = roots[in.ConsumeIntegralInRange<std::size_t>(0, roots.size() - 1)];
    std::string path = root;
    const int count = in.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < count; ++i) {
        path += in.ConsumeBool() ? "/" : "//";
        path += names[in.ConsumeIntegralInRange<std::size_t>(0, names.size() - 1)];
    }
    if (in.ConsumeBool()) path += "/";
    ::setenv("HOME", (base / (in.ConsumeBool() ? "home" : "home-link")).c_str(), 1);

    ++validated;
    // A refusal is not a failure: only wrongly accepted paths are looked for here. The accepted
    // count in the summary shows how many inputs got as far as the checks below.
    if (!kuzo::safety::validate(path, root)) return;
    ++accepted;

    const std::string detail = "path=\"" + path + "\" root=\"" + root + "\" HOME=" + std::getenv("HOME");
    struct stat st {};
    // stat would follow the last name and describe the target, so a link could not be told from
    // what it points to.
    check(::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode), "an accepted path is not a link", detail);
    std::error_code ec;
    // With the error code, canonical does not throw, so a path that fails to resolve is reported
    // by check together with its details.
    const fs::path real_path = fs::canonical(path, ec);
    check(!ec, "an accepted path resolves", detail);
    const fs::path real_root = fs::canonical(root, ec);
    check(!ec, "an accepted path's root resolves", detail);
    check(resolved_within(real_path, real_root, true), "an accepted path lies strictly inside its root",
          detail + " resolved=" + real_path.string());
    // Being inside the root is not enough. With the root Library/Saved, Saved/secret.txt resolves
    // to Documents/secret.txt, which lies strictly inside the resolved root but also inside a
    // protected folder. The folder itself counts as inside.
    for (const fs::path& p : protected_resolved) {
        check(!resolved_within(real_path, p, false), "an accepted path is outside protected folders",
              detail + " resolved=" + real_path.string());
    }
}

}  // namespace

// libFuzzer calls this once before the first input, so all inputs share one tree. The exit handler
// captures nothing, as atexit takes a plain function pointer, and reads the counters from
// namespace scope.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    build_tree();
    std::atexit([] {
        std::fprintf(stderr, "summary: %llu path pairs compared, %llu paths validated, %llu accepted and checked\n",
                     static_cast<unsigned long long>(lexical_pairs), static_cast<unsigned long long>(validated),
                     static_cast<unsigned long long>(accepted));
    });
    return 0;
}

// The first bool picks the part to run. Once the data runs out the provider yields false and the
// lowest value of a range, so an empty input validates the first root with nothing appended and
// HOME set to home-link.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool()) {
        check_lexical(in);
    } else {
        check_validate(in);
    }
    return 0;
}
