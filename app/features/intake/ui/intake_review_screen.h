// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/vault/widgets/ui/knife_thumbnails.h"

#include <QCoroTask>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

class QListView;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace dadav {

class Haptics;
class IntakeRepository;
class IntakeReviewModel;

namespace intake_text {
inline const QString kRemoveUnconfirmedTitle = QStringLiteral("Remove an unconfirmed save?");
inline const QString kRemoveUnconfirmedText =
    QStringLiteral("This item may already be in your collection. Check there before creating another item. "
                   "Removing it from this batch will not delete a saved item.");
} // namespace intake_text

// The intake batch at "/vault/intake/review": entries grouped by status with what each lookup
// found, a price per entry, per-entry actions, and "Add all to vault" for the ready ones, after
// which the snack bar offers to print labels for the added items.
// Keys: "intakeReviewScreen", "intakeScanMore", "intakeEmpty", "intakeBackToScanner",
// "intakeReviewList" (the painted rows), "intakePrice" (a row's price editor), "intakeRowMenu" with
// actions "intakeRowDuplicate", "intakeRowRetry", "intakeRowRemove", "intakeBottomBar",
// "intakeAddProgress", "intakeAddAll"; the removal question's "intakeKeepInBatch" and
// "intakeRemoveFromBatch".
class IntakeReviewScreen final : public QWidget {
    Q_OBJECT

public:
    struct Services {
        std::shared_ptr<IntakeRepository> repository;
        std::shared_ptr<Haptics> haptics;
        // The bytes of a picture at an address (covers and uploaded photos).
        CoverFetch coverFetch;
        // Replaces the current location.
        std::function<void(QString location)> go;
        // The app bar's back control.
        std::function<void()> back;
        // Opens a page on top, with the route's extra value.
        std::function<void(QString location, QVariant extra)> push;
        // Hands every later queue of the signed-in member (a new one after an account change) to
        // `follow`, for as long as `owner` lives.
        std::function<void(QObject* owner, std::function<void(std::shared_ptr<IntakeRepository>)> follow)>
            followRepository;
    };

    explicit IntakeReviewScreen(Services services, QWidget* parent = nullptr);
    ~IntakeReviewScreen() override;

    [[nodiscard]] IntakeReviewModel& model() const { return *m_model; }
    [[nodiscard]] QListView& list() const { return *m_list; }
    [[nodiscard]] bool isAddingAll() const { return m_addingAll; }

    // The row's parts, as the list's clicks reach them (tests press them through these too).
    void openEntry(const QString& id);
    void showRowMenu(const QString& id, QPoint globalPosition);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows `repository` in place of the queue shown so far.
    void setRepository(std::shared_ptr<IntakeRepository> repository);
    void watchQueue();
    void showState();
    void renderBottom();
    QCoro::Task<void> removeEntry(QString id);
    QCoro::Task<void> commitAll();

    Services m_services;
    bool m_addingAll = false;
    int m_done = 0;
    int m_total = 0;

    KnifeThumbnails* m_thumbnails = nullptr;
    IntakeReviewModel* m_model = nullptr;
    QStackedWidget* m_pages = nullptr;
    QListView* m_list = nullptr;
    QWidget* m_bottom = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_addAll = nullptr;
    QMetaObject::Connection m_queueChanges;
};

} // namespace dadav
