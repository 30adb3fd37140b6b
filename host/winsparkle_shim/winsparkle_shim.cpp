// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/winsparkle_shim/winsparkle_shim.h"

#if defined(DADAV_WINSPARKLE_SHIM_TEST_CONTROL)
#include "host/winsparkle_shim/winsparkle_shim_test_control.h"
#endif

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Records the host's update settings as text and runs its registered callbacks on one thread of
// its own. All state sits in a single Shim behind one mutex. Init starts threadBody; the test
// control queues jobs by ticket, the thread runs each with the mutex released and stores its
// result, and a waiter picks that result up. Cleanup stops and joins the thread, then answers the
// jobs left in the queue.
enum class Callback { CanShutdown, ShutdownRequest, Cancelled, Dismissed };

struct Job {
    long ticket = 0;
    Callback callback = Callback::CanShutdown;
};

struct Shim {
    std::mutex mutex;
    // Shared by the thread waiting for jobs and the callers waiting for results, which is why
    // notify_all is used throughout.
    std::condition_variable wake;
    std::map<std::string, std::string> settings;
    std::map<std::string, int> counts;
    win_sparkle_can_shutdown_callback_t canShutdown = nullptr;
    win_sparkle_shutdown_request_callback_t shutdownRequest = nullptr;
    win_sparkle_update_cancelled_callback_t cancelled = nullptr;
    win_sparkle_update_dismissed_callback_t dismissed = nullptr;
    std::thread thread;
    bool running = false;
    bool stopping = false;
    std::deque<Job> jobs;
    // Answers by ticket. They stay until a reset, so a ticket can be waited for more than once.
    std::map<long, int> results;
    // Starts at 1 because 0 means that nothing was queued. A reset does not rewind it, so old
    // tickets are not handed out again.
    long nextTicket = 1;
};

// Built on first use. A started thread must be joined through win_sparkle_cleanup before statics
// are destroyed, since destroying a joinable std::thread terminates the process.
Shim& shim() {
    static Shim instance;
    return instance;
}

