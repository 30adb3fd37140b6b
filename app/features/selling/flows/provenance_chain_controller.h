// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/platform/share_service.h"
#include "data/knife.h"
#include "features/selling/provenance_records.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace dadav {

class ProviderContainer;
class ProviderSubscription;

namespace provenance_chain_text {
inline const QString kEmpty =
    QStringLiteral("No ownership record yet. Recording a hand-off when you sell starts one \u2014 the buyer "
                   "confirms it, and "
                   "the next owner sees a chain instead of taking someone\u2019s word for it.");
inline const QString kHandOffFailed =
    QStringLiteral("Could not confirm the hand-off. Refresh before trying again.");
inline const QString kCancelFailed = QStringLiteral("Could not confirm cancellation. Try again.");
inline const QString kCancelled =
    QStringLiteral("Unclaimed links expired. You can now record a loan if the item is eligible.");
inline const QString kShareSubject = QStringLiteral("DADAV ownership hand-off");
} // namespace provenance_chain_text

// The texts of one event row.
[[nodiscard]] QString provenanceKindLabel(const ProvenanceEvent& event);
// `occurred_on`, else `created_at`, cut to its first ten characters (an ISO time shows its date).
[[nodiscard]] QString provenanceEventDate(const ProvenanceEvent& event);
// "by <actor> · <confidence text>".
[[nodiscard]] QString provenanceActorLine(const ProvenanceEvent& event);
[[nodiscard]] QString provenanceConfidenceText(ProvenanceConfidence confidence);
// The dot's colour, "#RRGGBB".
[[nodiscard]] QString provenanceConfidenceColour(ProvenanceConfidence confidence);

// The ownership record of one item and its owner's hand-off. Made for one item and one signed-in
// member: the card makes a new one when either changes, so a link never outlives its account.
// Results that arrive after it has gone are dropped.
class ProvenanceChainController final : public QObject {
    Q_OBJECT
public:
    enum class RecordState { Loading, Failed, Loaded };

    ProvenanceChainController(ProviderContainer& container, Knife item, Clock& clock = Clock::system(),
                              QObject* parent = nullptr);

    [[nodiscard]] const Knife& item() const { return m_item; }
    [[nodiscard]] bool owner() const;
    [[nodiscard]] RecordState recordState() const { return m_recordState; }
    [[nodiscard]] const QString& recordError() const { return m_recordError; }
    [[nodiscard]] const std::vector<ProvenanceEvent>& events() const { return m_events; }
    // The summary when the record is loaded and has events.
    [[nodiscard]] std::optional<QString> summary() const;

    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] bool confirming() const { return m_confirming; }
    [[nodiscard]] const std::optional<ProvenanceTransfer>& transfer() const { return m_transfer; }
    [[nodiscard]] const QString& error() const { return m_error; }
    [[nodiscard]] const QString& notice() const { return m_notice; }
    [[nodiscard]] bool copied() const { return m_copied; }
    // For the owner: with a current link, or once the record has an event.
    [[nodiscard]] bool canCancel() const;

    QCoro::Task<void> recordHandOff();
    // Puts the web link through `copy`, marks it copied for 1500 ms.
    void copyLink(const std::function<void(const QString&)>& copy);
    // What the share sheet gets, after a selection haptic; none without a current link.
    [[nodiscard]] std::optional<ShareRequest> shareLink(QRect anchor);
    // `ask` shows the question and answers true for "Cancel links".
    QCoro::Task<void> cancelLinks(std::function<QCoro::Task<bool>()> ask);

Q_SIGNALS:
    void changed();
    // Another member signed in (or out): the card starts afresh with a new controller.
    void accountChanged();

private:
    void applyRecord();
    [[nodiscard]] std::optional<QString> signedInMember() const;

    ProviderContainer& m_container;
    Knife m_item;
    Clock& m_clock;
    std::optional<QString> m_member; // at the card's start
    RecordState m_recordState = RecordState::Loading;
    QString m_recordError;
    std::vector<ProvenanceEvent> m_events;
    bool m_busy = false;
    bool m_confirming = false;
    std::optional<ProvenanceTransfer> m_transfer;
    QString m_error;
    QString m_notice;
    bool m_copied = false;
};

} // namespace dadav
