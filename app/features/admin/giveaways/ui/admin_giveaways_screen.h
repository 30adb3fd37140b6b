// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/time/timestamp.h"
#include "features/admin/giveaways/admin_giveaway_card.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QListView;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace dadav {

class AdminGiveawayCardDelegate;
class AdminGiveawayCardModel;
class ProviderContainer;

// Giveaway management ("/admin/giveaways"): the official giveaways in the views "Active / Past" and
// "Archived", one card each with its state and every staff action. A confirmed action, an archive or
// restore and the entrants dialog set the screen's one busy flag, which disables every button.
// Keys: "adminGiveawaysRefresh", "adminGiveawaysCreate", "adminGiveawaysWheel",
// "adminGiveawaysViewActive", "adminGiveawaysViewArchived", "adminGiveawaysEmpty",
// "adminGiveawayCard<i>" with its lines ("giveawayCardTitle", "giveawayCardStatus", ...) and buttons
// (adminGiveawayButtonKey).
class AdminGiveawaysScreen final : public QWidget {
public:
    explicit AdminGiveawaysScreen(ProviderContainer& container, QWidget* parent = nullptr);

    [[nodiscard]] bool isBusy() const { return m_busy; }

private:
    QWidget* buildContent(QWidget* parent);
    void render();
    QWidget* card(const AdminGiveaway& giveaway, int index, Timestamp now, QWidget* parent);
    void act(const AdminGiveaway& giveaway, AdminGiveawayButton button);
    void setBusy(bool busy);
    void refreshEnabled();

    QCoro::Task<void> confirmed(QString title, QString message, std::function<QCoro::Task<void>()> request);
    QCoro::Task<void> archive(AdminGiveaway giveaway);
    QCoro::Task<void> entrants(AdminGiveaway giveaway);
    QCoro::Task<void> showEntrants(AdminGiveaway giveaway);
    // Runs `action` with the busy flag set; a failure plays the error haptic and shows its text in the
    // snack bar, a write that succeeded plays the medium haptic.
    QCoro::Task<void> busyWhile(std::function<QCoro::Task<void>()> action, bool write);
    QCoro::Task<void> fields(AdminFieldsForm form,
                             std::function<QCoro::Task<void>(AdminFieldValues)> request);
    QCoro::Task<void> edit(std::optional<AdminGiveaway> giveaway);
    // After an action that succeeded: the haptic and a fresh list.
    void succeeded();
    void failed(const std::exception& error);

    ProviderContainer& m_container;
    QToolButton* m_refresh = nullptr;
    QPointer<QWidget> m_body;
    QVBoxLayout* m_bodyLayout = nullptr;
    QPointer<QWidget> m_shown;
    QPointer<QListView> m_list;
    AdminGiveawayCardModel* m_model = nullptr;
    AdminGiveawayCardDelegate* m_delegate = nullptr;
    Timestamp m_now;
    bool m_busy = false;
};

} // namespace dadav
