// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/cad/cad_link_inbox.h"

#include "core/errors/errors.h"
#include "desktop/channels/host_channels.h"

namespace dadav {

namespace {

// Keeps a queue of project links, each bound to a user and session, or to none until reconcile
// adopts it for the signed-in account. Links leave oldest first, either at once through take, or
// through peek, contains and consume when the caller has work to do in between. Reading the queue
// drops expired links first. This check makes the two ids come together or not at all.
void checkAccountPair(const std::optional<QString>& userId, const std::optional<QString>& sessionId) {
    if (userId.has_value() != sessionId.has_value())
        throw ArgumentError("Invalid project-link session.");
}

} // namespace

const Provider<std::shared_ptr<CadLinkInbox>> cadLinkInboxProvider(
    [](Ref& ref) { return std::make_shared<CadLinkInbox>(*ref.watch(desktopClockProvider)); },
    {.name = "cadLinkInboxProvider"});

CadLinkInbox::CadLinkInbox(Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock) {}

void CadLinkInbox::expire() {
    const Timestamp oldest = m_clock.nowUtc() - kTimeToLive;
    // A link waiting for a sign-in does not age here. The comparison is strict, so one exactly
    // kTimeToLive old stays.
    m_requests.remove_if([&](const auto& r) { return !r->pendingSignIn && r->queuedAt < oldest; });
}

void CadLinkInbox::push(const QString& drawingId, bool pendingSignIn, const std::optional<QString>& userId,
                        const std::optional<QString>& sessionId) {
    checkAccountPair(userId, sessionId);
    if (pendingSignIn && userId)
        throw ArgumentError("Invalid project-link session.");
    // Any new link replaces one still waiting for a sign-in, so at most one waits. The checks come
    // first, so a refused push leaves the queue as it was.
    m_requests.remove_if([](const auto& r) { return r->pendingSignIn; });
    m_requests.push_back(std::make_shared<CadLinkRequest>(
        CadLinkRequest{drawingId, m_clock.nowUtc(), userId, sessionId, pendingSignIn}));
    // Sent once the link is queued, so a directly connected slot can already take it.
    Q_EMIT arrivals();
}

void CadLinkInbox::reconcile(const std::optional<QString>& userId, const std::optional<QString>& sessionId) {
    checkAccountPair(userId, sessionId);
    expire();
    // Drops links bound to another user or another session of the same user: one of u1/s1 goes
    // when u1/s2 signs in. Without a user, every bound link goes and unbound ones stay.
    m_requests.remove_if([&](const auto& r) {
        return r->userId && (!userId || *r->userId != *userId || r->sessionId != sessionId);
    });
    if (!userId)
        return;
    for (auto& r : m_requests) {
        if (r->userId)
            continue;
        // Changed in place, so a reference handed out by peek still matches its entry.
        r->userId = userId;
        r->sessionId = sessionId;
        if (r->pendingSignIn) {
            // Its time to live starts at the sign-in.
            r->pendingSignIn = false;
            r->queuedAt = m_clock.nowUtc();
        }
    }
}

std::optional<QString> CadLinkInbox::take() {
    expire();
    if (m_requests.empty())
        return std::nullopt;
    // Copied before the pop, which releases the queue's hold on the request.
    QString id = m_requests.front()->drawingId;
    m_requests.pop_front();
    return id;
}

// Leaves the link queued; the reference lets the caller ask later whether it still stands and then
// remove exactly that one.
std::optional<std::pair<QString, CadLinkRequestRef>> CadLinkInbox::peek() {
    expire();
    if (m_requests.empty())
        return std::nullopt;
    return std::pair{m_requests.front()->drawingId, CadLinkRequestRef(m_requests.front())};
}

// False once the link has expired, been taken, or been dropped by reconcile or a newer push.
bool CadLinkInbox::contains(const CadLinkRequestRef& request) {
    expire();
    return std::any_of(m_requests.begin(), m_requests.end(), [&](const auto& r) { return r == request; });
}

// Matches the request itself, not the front, so links that moved up meanwhile are untouched; one
// already gone is no error.
void CadLinkInbox::consume(const CadLinkRequestRef& request) {
    m_requests.remove_if([&](const auto& r) { return r == request; });
}

void CadLinkInbox::cancelPendingSignIn() {
    m_requests.remove_if([](const auto& r) { return r->pendingSignIn; });
}

} // namespace dadav
