// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/flows/provenance_chain_controller.h"

#include "core/api/api_exception.h"
#include "core/backend/session_providers.h"
#include "core/errors/failure_text.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "features/selling/provenance_repository.h"
#include "features/selling/selling_providers.h"
#include "features/vault/vault_providers.h"

#include <QPointer>

#include <chrono>

namespace dadav {

using namespace provenance_chain_text;

// Turns provenance events into display text and runs the actions on an item's provenance chain.
// The controller mirrors the chain's provider into a record state and an event list, and keeps the
// links of a hand-off made here for copying and sharing. Recording a hand-off and cancelling links
// share one busy flag, so one refuses to start while the other runs. Both check ownership before
// they begin and look at the session again after waiting, because the account may change or the
// controller may be destroyed meanwhile. Views redraw on changed().
QString provenanceKindLabel(const ProvenanceEvent& event) {
    static const QHash<QString, QString> labels{
        {QStringLiteral("minted"), QStringLiteral("Record opened")},
        {QStringLiteral("transfer"), QStringLiteral("Handed on")},
        {QStringLiteral("claim"), QStringLiteral("Received")},
        {QStringLiteral("attestation"), QStringLiteral("Attested")},
        {QStringLiteral("gap_declared"), QStringLiteral("Gap declared")},
    };
    // A kind without an entry is shown as its raw word instead of leaving the label blank.
    QString label = labels.value(event.kind, event.kind);
    // Only a transfer names the other side: with the counterparty "Museum" the label reads "Handed
    // on to Museum".
    if (event.kind == u"transfer" && event.counterpartyLabel)
        label += QStringLiteral(" to ") + *event.counterpartyLabel;
    return label;
}

// The day given for the event wins over the time its record was created. The text is cut, not
// parsed: a full ISO timestamp keeps its first ten characters, the date part, and a bare
// four-digit year stays whole.
QString provenanceEventDate(const ProvenanceEvent& event) {
    const QString date = event.occurredOn.value_or(event.createdAt);
    return date.size() >= 10 ? date.left(10) : date;
}

// The switch has no default, so compilers can warn when a new confidence lacks a case. The empty
// return after it covers values outside the enum.
QString provenanceConfidenceText(ProvenanceConfidence confidence) {
    switch (confidence) {
    case ProvenanceConfidence::confirmed:
        return QStringLiteral("Confirmed by both parties");
    case ProvenanceConfidence::attested:
        return QStringLiteral("Recorded by one party");
    case ProvenanceConfidence::asserted:
        return QStringLiteral("Asserted, unconfirmed");
    case ProvenanceConfidence::gap:
        return QStringLiteral("History unknown");
    }
    return {};
}

// Keeps the same cases as provenanceConfidenceText; a new confidence needs an entry in both, or
// its line gets an empty colour.
QString provenanceConfidenceColour(ProvenanceConfidence confidence) {
    switch (confidence) {
    case ProvenanceConfidence::confirmed:
        return QStringLiteral("#00E5FF");
    case ProvenanceConfidence::attested:
        return QStringLiteral("#C9CED8");
    case ProvenanceConfidence::asserted:
        return QStringLiteral("#FFAB00");
    case ProvenanceConfidence::gap:
        return QStringLiteral("#8A909C");
    }
    return {};
}

// The handle comes first, then the display name, then "someone". An event by the handle "maker"
// that both parties confirmed reads "by @maker · Confirmed by both parties".
QString provenanceActorLine(const ProvenanceEvent& event) {
    const QString actor = event.actorHandle ? u'@' + *event.actorHandle
                                            : event.actorDisplayName.value_or(QStringLiteral("someone"));
    return QStringLiteral("by ") + actor + QStringLiteral(" \u00b7 ") +
           provenanceConfidenceText(confidenceOf(event));
}

ProvenanceChainController::ProvenanceChainController(ProviderContainer& container, Knife item, Clock& clock,
                                                     QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_item(std::move(item))
    , m_clock(clock)
    , m_member(readOr(container, currentUserIdProvider, std::optional<QString>())) {
    // A window without a backend client (a page shown on its own) has nobody signed in.
    try {
        container.listen(this, currentUserIdProvider,
                         [this](const auto&, const std::optional<QString>& member) {
                             // Compared with the member at construction, not with the previous
                             // value, so a change back to that member emits nothing.
                             if (member != m_member)
                                 Q_EMIT accountChanged();
                         });
    } catch (const std::exception&) {
    }
    // An item without a record has nothing to load, so it counts as loaded with no events.
    // Returning here also keeps applyRecord() from dereferencing the missing id.
    if (!m_item.provenanceItemId) {
        m_recordState = RecordState::Loaded;
        return;
    }
    // The first state is read by the applyRecord() call below instead of through the listener, so
    // construction emits no changed().
    container.listen(this, provenanceChainProvider(*m_item.provenanceItemId),
                     [this](const auto&, const auto&) {
                         applyRecord();
                         Q_EMIT changed();
                     },
                     {.fireImmediately = false});
    applyRecord();
}

void ProvenanceChainController::applyRecord() {
    const auto state = m_container.read(provenanceChainProvider(*m_item.provenanceItemId));
    // A reload that still has its previous value counts as loaded, so the chain stays visible
    // during a refresh. Loading is reported only when there is nothing to show yet.
    if (state.isData() || (state.isLoading() && state.hasValue())) {
        m_recordState = RecordState::Loaded;
        m_events = *state.valueOrNull();
    } else if (state.isError()) {
        m_recordState = RecordState::Failed;
        // Asking a failed state for its value rethrows the stored error, which makes it the
        // current exception that failureText() needs.
        try {
            (void)state.value();
        } catch (...) {
            m_recordError = failureText(std::current_exception());
        }
    } else {
        m_recordState = RecordState::Loading;
    }
}

std::optional<QString> ProvenanceChainController::signedInMember() const {
    return readOr(m_container, currentUserIdProvider, std::optional<QString>());
}

// The member must be signed in, be the one this controller was made for and own the item. After a
// switch of account this is false even if the new member's id matches the item.
bool ProvenanceChainController::owner() const {
    const std::optional<QString> member = signedInMember();
    return member && member == m_member && *member == m_item.userId;
}

std::optional<QString> ProvenanceChainController::summary() const {
    if (m_recordState != RecordState::Loaded || m_events.empty())
        return std::nullopt;
    return provenanceSummary(m_events);
}

// Links made here can be cancelled even when the record failed to load; otherwise a loaded record
// with at least one event is needed.
bool ProvenanceChainController::canCancel() const {
    return owner() && (m_transfer || (m_recordState == RecordState::Loaded && !m_events.empty()));
}

QCoro::Task<void> ProvenanceChainController::recordHandOff() {
    if (m_busy || !owner())
        co_return;
    // The coroutine can outlive the controller, so members may be touched after a wait only once
    // this pointer has been checked.
    QPointer<ProvenanceChainController> self(this);
    // Both services are held in locals, so the running call and the error haptics below still work
    // if the controller goes away.
    const std::shared_ptr<Haptics> haptics = m_container.read(hapticsProvider);
    const std::shared_ptr<ProvenanceRepository> repository = m_container.read(provenanceRepositoryProvider);
    haptics->selectionClick();
    m_busy = true;
    m_error.clear();
    m_notice.clear();
    Q_EMIT changed();
    std::optional<QString> failure;
    try {
        QCoro::Task<ProvenanceTransfer> call = repository->transfer(m_item.id);
        ProvenanceTransfer links = co_await std::move(call);
        // If the member changed during the call, the links are dropped and no success is shown;
        // the busy flag is still released below.
        if (self && owner()) {
            haptics->heavyImpact();
            m_container.invalidate(knifeProvider(m_item.id));
            m_container.invalidate(vaultListProvider);
            m_transfer = std::move(links);
        }
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (...) {
        failure = kHandOffFailed;
    }
    // A coroutine cannot wait inside a catch block, so the handlers only note the text. The busy
    // flag stays set until the haptic pattern ends, which also refuses a new attempt until then.
    if (failure) {
        QCoro::Task<void> pattern = haptics->error();
        co_await std::move(pattern);
    }
    if (!self)
        co_return;
    if (failure)
        m_error = *failure;
    m_busy = false;
    Q_EMIT changed();
}

void ProvenanceChainController::copyLink(const std::function<void(const QString&)>& copy) {
    if (!m_transfer)
        return;
    copy(m_transfer->webLink);
    m_container.read(hapticsProvider)->selectionClick();
    m_copied = true;
    Q_EMIT changed();
    QPointer<ProvenanceChainController> self(this);
    // The controller pointer is passed as a parameter and not captured: parameters are copied into
    // the coroutine's frame, while captures would die with this temporary lambda before the 1500
    // ms are over.
    [](QPointer<ProvenanceChainController> self, Clock& clock) -> QCoro::Task<void> {
        QCoro::Task<void> wait = clock.sleep(std::chrono::milliseconds(1500));
        co_await std::move(wait);
        if (!self)
            co_return;
        self->m_copied = false;
        Q_EMIT self->changed();
    }(self, m_clock);
}

std::optional<ShareRequest> ProvenanceChainController::shareLink(QRect anchor) {
    if (!m_transfer)
        return std::nullopt;
    m_container.read(hapticsProvider)->selectionClick();
    // An empty anchor, such as one of zero width, is replaced by a 1 by 1 rectangle at the origin,
    // so the request never carries an empty one.
    return ShareRequest{.text = QStringLiteral("Claim this DADAV hand-off:\n") + m_transfer->webLink +
                                QStringLiteral("\n\nOpen directly in the DADAV app:\n") + m_transfer->appLink,
                        .subject = kShareSubject,
                        .anchor = anchor.isEmpty() ? QRect(0, 0, 1, 1) : anchor};
}

QCoro::Task<void> ProvenanceChainController::cancelLinks(std::function<QCoro::Task<bool>()> ask) {
    if (m_busy || m_confirming || !owner())
        co_return;
    QPointer<ProvenanceChainController> self(this);
    // Set while the question is open, so a second press cannot ask again. It is separate from the
    // busy flag because no request is running yet.
    m_confirming = true;
    QCoro::Task<bool> question = ask();
    const bool yes = co_await std::move(question);
    if (!self)
        co_return;
    m_confirming = false;
    // Checked again because the question may have stayed open for long: recordHandOff() does not
    // look at m_confirming and may have started, or the account may have changed.
    if (!yes || m_busy || !owner())
        co_return;
    // owner() has just shown that m_member holds a value. The copy also fixes whose cancellation
    // this is for the comparison after the wait.
    const QString member = *m_member;
    const std::shared_ptr<Haptics> haptics = m_container.read(hapticsProvider);
    const std::shared_ptr<ProvenanceRepository> repository = m_container.read(provenanceRepositoryProvider);
    m_busy = true;
    m_error.clear();
    m_notice.clear();
    Q_EMIT changed();
    std::optional<QString> failure;
    try {
        QCoro::Task<void> call = repository->cancelTransfer(m_item.id, member);
        co_await std::move(call);
        // The notice is only for the member who asked. Dropping the transfer also makes copyLink()
        // and shareLink() do nothing from here on.
        if (self && signedInMember() == member) {
            m_transfer.reset();
            m_copied = false;
            m_notice = kCancelled;
        }
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (...) {
        failure = kCancelFailed;
    }
    if (!self)
        co_return;
    if (failure)
        m_error = *failure;
    m_busy = false;
    Q_EMIT changed();
}

} // namespace dadav