// Converts zero-terminated UTF-16 to UTF-8; null gives an empty string.
std::string utf8(const char16_t* text) {
    std::string out;
    if (!text)
        return out;
    for (const char16_t* p = text; *p; ++p) {
        char32_t c = *p;
        // Reading p[1] stays inside the text: at the last unit it is the terminator, which fails
        // the range test. The pair D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // The top bits go into the lead byte and six bits into each following one: 0xE9
            // becomes C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Takes the mutex itself, so a caller must not already hold it. A later value replaces the earlier
// one.
void record(const char* name, std::string value) {
    std::lock_guard lock(shim().mutex);
    shim().settings[name] = std::move(value);
}

bool isBase64Letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// The last letter of 32 bytes in base64 carries only four bits; the two spare ones must be zero.
bool lastLetterFits(char c) {
    // 43 letters carry 258 bits for 256 bits of key. strchr would also match the terminating zero,
    // but the caller has already passed the letter through isBase64Letter.
    static const char* kAllowed = "AEIMQUYcgkosw048";
    return std::strchr(kAllowed, c) != nullptr;
}

void threadBody() {
    Shim& s = shim();
    std::unique_lock lock(s.mutex);
    for (;;) {
        // Stopping is tested before the queue, so jobs still waiting at that point are left for
        // cleanup to answer.
        s.wake.wait(lock, [&s] { return s.stopping || !s.jobs.empty(); });
        if (s.stopping)
            return;
        // Copied and removed before the mutex is released, because the queue can grow while the
        // callback runs.
        const Job job = s.jobs.front();
        s.jobs.pop_front();
        // Stays -1 when no callback of the job's kind is registered.
        int result = -1;
        // The host's callbacks take their own locks and may wait; never call them under ours.
        switch (job.callback) {
        case Callback::CanShutdown:
            // The pointer is copied under the mutex, so replacing the callback during the call
            // affects only later jobs.
            if (auto callback = s.canShutdown) {
                lock.unlock();
                result = callback();
                lock.lock();
            }
            break;
        case Callback::ShutdownRequest:
            if (auto callback = s.shutdownRequest) {
                lock.unlock();
                callback();
                lock.lock();
                result = 0;
            }
            break;
        case Callback::Cancelled:
            if (auto callback = s.cancelled) {
                lock.unlock();
                callback();
                lock.lock();
                result = 0;
            }
            break;
        case Callback::Dismissed:
            if (auto callback = s.dismissed) {
                lock.unlock();
                callback();
                lock.lock();
                result = 0;
            }
            break;
        }
        // Stored only after the callback has returned, so a waiter that sees the ticket knows the
        // call is over.
        s.results[job.ticket] = result;
        s.wake.notify_all();
    }
}

} // namespace

int win_sparkle_set_eddsa_public_key(const char* pubkey) {
    // 32 bytes make 44 base64 characters, the last one being padding. A refused key leaves an
    // earlier recorded one in place.
    if (!pubkey || std::strlen(pubkey) != 44 || pubkey[43] != '=')
        return 0;
    for (int i = 0; i < 43; ++i) {
        if (!isBase64Letter(pubkey[i]))
            return 0;
    }
    if (!lastLetterFits(pubkey[42]))
        return 0;
    record("eddsa_public_key", pubkey);
    return 1;
}

void win_sparkle_set_appcast_url(const char* url) {
    record("appcast_url", url ? url : "");
}

void win_sparkle_set_app_details(const char16_t* company_name, const char16_t* app_name,
                                 const char16_t* app_version) {
    record("company_name", utf8(company_name));
    record("app_name", utf8(app_name));
    record("app_version", utf8(app_version));
}

void win_sparkle_set_app_build_version(const char16_t* build) {
    record("build_version", utf8(build));
}

void win_sparkle_set_update_check_interval(int interval) {
    record("check_interval", std::to_string(interval));
}

// Null unregisters the callback. The mutex is needed because the thread reads this pointer for
// each such job.
void win_sparkle_set_can_shutdown_callback(win_sparkle_can_shutdown_callback_t callback) {
    std::lock_guard lock(shim().mutex);
    shim().canShutdown = callback;
}

void win_sparkle_set_shutdown_request_callback(win_sparkle_shutdown_request_callback_t callback) {
    std::lock_guard lock(shim().mutex);
    shim().shutdownRequest = callback;
}

void win_sparkle_set_registry_path(const char* path) {
    record("registry_path", path ? path : "");
}

void win_sparkle_set_automatic_check_for_updates(int state) {
    record("automatic_check", std::to_string(state));
}

void win_sparkle_set_update_cancelled_callback(win_sparkle_update_cancelled_callback_t callback) {
    std::lock_guard lock(shim().mutex);
    shim().cancelled = callback;
}

void win_sparkle_set_update_dismissed_callback(win_sparkle_update_dismissed_callback_t callback) {
    std::lock_guard lock(shim().mutex);
    shim().dismissed = callback;
}

void win_sparkle_init() {
    Shim& s = shim();
    std::lock_guard lock(s.mutex);
    // Counted even when the thread already runs, so repeated calls show up in the tests although
    // they start nothing.
    ++s.counts["init"];
    if (s.running)
        return;
    // Left true by an earlier cleanup; without this the new thread would leave at once.
    s.stopping = false;
    s.running = true;
    // The new thread blocks on the mutex until this function returns.
    s.thread = std::thread(threadBody);
}

void win_sparkle_check_update_with_ui() {
    std::lock_guard lock(shim().mutex);
    ++shim().counts["check_update_with_ui"];
}

// Must not be called from a callback, since the thread would then join itself. Without a running
// thread it only counts the call.
void win_sparkle_cleanup() {
    Shim& s = shim();
    std::thread thread;
    {
        std::lock_guard lock(s.mutex);
        ++s.counts["cleanup"];
        if (!s.running)
            return;
        s.stopping = true;
        s.running = false;
        // Moved out so that the join happens without the mutex, which the thread needs in order to
        // see the stop flag and leave.
        thread = std::move(s.thread);
        s.wake.notify_all();
    }
    thread.join();
    // No job can be added while running is false, so this empties the queue for good and waiters
    // get an answer instead of a timeout.
    std::lock_guard lock(s.mutex);
    // Calls that never ran are answered as not run.
    for (const Job& job : s.jobs)
        s.results[job.ticket] = -1;
    s.jobs.clear();
    s.wake.notify_all();
}

#if defined(DADAV_WINSPARKLE_SHIM_TEST_CONTROL)

const char* winsparkle_shim_test_setting(const char* name) {
    // A copy for each calling thread, so the returned pointer stays valid after the mutex is
    // released, even if the setting changes.
    thread_local std::string value;
    std::lock_guard lock(shim().mutex);
    const auto it = shim().settings.find(name ? name : "");
    if (it == shim().settings.end())
        return nullptr;
    value = it->second;
    return value.c_str();
}

int winsparkle_shim_test_count(const char* call) {
    std::lock_guard lock(shim().mutex);
    // Looked up with find so that asking for an unknown name does not add an entry.
    const auto it = shim().counts.find(call ? call : "");
    return it == shim().counts.end() ? 0 : it->second;
}

long winsparkle_shim_test_post(const char* callback) {
    static const std::map<std::string, Callback> kNames = {
        {"can_shutdown", Callback::CanShutdown},
        {"shutdown_request", Callback::ShutdownRequest},
        {"update_cancelled", Callback::Cancelled},
        {"update_dismissed", Callback::Dismissed},
    };
    const auto named = kNames.find(callback ? callback : "");
    Shim& s = shim();
    std::lock_guard lock(s.mutex);
    // An unknown or null name is answered with 0 too, without using up a ticket.
    if (named == kNames.end() || !s.running)
        return 0;
    const long ticket = s.nextTicket++;
    s.jobs.push_back({ticket, named->second});
    s.wake.notify_all();
    return ticket;
}

int winsparkle_shim_test_wait(long ticket, int timeout_ms) {
    Shim& s = shim();
    std::unique_lock lock(s.mutex);
    // The condition is tested before sleeping, so a ticket that is already answered returns at
    // once.
    if (!s.wake.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                         [&] { return s.results.count(ticket) > 0; }))
        return -2;
    return s.results[ticket];
}

// Leaves the job queue and the ticket counter alone; cleanup has already emptied the queue.
void winsparkle_shim_test_reset() {
    Shim& s = shim();
    std::lock_guard lock(s.mutex);
    s.settings.clear();
    s.counts.clear();
    s.results.clear();
    s.canShutdown = nullptr;
    s.shutdownRequest = nullptr;
    s.cancelled = nullptr;
    s.dismissed = nullptr;
}

#endif
