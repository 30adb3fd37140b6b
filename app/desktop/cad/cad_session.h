// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/async/value_stream.h"
#include "core/backend/auth_session.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace dadav {

class BackendClient;

// Which sign-in a web workspace serves: a drawing link, an account-bound store or a web profile that
// belongs to one sign-in must never be used under another. A new value is made for every read.
struct CadSession {
    QString userId;
    QString accessToken;
    QString sessionId;          // lower case, the token's "session_id"
    std::int64_t expiresAt = 0; // whole seconds since the Unix epoch

    // True from the very second that equals `expiresAt`.
    [[nodiscard]] bool expired(const Clock& clock = Clock::system()) const;
    [[nodiscard]] bool hasSessionIdentity() const;

    // The lower-case "session_id" of `accessToken`, whose "sub" must be `userId`. The signature is
    // not checked: the backend checks it on every request; this only tells sign-ins apart. Throws
    // FormatError "CAD account session is unavailable." whatever the reason, so that a refused
    // token tells nothing about itself.
    [[nodiscard]] static QString nativeSessionIdentity(const QString& userId, const QString& accessToken);

    // The CAD session of an auth session: none when there is none, for an anonymous sign-in, or
    // when its token yields no session id.
    [[nodiscard]] static std::optional<CadSession> of(const std::optional<AuthSession>& session);
};

// Supplies the current CAD session, tells when it changes and renews it.
class CadSessionSource {
public:
    virtual ~CadSessionSource() = default;

    [[nodiscard]] virtual std::optional<CadSession> current() const = 0;
    // A new listener gets the present session first (once there has been one). The stream is
    // followed while it is held, not merely while a subscription lives.
    [[nodiscard]] virtual ValueStream<std::optional<CadSession>> changes() const = 0;
    // Fails with the backend's error when the renewal fails.
    [[nodiscard]] virtual QCoro::Task<std::optional<CadSession>> refresh() = 0;
};

// The CAD session of a backend client's sign-in. Stateless: two sources over one client agree. A
// client that has gone reads as signed out.
class SupabaseCadSessionSource final : public CadSessionSource {
public:
    explicit SupabaseCadSessionSource(const std::shared_ptr<BackendClient>& client);

    [[nodiscard]] std::optional<CadSession> current() const override;
    [[nodiscard]] ValueStream<std::optional<CadSession>> changes() const override;
    [[nodiscard]] QCoro::Task<std::optional<CadSession>> refresh() override;

private:
    std::weak_ptr<BackendClient> m_client;
};

} // namespace dadav
