// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QListView;
class QStackedWidget;
class QVBoxLayout;

namespace dadav {

class AvatarPictures;
class FriendsModel;
class Haptics;
class ProviderContainer;
struct PaintedRowAction;

inline const QString kFriendsEmpty = QStringLiteral("No friends yet. Use Find people to meet collectors.");
inline const QString kFriendsLoadFailed = QStringLiteral("Couldn't load your friends.");
inline const QString kRespondFailed =
    QStringLiteral("Couldn't update that friend request. Please try again.");
inline const QString kRemoveFriendFailed = QStringLiteral("Couldn't remove that friend. Please try again.");
inline const QString kCancelRequestFailed =
    QStringLiteral("Couldn't cancel that friend request. Please try again.");

// "/messages/friends" and "/community/friends": requests waiting for an answer, friends and one's own
// unanswered requests, with every action on them. Keys: "friendsScreen", "friendsInvite",
// "friendsFindPeople", "friendsLoading", "friendsError", "friendsEmpty", "friendsList".
class FriendsScreen final : public QWidget {
    Q_OBJECT
public:
    explicit FriendsScreen(ProviderContainer& container, QWidget* parent = nullptr);
    ~FriendsScreen() override;

    [[nodiscard]] FriendsModel& model() const { return *m_model; }
    [[nodiscard]] QListView& list() const { return *m_list; }

    // What the tiles' controls do, by row.
    QCoro::Task<void> respond(int row, bool accept);
    QCoro::Task<void> message(int row);
    QCoro::Task<void> remove(int row);
    QCoro::Task<void> cancel(int row);
    void open(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render();
    void clicked(const QModelIndex& index);
    // The tile's painted buttons, for assistive technology.
    [[nodiscard]] std::vector<PaintedRowAction> rowActions(int row);

    ProviderContainer& m_container;
    std::shared_ptr<Haptics> m_haptics;
    AvatarPictures* m_avatars = nullptr;
    FriendsModel* m_model = nullptr;
    QListView* m_list = nullptr;
    QStackedWidget* m_pages = nullptr;
    QVBoxLayout* m_errorHost = nullptr;
    QPointer<QWidget> m_error;
    // Where the last click on the list landed, in the viewport's coordinates.
    QPoint m_clickAt;
};

} // namespace dadav
