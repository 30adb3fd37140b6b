// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/serial_queue.h"

#include <cstdint>
#include <memory>

namespace dadav {

class OfflineRefreshGate;

// Carried by a job of the gate into everything it calls, so that a nested `run` from inside the job
// runs inline instead of waiting behind the job itself. A default context is "outside every job".
// A context stops counting as inside once its job has ended, so work that outlives the job queues.
class GateContext final {
public:
    GateContext() = default;
    [[nodiscard]] bool isInside(const OfflineRefreshGate& gate) const {
        return m_gate == &gate && m_running && *m_running;
    }

private:
    friend class OfflineRefreshGate;
    GateContext(const OfflineRefreshGate* gate, std::shared_ptr<const bool> running)
        : m_gate(gate)
        , m_running(std::move(running)) {}

    const OfflineRefreshGate* m_gate = nullptr;
    std::shared_ptr<const bool> m_running;
};

// The one app-wide lock over offline data: a first-in first-out queue of exclusive asynchronous
// jobs. A job gets the context to hand to any gate call it makes itself.
class OfflineRefreshGate final {
public:
    // `job` is called with the job's GateContext and returns a QCoro::Task<R>; the result is the
    // job's own value or error. A failing job never blocks or fails the jobs behind it.
    template <typename Job>
    auto run(Job job, const GateContext& context = {}) -> decltype(job(GateContext{})) {
        using R = typename decltype(job(GateContext{}))::value_type;
        if (context.isInside(*this))
            return callKeepingJob<R>(std::move(job), context);
        ++m_lastTicket;
        return m_queue.run(0, [this, job = std::move(job)]() mutable {
            auto running = std::make_shared<bool>(true);
            return markedTask<R>(std::move(job), GateContext(this, running), running);
        });
    }

    // Jobs that have entered the queue so far (nested calls not counted).
    [[nodiscard]] std::uint64_t lastTicket() const { return m_lastTicket; }
    [[nodiscard]] bool isIdle() const { return m_queue.isIdle(0); }

private:
    // The job object lives in these frames until its task ends: a coroutine lambda's captures must
    // outlive the coroutine.
    template <typename R, typename Job>
    static QCoro::Task<R> callKeepingJob(Job job, GateContext context) {
        co_return co_await job(std::move(context));
    }

    template <typename R, typename Job>
    static QCoro::Task<R> markedTask(Job job, GateContext context, std::shared_ptr<bool> running) {
        struct Unmark {
            std::shared_ptr<bool> flag;
            ~Unmark() { *flag = false; }
        } unmark{std::move(running)};
        co_return co_await job(std::move(context));
    }

    SerialQueue<int> m_queue;
    std::uint64_t m_lastTicket = 0;
};

} // namespace dadav
