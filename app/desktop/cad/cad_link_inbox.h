// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/state/provider.h"

#include <QObject>
#include <QString>

#include <list>
#include <memory>
#include <optional>

namespace dadav {

// One queued drawing link. Requests are told apart by identity: two requests for the same drawing
// are different requests.
struct CadLinkRequest {
    QString drawingId;
    Timestamp queuedAt;
    std::optional<QString> userId;
    std::optional<QString> sessionId; // present exactly when userId is
    bool pendingSignIn = false;
};

using CadLinkRequestRef = std::shared_ptr<const CadLinkRequest>;

// The engine's queue of drawing links that wait until the right account is signed in and the
// workspace opens them. Bound requests expire 300 seconds after they were queued (or bound); a
// request waiting for a sign-in never expires, and at most one waits.
class CadLinkInbox final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kTimeToLive{300};

    explicit CadLinkInbox(Clock& clock = Clock::system(), QObject* parent = nullptr);

    // Throws ArgumentError "Invalid project-link session." when the account and the session are not
    // both given or both none, or when a request waiting for a sign-in names an account.
    void push(const QString& drawingId, bool pendingSignIn, const std::optional<QString>& userId,
              const std::optional<QString>& sessionId);
    void reconcile(const std::optional<QString>& userId, const std::optional<QString>& sessionId);
    [[nodiscard]] std::optional<QString> take();
    [[nodiscard]] std::optional<std::pair<QString, CadLinkRequestRef>> peek();
    [[nodiscard]] bool contains(const CadLinkRequestRef& request);
    void consume(const CadLinkRequestRef& request);
    void cancelPendingSignIn();

    [[nodiscard]] std::size_t size() const { return m_requests.size(); }

Q_SIGNALS:
    // One event per push; not replayed to late listeners.
    void arrivals();

private:
    void expire();

    Clock& m_clock;
    std::list<std::shared_ptr<CadLinkRequest>> m_requests; // oldest first
};

// The engine's one inbox: the root view queues drawing links in it and the workspace screen drains
// it, so both read it here.
extern const Provider<std::shared_ptr<CadLinkInbox>> cadLinkInboxProvider;

} // namespace dadav
