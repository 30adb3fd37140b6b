// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/selling/provenance_records.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace dadav {

class ProviderContainer;

namespace provenance_claim_text {
inline const QString kCaption = QStringLiteral("HAND-OFF");
inline const QString kExplainer = QStringLiteral(
    "Claiming adds the piece to your vault and confirms the hand-off on its ownership record, so the next "
    "owner can see an unbroken chain.");
inline const QString kClaiming = QStringLiteral("Claiming\u2026");
inline const QString kClaim = QStringLiteral("Claim this hand-off");
inline const QString kSignIn = QStringLiteral("Sign in to claim");
inline const QString kAccountNote = QStringLiteral("New to DADAV? Signing in creates your account.");
inline const QString kNetworkError = QStringLiteral("Network error \u2014 nothing was changed.");
inline const QString kBack = QStringLiteral("Back to DADAV");
} // namespace provenance_claim_text

// A dead end of the claim screen: its title and message.
struct ClaimDeadEnd {
    QString title;
    QString message;
    friend bool operator==(const ClaimDeadEnd&, const ClaimDeadEnd&) = default;
};

// The buyer's side of a hand-off link: what the preview shows, signing in and back, and the claim.
// `go` moves the app to a location. Results that arrive after it has gone are dropped.
class ProvenanceClaimController final : public QObject {
    Q_OBJECT
public:
    ProvenanceClaimController(ProviderContainer& container, QString token,
                              std::function<void(const QString& location)> go, QObject* parent = nullptr);

    [[nodiscard]] const QString& token() const { return m_token; }
    [[nodiscard]] bool loading() const;
    // The panel instead of the card: a failed lookup, no such link, claimed, expired (in that order).
    [[nodiscard]] std::optional<ClaimDeadEnd> deadEnd() const;
    // The preview behind the card, once loaded.
    [[nodiscard]] std::optional<ProvenanceClaimPreview> preview() const;
    // "<Category> · handed over <occurred_on> · from @<seller_handle>", the absent parts left out.
    [[nodiscard]] QString detailLine() const;
    [[nodiscard]] bool signedIn() const;
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] QString buttonText() const;
    [[nodiscard]] const QString& error() const { return m_error; }

    // "/login?next=/p/<token>", the value encoded in full.
    [[nodiscard]] QString signInLocation() const;
    // The button: signs in when nobody is signed in, else claims.
    QCoro::Task<void> press();
    void signIn();
    QCoro::Task<void> claim();
    void back();

Q_SIGNALS:
    void changed();

private:
    ProviderContainer& m_container;
    QString m_token;
    std::function<void(const QString&)> m_go;
    bool m_busy = false;
    QString m_error;
};

} // namespace dadav
