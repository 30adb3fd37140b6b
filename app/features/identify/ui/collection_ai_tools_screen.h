// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/vault/collection_ai_tools_controller.h"

#include <QWidget>

#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace dadav {

class ProviderContainer;
class ToggleSwitch;

// The confirmation of one job: true for "Start · up to <c> credits"; a dismissal is no.
// Keys: "aiToolsCancel", "aiToolsStart".
[[nodiscard]] QCoro::Task<bool> confirmCollectionAiJob(QWidget* context, CollectionAiPlan plan,
                                                       std::optional<int> balance);

// The page at "/vault/ai-tools" where the member starts a collection-wide AI job.
// Keys: "aiToolsScreen", "aiToolsBalance", "aiToolsIntro", "aiToolsHighAccuracy",
// "aiToolsHighAccuracyNote", "aiToolsLoading", "aiToolsLoadFailed", "aiToolsRetry",
// "aiToolsCard<i>", "aiToolsCardTitle<i>", "aiToolsCardLine<i>", "aiToolsReview<i>" (i from 0 in
// the actions' order), "aiToolsProgress", "aiToolsProgressLine", "aiToolsRunning",
// "aiToolsStopNote", "aiToolsStop", "aiToolsMessage".
class CollectionAiToolsScreen final : public QWidget {
    Q_OBJECT
public:
    // `confirm` empty: the page's own dialog.
    CollectionAiToolsScreen(ProviderContainer& container, CollectionAiToolsController::Confirm confirm = {},
                            Clock& clock = Clock::system(), QWidget* parent = nullptr);

    [[nodiscard]] CollectionAiToolsController& controller() const { return *m_controller; }

private:
    struct Card {
        QLabel* line = nullptr;
        QPushButton* review = nullptr;
    };

    void render();

    CollectionAiToolsController* m_controller = nullptr;
    QLabel* m_balance = nullptr;
    ToggleSwitch* m_high = nullptr;
    QProgressBar* m_loading = nullptr;
    QWidget* m_loadFailed = nullptr;
    QPushButton* m_retry = nullptr;
    std::vector<Card> m_cards;
    QProgressBar* m_progress = nullptr;
    QLabel* m_progressLine = nullptr;
    QWidget* m_runningBox = nullptr;
    QLabel* m_running = nullptr;
    QLabel* m_message = nullptr;
};

} // namespace dadav
