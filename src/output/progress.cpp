/*
 * Keeps a single status line on standard error while long work runs. A Line installs hooks and
 * starts a thread; the hooks update shared counters and a location, and the thread redraws from
 * them every 100 ms. Other output goes through quiet(), which erases the line and holds off
 * drawing while its lock lives. The state is one per process, and its mutexes are taken one after
 * another, never nested.
 */
#include "output/progress.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <string>
#include <thread>

#include "common/saturating.hpp"
#include "common/utf8.hpp"
#include "output/size_text.hpp"

namespace kuzo::output::progress {
namespace {

// Four bytes: carriage return, then the escape sequence that clears to the end of the line.
// quiet() writes exactly that many, so the two must change together.
constexpr const char* erase_sequence = "\r\x1b[K";

// `action` has no lock: it is set before the redrawing thread starts and only read while that
// runs.
struct State {
    std::atomic<bool> active{false};
    std::atomic<std::uint64_t> files{0};
    std::atomic<std::uint64_t> bytes{0};

    std::mutex location_mutex;
    std::string location;

    // Guards the terminal: the line and every other write to the two streams.
    std::mutex output_mutex;
    bool shown = false;
    std::string drawn;

    std::mutex wake_mutex;
    std::condition_variable wake;
    bool stop = false;
    std::string action;
    std::thread redrawer;
};

State& state() {
    static State s;
    return s;
}

std::size_t terminal_columns() {
    winsize size{};
    // A terminal may report a width of 0, which counts as unknown, like a failed call.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// The last `count` code points of valid UTF-8 `text`.
std::string_view tail_code_points(std::string_view text, std::size_t count) {
    std::size_t at = text.size();
    while (at > 0 && count > 0) {
        --at;
        // Bytes of the form 10xxxxxx continue a character, so only a leading byte lowers the count
        // and the cut never splits one: the last 1 of "aé" takes two steps back.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) --count;
    }
    return text.substr(at);
}

std::string_view head_code_points(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
            if (count == 0) break;
            --count;
        }
    }
    return text.substr(0, at);
}

void draw(State& s) {
    std::string location;
    {
        // Copied under its own lock, so that a measuring thread never waits for the terminal.
        std::lock_guard lock(s.location_mutex);
        location = s.location;
    }
    const std::string text = line_text(s.action, s.files.load(std::memory_order_relaxed),
                                       s.bytes.load(std::memory_order_relaxed), location, terminal_columns());
    std::lock_guard lock(s.output_mutex);
    // After quiet() has erased the line, `shown` is false and even an unchanged text is drawn
    // again.
    if (s.shown && text == s.drawn) return;
    std::fflush(stdout);
    const std::string out = "\r" + text + "\x1b[K";
    std::fwrite(out.data(), 1, out.size(), stderr);
    s.shown = true;
    s.drawn = text;
}

bool line_active() { return state().active.load(std::memory_order_relaxed); }

void line_add(std::uint64_t files, std::uint64_t bytes) {
    State& s = state();
    s.files.fetch_add(files, std::memory_order_relaxed);
    std::uint64_t seen = s.bytes.load(std::memory_order_relaxed);
    // A plain fetch_add would wrap around. When another thread gets in between, `seen` is reloaded
    // and the saturated sum computed anew.
    while (!s.bytes.compare_exchange_weak(seen, sat_add(seen, bytes), std::memory_order_relaxed)) {
    }
}

void line_set_location(const std::filesystem::path& path) {
    if (!line_active()) return;
    State& s = state();
    std::string text = terminal_text(path.native());
    std::lock_guard lock(s.location_mutex);
    s.location = std::move(text);
}

constexpr tree::progress::Hooks line_hooks{line_active, line_add, line_set_location};

}  // namespace

std::string line_text(std::string_view action, std::uint64_t files, std::uint64_t bytes, std::string_view location,
                      std::size_t columns) {
    std::string text(action);
    text += "  " + std::to_string(files) + (files == 1 ? " file  " : " files  ") + size_text(bytes);
    // One column stays free so that the terminal never wraps the line.
    const std::size_t width = columns > 1 ? columns - 1 : 1;
    const std::size_t used = utf8_width(text);
    if (used >= width) return std::string(head_code_points(text, width));
    // The 4 is two spaces, the ellipsis and at least one character of the location. With 80
    // columns and 30 used, `room` is 47, so a location of 60 characters keeps its last 46.
    if (location.empty() || used + 4 > width) return text;
    const std::size_t room = width - used - 2;
    text += "  ";
    if (utf8_width(location) <= room) {
        text += location;
    } else if (room > 1) {
        text += "\u2026";
        text += tail_code_points(location, room - 1);
    }
    return text;
}

// Only one Line at a time owns the display. One made while another is active, or without a
// terminal, stays passive and its destructor does nothing.
Line::Line(std::string_view action) {
    tree::progress::install(&line_hooks);
    State& s = state();
    if (::isatty(STDERR_FILENO) != 1 || s.active.load()) return;
    owner_ = true;
    s.files = 0;
    s.bytes = 0;
    {
        std::lock_guard lock(s.location_mutex);
        s.location.clear();
    }
    s.action = std::string(action);
    s.stop = false;
    s.active = true;
    draw(s);
    try {
        s.redrawer = std::thread([&s] {
            std::unique_lock lock(s.wake_mutex);
            while (!s.wake.wait_for(lock, std::chrono::milliseconds(100), [&] { return s.stop; })) {
                // Released while drawing, so that the destructor can set `stop` without waiting
                // for the terminal.
                lock.unlock();
                draw(s);
                lock.lock();
            }
        });
    } catch (const std::system_error&) {
        // No thread to spare: the line stays as first drawn until the end.
    }
}

Line::~Line() {
    if (!owner_) return;
    State& s = state();
    {
        // Setting `stop` under the lock keeps the wake-up from falling between the thread's check
        // and its sleep.
        std::lock_guard lock(s.wake_mutex);
        s.stop = true;
    }
    s.wake.notify_all();
    // The thread must have ended before the line is erased, or a last draw could bring it back.
    if (s.redrawer.joinable()) s.redrawer.join();
    s.active = false;
    quiet();
}

// The mutex is not recursive: a thread that holds the returned lock must not call this again.
std::unique_lock<std::mutex> quiet() {
    State& s = state();
    std::unique_lock lock(s.output_mutex);
    if (s.shown) {
        std::fwrite(erase_sequence, 1, 4, stderr);
        s.shown = false;
    }
    return lock;
}

}  // namespace kuzo::output::progress
