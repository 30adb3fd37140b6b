// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "features/vazez/vazez_history.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace dadav {

class Chip;
class ProviderContainer;
class ProviderSubscription;

// The body for one member: search, platform chips and the current view's rows, fifty a page.
// Keys: "vazezHistorySearch", "vazezHistorySearchButton", "vazezHistoryPlatform0" ... "4",
// "vazezHistoryResults", "vazezHistoryLoading", "vazezHistoryIntro", "vazezHistoryEmpty",
// "vazezHistoryRow0" ..., "vazezHistoryLoadOlder", "vazezHistoryBackToNewest", "errorState".
class VazezHistoryBody final : public QWidget {
    Q_OBJECT
public:
    VazezHistoryBody(ProviderContainer& container, QWidget* parent = nullptr);

    [[nodiscard]] const VazezHistoryQuery& view() const { return m_view; }
    // Applies the search field and `platform` (the current one when none): back to the newest page.
    void apply(std::optional<QString> platform = std::nullopt);

private:
    void show(VazezHistoryQuery view);
    void renderResults();

    ProviderContainer& m_container;
    VazezHistoryQuery m_view;
    QLineEdit* m_search = nullptr;
    std::vector<Chip*> m_chips;
    QVBoxLayout* m_resultsHost = nullptr;
    QPointer<QWidget> m_results;
    QPointer<ProviderSubscription> m_subscription;
};

// "Vazez history" (/vault/snipes): the member's past price checks. A change of account starts a
// fresh body. Keys: "vazezHistoryScreen", "vazezHistorySignIn".
class VazezHistoryScreen final : public QWidget {
    Q_OBJECT
public:
    explicit VazezHistoryScreen(ProviderContainer& container, QWidget* parent = nullptr);

private:
    void rebuild();

    ProviderContainer& m_container;
    QVBoxLayout* m_host = nullptr;
    QPointer<QWidget> m_content;
    std::optional<QString> m_member;
    bool m_built = false;
};

} // namespace dadav
