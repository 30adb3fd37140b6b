// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/compare/compare_records.h"
#include "features/social/social_records.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace dadav {

class Haptics;
class ProviderContainer;
class ProviderSubscription;

// What the comparison views need from outside the provider container.
struct CompareScreenServices {
    // The app bar's back: pop, or "/messages" when there is nothing to pop.
    std::function<void()> back;
    std::shared_ptr<Haptics> haptics;
};

// No live comparison: send a request. Keys: "compareIdle", "compareIdleHeading", "compareIdleText",
// "compareSendRequest".
class CompareIdleView final : public QWidget {
    Q_OBJECT
public:
    CompareIdleView(ProviderContainer& container, PublicProfile partner, std::optional<Comparison> previous,
                    CompareScreenServices services, QWidget* parent = nullptr);

private:
    QCoro::Task<void> request();
    void setBusy(bool busy);

    ProviderContainer& m_container;
    PublicProfile m_partner;
    CompareScreenServices m_services;
    QPushButton* m_send = nullptr;
    bool m_busy = false;
};

// A request waits for an answer. Keys: "comparePending", "comparePendingHeading",
// "compareCancelRequest" (the initiator's), "compareDecline" and "compareAccept" (the partner's).
class ComparePendingView final : public QWidget {
    Q_OBJECT
public:
    ComparePendingView(ProviderContainer& container, PublicProfile partner, Comparison comparison,
                       QString memberId, CompareScreenServices services, QWidget* parent = nullptr);

private:
    QCoro::Task<void> answer(std::optional<bool> accept); // none: the initiator's cancel
    void setBusy(bool busy);

    ProviderContainer& m_container;
    PublicProfile m_partner;
    Comparison m_comparison;
    CompareScreenServices m_services;
    std::vector<QPushButton*> m_buttons;
    bool m_busy = false;
};

// Both collections side by side and the verdict. Keys: "compareActive", "compareLoading",
// "compareYouCard", "comparePartnerCard" (each with "...Label", "...Pieces", "...Value"),
// "compareJudgeHint", "compareRunVerdict", "compareBothNeedItems", "compareVerdict",
// "compareVerdictMargin", "compareVerdictOutcome", "compareVerdictYouScore",
// "compareVerdictPartnerScore", "compareVerdictText", "compareUpgradeIdea", "compareError",
// "compareRerunVerdict", "compareEnd".
class CompareActiveView final : public QWidget {
    Q_OBJECT
public:
    CompareActiveView(ProviderContainer& container, PublicProfile partner, Comparison comparison,
                      QString memberId, CompareScreenServices services, QWidget* parent = nullptr);

    [[nodiscard]] const QString& comparisonId() const { return m_comparisonId; }

private:
    QCoro::Task<void> load();
    QCoro::Task<void> judge();
    QCoro::Task<void> end();
    void render();

    ProviderContainer& m_container;
    PublicProfile m_partner;
    Comparison m_comparison;
    QString m_comparisonId;
    QString m_memberId;
    CompareScreenServices m_services;
    bool m_loading = true;
    bool m_judging = false;
    std::optional<std::vector<SharedKnife>> m_items;
    std::optional<ComparisonAssessment> m_assessment;
    std::optional<QString> m_error;
    QVBoxLayout* m_host = nullptr;
    QPointer<QWidget> m_content;
};

// The body for one partner: the signed-in member's comparison with them, in one of the three views.
class CompareBody final : public QWidget {
    Q_OBJECT
public:
    CompareBody(ProviderContainer& container, PublicProfile partner, CompareScreenServices services,
                QWidget* parent = nullptr);

private:
    void render();

    ProviderContainer& m_container;
    PublicProfile m_partner;
    CompareScreenServices m_services;
    QVBoxLayout* m_host = nullptr;
    QPointer<QWidget> m_content;
    // The active view shown, kept while the same comparison stays active for the same member.
    QPointer<CompareActiveView> m_active;
    QString m_activeMember;
};

// "/compare/:handle": comparing vaults with the member of that handle (without "@"). Keys:
// "compareScreen", "compareLoadingProfile", "compareProfileError", "compareProfileNotFound",
// "compareSignIn", "compareLoadingComparison", "compareComparisonError".
class CompareScreen final : public QWidget {
    Q_OBJECT
public:
    CompareScreen(ProviderContainer& container, QString handle, CompareScreenServices services,
                  QWidget* parent = nullptr);

private:
    void render();

    ProviderContainer& m_container;
    QString m_handle;
    CompareScreenServices m_services;
    QVBoxLayout* m_host = nullptr;
    QPointer<QWidget> m_content;
    std::optional<QString> m_shownProfile;
};

} // namespace dadav
