// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractListModel>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace dadav {

class CarryPostController;
class Haptics;
class KnifeThumbnails;
class ProviderContainer;

// Opens the post sheet over the window of `context` and completes when it closes. A post invalidates
// today's carry and the feed itself, so the caller needs nothing back.
QCoro::Task<void> showCarryPostSheet(ProviderContainer& container, QWidget* context);

// The pieces the search leaves, in the collection's order, each with its key as a role (rows are
// painted, not widgets) and its tick as the check state.
class CarryPostModel final : public QAbstractListModel {
    Q_OBJECT
public:
    // IdRole, SubtitleRole (the category as stored) and CoverRole are the pick sheet's, whose row
    // delegate paints these rows too.
    enum Role { IdRole = Qt::UserRole + 1, SubtitleRole, CoverRole, KeyRole = Qt::UserRole + 16 };

    explicit CarryPostModel(CarryPostController& controller, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // Ticks or unticks the row's piece.
    void toggle(const QModelIndex& index);
    // The row whose key is `key`, or an invalid index.
    [[nodiscard]] QModelIndex indexOfKey(const QString& key) const;

private:
    void ticksChanged();

    CarryPostController& m_controller;
};

// "Post your carry": today's pieces ticked from the vault with a caption, posted to the public feed.
// Keys: "carryPostSheet", "carryPostClose", "carryPostNotice", "carryPostLoadError",
// "carryPostLoading", "carryPostForm", "carryPostIntro", "carryPostPrivateNote", "carryPostSettings",
// "carryPostOfflineNote", "carryPostCaption", "carryPostCaptionCounter", "carryPostExcludedNote",
// "carryPostSearch", "carryPostList", "carryPostEmpty", "carryPostError", "carryPostButton".
class CarryPostSheet final : public QWidget {
    Q_OBJECT
public:
    // `beneath`: the screen the sheet opened over, where the posted notice shows.
    CarryPostSheet(ProviderContainer& container, QWidget* beneath, QWidget* parent = nullptr);
    ~CarryPostSheet() override;

    [[nodiscard]] CarryPostController& controller() const { return *m_controller; }
    [[nodiscard]] CarryPostModel& model() const { return *m_model; }
    // The post button's row, which the sheet keeps in view below the scrolling form.
    [[nodiscard]] QWidget* actions() const { return m_actions; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render();
    void renderBody();
    void close(bool posted);
    void openSettings();
    void startPost();

    ProviderContainer& m_container;
    QPointer<QWidget> m_beneath;
    std::shared_ptr<Haptics> m_haptics;
    CarryPostController* m_controller = nullptr;
    CarryPostModel* m_model = nullptr;
    KnifeThumbnails* m_thumbnails = nullptr;
    QToolButton* m_close = nullptr;
    QLabel* m_notice = nullptr;
    QVBoxLayout* m_bodyColumn = nullptr;
    QWidget* m_loadError = nullptr;
    QWidget* m_loadingBox = nullptr;
    QProgressBar* m_loading = nullptr;
    QWidget* m_form = nullptr;
    QLabel* m_privateNote = nullptr;
    QPushButton* m_settings = nullptr;
    QLabel* m_offlineNote = nullptr;
    QPlainTextEdit* m_caption = nullptr;
    QLabel* m_counter = nullptr;
    QLineEdit* m_search = nullptr;
    QListView* m_list = nullptr;
    QLabel* m_empty = nullptr;
    QLabel* m_error = nullptr;
    QWidget* m_actions = nullptr;
    QPushButton* m_post = nullptr;
    bool m_failureShown = false;
};

} // namespace dadav
