// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/flows/provenance_claim_controller.h"

#include "core/api/api_exception.h"
#include "core/backend/session_providers.h"
#include "core/errors/failure_text.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "data/pretty.h"
#include "features/selling/provenance_repository.h"
#include "features/selling/selling_providers.h"
#include "features/vault/vault_providers.h"

#include <QPointer>
#include <QUrl>

namespace dadav {

using namespace provenance_claim_text;

// Turns a hand-off token into what the claim screen shows and does. The preview is not stored
// here: loading(), deadEnd(), preview() and detailLine() read it from the container each time, and
// the two listeners merely announce that it or the signed-in member has changed. press() leads
// either to the login location or to claim(), which sets the busy mark and the error text,
// refreshes the affected providers and moves the app on. Since the controller may be destroyed
// while a claim is waiting, claim() works on local copies and checks that it still exists before
// touching its members.
ProvenanceClaimController::ProvenanceClaimController(ProviderContainer& container, QString token,
                                                     std::function<void(const QString&)> go, QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_token(std::move(token))
    , m_go(std::move(go)) {
    container.listen(this, provenanceClaimPreviewProvider(m_token),
                     [this](const auto&, const auto&) { Q_EMIT changed(); });
    container.listen(this, currentUserIdProvider, [this](const auto&, const auto&) { Q_EMIT changed(); });
}

// True for the first load alone. A reload that still has an earlier value or error does not count,
// so what is on show need not give way to a spinner.
bool ProvenanceClaimController::loading() const {
    const auto state = m_container.read(provenanceClaimPreviewProvider(m_token));
    return state.isLoading() && !state.hasValue() && !state.hasError();
}

std::optional<ClaimDeadEnd> ProvenanceClaimController::deadEnd() const {
    const auto state = m_container.read(provenanceClaimPreviewProvider(m_token));
    if (state.isError()) {
        QString text;
        // value() is called for the exception it throws, since failureText works from the
        // exception itself.
        try {
            (void)state.value();
        } catch (...) {
            text = failureText(std::current_exception());
        }
        return ClaimDeadEnd{QStringLiteral("Claim unavailable"), text};
    }
    const auto* value = state.valueOrNull();
    if (!value)
        return std::nullopt;
    // Two kinds of nothing: a null pointer above means no value has loaded yet, while an empty
    // optional here means the lookup finished and found no such link.
    if (!*value)
        return ClaimDeadEnd{
            QStringLiteral("Link not found"),
            QStringLiteral("This hand-off link is not valid. Ask whoever sent it for a new one.")};
    // Tested before expiry, so a link that is both claimed and expired reads "Already claimed" and
    // does not send the buyer off for a new one.
    if ((*value)->alreadyClaimed)
        return ClaimDeadEnd{QStringLiteral("Already claimed"),
                            QStringLiteral("This hand-off has already been accepted.")};
    if ((*value)->expired)
        return ClaimDeadEnd{
            QStringLiteral("Link expired"),
            QStringLiteral("Hand-off links last 90 days. Ask the seller to send a fresh one.")};
    return std::nullopt;
}

// Empty both before loading and for an unknown link, but filled for a claimed or expired one. A
// caller therefore has to look at deadEnd() before offering the claim.
std::optional<ProvenanceClaimPreview> ProvenanceClaimController::preview() const {
    const auto state = m_container.read(provenanceClaimPreviewProvider(m_token));
    const auto* value = state.valueOrNull();
    return value ? *value : std::nullopt;
}

QString ProvenanceClaimController::detailLine() const {
    const std::optional<ProvenanceClaimPreview> shown = preview();
    if (!shown)
        return {};
    // "multi_tool" becomes "Multi Tool"; an empty category falls back to "Knife".
    QString line = shown->category.isEmpty() ? QStringLiteral("Knife") : pretty(shown->category);
    if (shown->occurredOn)
        line += QStringLiteral(" \u00b7 handed over ") + *shown->occurredOn;
    if (shown->sellerHandle)
        line += QStringLiteral(" \u00b7 from @") + *shown->sellerHandle;
    return line;
}

bool ProvenanceClaimController::signedIn() const {
    return m_container.read(currentUserIdProvider).has_value();
}

QString ProvenanceClaimController::buttonText() const {
    if (m_busy)
        return kClaiming;
    return signedIn() ? kClaim : kSignIn;
}

QString ProvenanceClaimController::signInLocation() const {
    // Encoding the slashes and plus signs too keeps the path a single query value: "/p/tok+1/2"
    // becomes "%2Fp%2Ftok%2B1%2F2". The encoded text is pure ASCII, so Latin-1 loses nothing.
    const QString next = QStringLiteral("/p/") + m_token;
    return QStringLiteral("/login?next=") + QString::fromLatin1(QUrl::toPercentEncoding(next));
}

QCoro::Task<void> ProvenanceClaimController::press() {
    // Comes before the sign-in check, so a press during a claim cannot leave for the login screen.
    if (m_busy)
        co_return;
    if (!signedIn()) {
        signIn();
        co_return;
    }
    co_await claim();
}

void ProvenanceClaimController::signIn() {
    m_container.read(hapticsProvider)->selectionClick();
    m_go(signInLocation());
}

void ProvenanceClaimController::back() {
    m_go(QStringLiteral("/vault"));
}

QCoro::Task<void> ProvenanceClaimController::claim() {
    if (m_busy)
        co_return;
    // Becomes null when the controller is destroyed. After each co_await below, members may be
    // used only once this has been checked.
    QPointer<ProvenanceClaimController> self(this);
    // The container outlives the screen: the invalidations below go through whether or not the
    // screen is still shown.
    ProviderContainer& container = m_container;
    const QString token = m_token;
    // Shared ownership keeps both services alive across the waits, even if the controller goes.
    const std::shared_ptr<Haptics> haptics = m_container.read(hapticsProvider);
    const std::shared_ptr<ProvenanceRepository> repository = m_container.read(provenanceRepositoryProvider);
    haptics->selectionClick();
    // Set before the first wait, so a second press finds it and returns without sending another
    // claim.
    m_busy = true;
    m_error.clear();
    Q_EMIT changed();
    std::optional<QString> failure;
    std::optional<QString> claimed;
    try {
        QCoro::Task<QString> call = repository->claim(token);
        claimed = co_await std::move(call);
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (...) {
        // Also catches a reply of the wrong shape, which is not an ApiException. After the try
        // block either claimed or failure is set.
        failure = kNetworkError;
    }
    if (claimed) {
        haptics->heavyImpact();
        // Both are marked stale before moving on, so the vault list can pick up the new item and
        // the preview its claimed state.
        container.invalidate(vaultListProvider);
        container.invalidate(provenanceClaimPreviewProvider(token));
        if (self)
            m_go(QStringLiteral("/vault/") + *claimed);
    } else {
        QCoro::Task<void> pattern = haptics->error();
        // The controller stays busy until the haptic pattern ends, and the error text appears
        // after that. This wait is one more chance for the screen to close, hence the check that
        // follows.
        co_await std::move(pattern);
    }
    if (!self)
        co_return;
    if (failure)
        m_error = *failure;
    m_busy = false;
    Q_EMIT changed();
}

} // namespace dadav
