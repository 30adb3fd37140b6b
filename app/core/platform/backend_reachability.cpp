// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/backend_reachability.h"

#include "core/async/detached.h"
#include "core/async/timeout.h"
#include "core/http/http_client.h"
#include "core/http/http_errors.h"

#include <QLoggingCategory>

#include <algorithm>

namespace dadav {

namespace {

// Tracks whether the backend answers and probes it by itself. Reports from the HTTP interceptors
// flip one flag, and each flip starts a new run: back-off probing while silent, or the quiet check
// while answering. A run is a detached coroutine holding a run number and a future; starting
// another run completes that future and raises the number, so the older coroutine stops at its
// next check. Probes return no verdict, since their own traffic passes through the same
// interceptors and reports there.
Q_LOGGING_CATEGORY(lcReachability, "dadav.platform.reachability")

using namespace std::chrono_literals;

int portOf(const QUrl& url) {
    return url.port(url.scheme() == u"https" ? 443 : 80);
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme() == b.scheme() && a.host() == b.host() && portOf(a) == portOf(b);
}

} // namespace

BackendReachability::BackendReachability(Clock& clock)
    : m_clock(clock) {}

BackendReachability::~BackendReachability() {
    // Wakes a run that is still sleeping, so that it ends now and not when its sleep is over.
    m_runEnded.complete();
}

std::uint64_t BackendReachability::nextRun() {
    // The old future is completed before the completer is replaced; otherwise the older run would
    // sleep on with nobody left to wake it.
    m_runEnded.complete();
    m_runEnded = Completer<void>();
    return ++m_probeRun;
}

void BackendReachability::reportAnswer() {
    m_lastHeard = m_clock.monotonic();
    if (m_answering)
        return;
    // The flag is set before the run starts, since the run compares itself with it, and the signal
    // comes last, so that listeners find the new state in place.
    m_answering = true;
    qCInfo(lcReachability) << "the backend answers again";
    startQuietCheck();
    Q_EMIT answeringChanged(true);
}

void BackendReachability::reportNoAnswer() {
    if (!m_answering)
        return; // already silent: the probes run
    m_answering = false;
    qCInfo(lcReachability) << "the backend gave no answer; probing";
    startProbing(false);
    Q_EMIT answeringChanged(false);
}

void BackendReachability::checkNow() {
    if (!m_answering)
        startProbing(true);
}

void BackendReachability::setQuietCheck(Clock::Duration quiet) {
    m_quietCheck = quiet;
    m_lastHeard = m_clock.monotonic();
    if (m_answering)
        startQuietCheck();
}

void BackendReachability::startProbing(bool now) {
    const std::uint64_t run = nextRun();
    runDetached(probeUntilAnswered(QPointer<BackendReachability>(this), run, m_runEnded.future(), now),
                QStringLiteral("backend probe"));
}

void BackendReachability::startQuietCheck() {
    // Taken even when no quiet check is set, because this is also what ends the probing after an
    // answer.
    const std::uint64_t run = nextRun();
    if (m_quietCheck)
        runDetached(checkWhileQuiet(QPointer<BackendReachability>(this), run, m_runEnded.future()),
                    QStringLiteral("backend quiet check"));
}

namespace {

// Sends one probe; what it met comes back through the traffic it makes.
QCoro::Task<void> sendProbe(std::function<QCoro::Task<void>()> probe) {
    if (!probe)
        co_return;
    try {
        // `probe` is this coroutine's own copy. A lambda coroutine reads its captures from the
        // function object, which must therefore outlive the wait even if the owner goes or sets
        // another probe.
        auto sent = probe();
        co_await std::move(sent);
    } catch (...) {
        // The probe's traffic has reported what it met.
    }
}

} // namespace

QCoro::Task<void> BackendReachability::probeUntilAnswered(QPointer<BackendReachability> self,
                                                          std::uint64_t run, SharedFuture<void> ended,
                                                          bool now) {
    // Fetched while `self` is certain to exist; the object may be destroyed during any wait below,
    // so `self` is tested again after each one.
    Clock& clock = self->m_clock;
    const auto current = [&self, run] { return self && self->isRun(run, false); };
    // A fresh check probes before it waits.
    for (int probes = now ? 0 : 1;; ++probes) {
        // Counting from 1 gives waits of 2, 4, 8, 16 and then 30 seconds, so probes go out 2, 6,
        // 14, 30 and 60 seconds after the silence began. A count of 0 skips the first wait.
        if (probes > 0 && !(co_await clock.sleepUnless(kProbeBackOff.after(probes), ended)))
            co_return;
        if (!current())
            co_return;
        co_await sendProbe(self->m_probe);
        // An answer to the probe has already started another run through reportAnswer, which ends
        // this loop.
        if (!current())
            co_return;
    }
}

QCoro::Task<void> BackendReachability::checkWhileQuiet(QPointer<BackendReachability> self, std::uint64_t run,
                                                       SharedFuture<void> ended) {
    Clock& clock = self->m_clock;
    const Clock::Duration quiet = *self->m_quietCheck;
    // A probe that reports nothing (the client gone) still counts, so that the checks stay spaced.
    Clock::Duration checkedAt = self->m_lastHeard;
    for (;;) {
        // With 15 seconds of quiet and an answer heard at 14, the sleep set at 0 wakes at 15,
        // finds the check due at 29 and sleeps 14 more.
        const Clock::Duration due = std::max(self->m_lastHeard, checkedAt) + quiet;
        const Clock::Duration now = clock.monotonic();
        if (now < due) {
            if (!(co_await clock.sleepUnless(due - now, ended)) || !self || !self->isRun(run, true))
                co_return;
            continue; // an answer heard meanwhile moves the check later
        }
        checkedAt = now;
        co_await sendProbe(self->m_probe);
        if (!self || !self->isRun(run, true))
            co_return;
    }
}

std::shared_ptr<BackendReachability> watchBackendTraffic(const std::shared_ptr<HttpClient>& http,
                                                         const QUrl& probe, Clock& clock) {
    auto reachability = std::make_shared<BackendReachability>(clock);
    std::weak_ptr<BackendReachability> weak = reachability;
    // The interceptor lives in the client, so the client is there whenever it runs.
    HttpClient* client = http.get();
    // Request addresses may be relative, so they are resolved against the client's base before the
    // origins are compared.
    const auto concerns = [client, probe](const HttpRequest& request) {
        return sameOrigin(client->resolve(request.url), probe);
    };
    http->addInterceptor(HttpInterceptor{
        .onResponse =
            [weak, concerns](const HttpRequest& request, HttpResponse&) {
                if (const auto watcher = weak.lock(); watcher && concerns(request))
                    watcher->reportAnswer();
            },
        .onFailure =
            [weak, concerns](const HttpRequest& request, const HttpException& failure) {
                // Other failures, such as a cancelled request, say nothing either way and leave
                // the state alone.
                const bool silent = dynamic_cast<const HttpSocketException*>(&failure) ||
                                    dynamic_cast<const HttpTimeoutException*>(&failure);
                if (const auto watcher = weak.lock(); watcher && silent && concerns(request))
                    watcher->reportNoAnswer();
            },
    });
    std::weak_ptr<HttpClient> target = http;
    reachability->setProbe([target, probe]() -> QCoro::Task<void> {
        const auto client = target.lock();
        if (!client)
            co_return;
        HttpRequest request = HttpRequest::get(probe);
        request.acceptStatus = [](int) { return true; };
        // Each probe is awaited before the next wait begins, so these limits bound how long a
        // hanging exchange holds up the round.
        request.connectTimeout = 10s;
        request.receiveTimeout = 10s;
        (void)co_await client->send(std::move(request));
    });
    // Set after the probe, so that the first check has something to send; it also starts the quiet
    // time from now.
    reachability->setQuietCheck(BackendReachability::kQuietCheck);
    return reachability;
}

bool isNoAnswer(const std::exception_ptr& error) {
    // Rethrowing a null exception pointer is undefined, so it is answered here.
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const HttpSocketException&) {
        return true;
    } catch (const HttpTimeoutException&) {
        return true;
    } catch (const TimeoutError&) {
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace dadav
