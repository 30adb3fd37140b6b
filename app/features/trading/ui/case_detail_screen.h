// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/trading/case_entry_controllers.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QWidget>

#include <vector>

class QLabel;
class QListView;
class QPlainTextEdit;
class QToolButton;
class QVBoxLayout;

namespace dadav {

class FrostedAppBar;
class KnifeThumbnails;
class ProviderContainer;

// One thread's comments in the order of the answer, with their authors' avatars as they arrive (each
// arrival repaints only the cards of that avatar).
class CaseCommentModel final : public QAbstractListModel {
    Q_OBJECT
public:
    // `avatars` decodes each picture at the card's avatar size; only addresses the avatar rule allows
    // (`backendOrigin`'s public storage, the Gravatar service) are asked of it.
    CaseCommentModel(KnifeThumbnails& avatars, QUrl backendOrigin, QObject* parent = nullptr);
    void setComments(std::vector<CaseComment> comments, std::optional<QString> viewer);
    [[nodiscard]] const CaseComment& comment(int row) const { return m_comments.at(std::size_t(row)); }
    [[nodiscard]] bool reportable(int row) const;
    // The avatar address that may be shown; none paints the author's initial.
    [[nodiscard]] std::optional<QString> avatarUrl(int row) const;
    // The decoded avatar; null while it loads, when it cannot be had, or without an allowed address.
    [[nodiscard]] QImage avatar(int row) const;
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    void avatarReady(const QString& url);

    KnifeThumbnails& m_avatars;
    QUrl m_backendOrigin;
    std::vector<CaseComment> m_comments;
    std::optional<QString> m_viewer;
};

// A comment card: radius 10, a thin border, its author's avatar (or initial), name, date and (when it
// may be reported) a flag.
class CaseCommentDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    [[nodiscard]] static QRect flag(const QRect& card);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

// "/case/:id": one listing or want, its member, its discussion and the composer. Keys: "caseEntryMenu"
// (its actions "caseEntryReport", "caseEntryBlock" or "caseEntryUnblock"), "caseEntryLoading",
// "caseEntryError", "caseEntryGone", "caseEntryTitle", "caseEntryAsk", "caseEntryBody",
// "caseEntryMember", "caseEntryFullRecord", "caseEntryMessage", "deleteCaseWant",
// "caseThread", "caseThreadEmpty", "caseThreadError", "caseComposer", "caseComposerSend".
class CaseDetailScreen final : public QWidget {
    Q_OBJECT
public:
    CaseDetailScreen(ProviderContainer& container, QString id, QWidget* parent = nullptr);

    [[nodiscard]] CaseCommentComposer& composer() const { return *m_composer; }
    [[nodiscard]] CaseViewRecorder& views() const { return *m_views; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void buildEntry(QVBoxLayout& column, const CaseEntryView& entry);
    void buildThread();
    void fitThread();
    void renderComposer();
    void send();
    void messageMember();
    void go(const QString& location, bool push);

    ProviderContainer& m_container;
    QString m_id;
    QUrl m_backendOrigin;
    KnifeThumbnails* m_avatars = nullptr;
    CaseViewRecorder* m_views = nullptr;
    CaseCommentComposer* m_composer = nullptr;
    FrostedAppBar* m_bar = nullptr;
    QToolButton* m_menu = nullptr;
    QVBoxLayout* m_host = nullptr;
    QPointer<QWidget> m_content;
    QVBoxLayout* m_threadHost = nullptr;
    QPointer<QWidget> m_thread;
    CaseCommentModel* m_comments = nullptr;
    QListView* m_threadList = nullptr;
    QWidget* m_composerRow = nullptr;
    QPlainTextEdit* m_composerText = nullptr;
    QToolButton* m_composerSend = nullptr;
    CaseEntryView m_entry;
    QString m_threadKey;
};

} // namespace dadav
