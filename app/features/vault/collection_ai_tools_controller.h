// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/state/provider.h"
#include "features/vault/collection_ai.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class ProviderContainer;

namespace collection_ai_tools_text {
inline const QString kTitle = QStringLiteral("Collection AI tools");
inline const QString kBalancePrefix = QStringLiteral("Credit balance: ");
inline const QString kBalanceLoading = QStringLiteral("loading\u2026");
inline const QString kIntro =
    QStringLiteral("Choose an action for your active, unsold collection. Each job "
                   "confirms its exact work list and maximum cost before starting.");
inline const QString kHighAccuracy = QStringLiteral("High accuracy");
inline const QString kHighAccuracyNote = QStringLiteral(
    "Photos: 2 credits per piece. Specs: 3 credits per piece. Values: up to 2 credits in either mode.");
inline const QString kLoadFailed = QStringLiteral("Could not load the collection.");
inline const QString kRetry = QStringLiteral("Retry");
inline const QString kReview = QStringLiteral("Review");
inline const QString kStopNote =
    QStringLiteral("Stopping prevents later chunks. Submitted work may still finish and use credits.");
inline const QString kStop = QStringLiteral("Stop");
inline const QString kStopping = QStringLiteral("Stopping after submitted work\u2026");
inline const QString kAccountChanged = QStringLiteral("Your account changed. Reopen AI tools.");
inline const QString kCancel = QStringLiteral("Cancel");
inline const QString kPreserved =
    QStringLiteral("Manual values, owner-uploaded photos and entered specs are preserved. You can stop later "
                   "chunks; work already submitted may finish and use credits.");
} // namespace collection_ai_tools_text

// True while the AI tools page runs a job or has its confirmation open: the page's route refuses
// to be left meanwhile.
extern const StateProvider<bool> collectionAiToolsHeldProvider;

// "<n> eligible · up to <c> credits".
[[nodiscard]] QString collectionAiCardLine(const CollectionAiPlan& plan);
// "<checked> / <total> checked · <updated> updated".
[[nodiscard]] QString collectionAiProgressLine(const CollectionAiProgress& progress);
// The confirmation's text, with the balance read as it opened.
[[nodiscard]] QString collectionAiConfirmText(const CollectionAiPlan& plan, std::optional<int> balance);
// "Start · up to <c> credits".
[[nodiscard]] QString collectionAiStartLabel(const CollectionAiPlan& plan);

// The AI tools page without a window: the cards' plans, the confirmation, the job with its progress
// and stop, the closing sentence and the refreshes afterwards. Owned by the page; closing the page
// stops a running job, whose refreshes still run through the window's container.
class CollectionAiToolsController final : public QObject {
    Q_OBJECT
public:
    // Asks the member to start `plan`; true for yes.
    using Confirm = std::function<QCoro::Task<bool>(CollectionAiPlan plan, std::optional<int> balance)>;

    enum class ListState { Loading, Failed, Ready };

    static constexpr Clock::Duration kRefreshLimit = std::chrono::seconds(10);

    CollectionAiToolsController(ProviderContainer& container, Confirm confirm, Clock& clock = Clock::system(),
                                QObject* parent = nullptr);
    ~CollectionAiToolsController() override;

    // One plan per action, in the cards' order, from the collection as it is now.
    [[nodiscard]] std::vector<CollectionAiPlan> plans() const;
    [[nodiscard]] bool reviewEnabled(const CollectionAiPlan& plan) const;
    [[nodiscard]] ListState listState() const;
    [[nodiscard]] std::optional<int> balance() const;
    // "Credit balance: <b>" or "Credit balance: loading…".
    [[nodiscard]] QString balanceLine() const;

    [[nodiscard]] bool highAccuracy() const { return m_highAccuracy; }
    void setHighAccuracy(bool on);
    [[nodiscard]] bool running() const { return m_runner != nullptr; }
    [[nodiscard]] bool confirming() const { return m_confirming; }
    // Whether the page may be left by its back action.
    [[nodiscard]] bool mayLeave() const { return !running() && !m_confirming; }
    [[nodiscard]] const std::optional<CollectionAiPlan>& runningPlan() const { return m_plan; }
    [[nodiscard]] const std::optional<CollectionAiProgress>& progress() const { return m_progress; }
    [[nodiscard]] const std::optional<QString>& message() const { return m_message; }

    // The job flow of a card's "Review".
    QCoro::Task<void> review(CollectionAiPlan plan);
    void stop();
    void retry();

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] std::optional<QString> memberId() const;
    void memberChanged();
    void publishHeld(bool held);

    ProviderContainer& m_container;
    Confirm m_confirm;
    Clock& m_clock;
    bool m_highAccuracy = false;
    bool m_confirming = false;
    bool m_held = false; // what collectionAiToolsHeldProvider was last set to
    std::shared_ptr<CollectionAiRunner> m_runner;
    std::optional<CollectionAiPlan> m_plan;
    std::optional<CollectionAiProgress> m_progress;
    std::optional<QString> m_message;
};

} // namespace dadav
