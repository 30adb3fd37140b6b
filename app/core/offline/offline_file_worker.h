// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <coroutine>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace dadav {

// The file work of the offline store, off the UI thread: one serial worker per member, so that the
// reads, parses and writes handed to it run one after another in the order they were handed over,
// while the event loop goes on. The awaiting coroutine resumes on the thread that made the workers
// with the finished value (moved, never copied).
//
// Jobs touch only what they were given (paths, bytes, values owned by the suspended caller); the
// store's epochs and hooks stay on the UI thread. Without an application object there is no event
// loop to come back to, so jobs then run inline in the caller (command-line tools, benchmarks).
class OfflineFileWorkers final {
public:
    OfflineFileWorkers();
    // Waits for the jobs already running; callers whose jobs finish after this are never resumed.
    ~OfflineFileWorkers();
    OfflineFileWorkers(const OfflineFileWorkers&) = delete;
    OfflineFileWorkers& operator=(const OfflineFileWorkers&) = delete;

    template <typename Job>
    class Call {
    public:
        using R = std::invoke_result_t<Job&>;

        Call(OfflineFileWorkers* owner, QString member, Job job)
            : m_owner(owner)
            , m_member(std::move(member))
            , m_state(std::make_shared<State>(std::move(job))) {}

        bool await_ready() {
            if (QCoreApplication::instance())
                return false;
            m_state->runJob();
            return true;
        }
        void await_suspend(std::coroutine_handle<> handle) {
            m_state->handle = handle;
            m_owner->submit(
                m_member, [state = m_state] { state->runJob(); },
                [state = m_state] { state->handle.resume(); });
        }
        R await_resume() {
            if (m_state->error)
                std::rethrow_exception(m_state->error);
            if constexpr (!std::is_void_v<R>)
                return std::move(*m_state->value);
        }

    private:
        struct State {
            explicit State(Job j)
                : job(std::move(j)) {}
            void runJob() {
                try {
                    if constexpr (std::is_void_v<R>) {
                        job();
                        value.emplace();
                    } else {
                        value.emplace(job());
                    }
                } catch (...) {
                    error = std::current_exception();
                }
            }
            Job job;
            std::optional<std::conditional_t<std::is_void_v<R>, std::monostate, R>> value;
            std::exception_ptr error;
            std::coroutine_handle<> handle;
        };

        OfflineFileWorkers* m_owner;
        QString m_member;
        std::shared_ptr<State> m_state;
    };

    // `co_await workers.run(member, job)` runs `job()` on the member's worker and gives its result or
    // rethrows its error.
    template <typename Job>
    [[nodiscard]] Call<Job> run(const QString& member, Job job) {
        return Call<Job>(this, member, std::move(job));
    }

    // Blocks until every job handed over so far has ended (tests and shutdown only).
    void waitForIdle();

private:
    void submit(const QString& member, std::function<void()> work, std::function<void()> resume);

    std::unique_ptr<QObject> m_context;
    std::map<QString, std::unique_ptr<QThreadPool>> m_pools;
};

// Lets the event loop run (painting, input) between slices of a long loop on the UI thread, so that
// no slice holds the window for long. Does nothing without an application object.
QCoro::Task<void> yieldToEventLoop();
// How many rows such a loop handles between two turns of the event loop.
inline constexpr std::size_t kOfflineRowsPerSlice = 500;

} // namespace dadav
