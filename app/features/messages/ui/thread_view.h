// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/messages/conversation_view.h"
#include "features/messages/messages_records.h"
#include "shared/linked_text.h"

#include <QAbstractListModel>
#include <QCache>
#include <QCoroTask>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QListView>
#include <QMultiHash>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

namespace dadav {

// One message as the thread paints it.
struct ThreadRow {
    Message message;
    MessageCard card;
    BodyShown body = BodyShown::Linked;
    bool own = false;
};

// The pictures of a thread's cards, decoded on a worker at the size they show and kept while the
// screen lives; a picture that cannot be had is not asked for again.
class ThreadPictures final : public QObject {
    Q_OBJECT
public:
    // The bytes of the picture at `url`; `context` is the page path member-only pictures are asked
    // under ("/k/<token>"), empty for the thread itself. Fails for a picture not to be shown.
    using Fetch = std::function<QCoro::Task<QByteArray>(QString url, QString context)>;
    enum class State { Loading, Ready, Failed };
    struct Picture {
        State state = State::Loading;
        QImage image;
    };
    static constexpr int kPhotoDecodeWidth = 720;
    static constexpr int kThumbDecodeEdge = 112;

    explicit ThreadPictures(Fetch fetch, QObject* parent = nullptr);

    // What is known of the picture; the first call starts its load.
    [[nodiscard]] Picture photo(const QString& url);
    [[nodiscard]] Picture thumbnail(const QString& url, const QString& context);

Q_SIGNALS:
    void ready(const QString& url);

private:
    [[nodiscard]] Picture lookup(const QString& url, const QString& context, bool thumb);
    QCoro::Task<void> load(QString key, QString url, QString context, bool thumb);

    Fetch m_fetch;
    QCache<QString, QImage> m_images;
    QSet<QString> m_loading;
    QSet<QString> m_failed;
};

// The messages of one conversation, oldest first.
class ThreadModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        RowRole = Qt::UserRole + 1, // const ThreadRow*
        OwnRole,                    // bool
        MessageIdRole,              // QString
    };

    explicit ThreadModel(QObject* parent = nullptr);

    // A new thread always resets: the view then jumps to its end.
    void setThread(const std::vector<Message>& messages, const QString& memberId);
    [[nodiscard]] const ThreadRow& row(int index) const { return m_rows[static_cast<std::size_t>(index)]; }
    // Repaints the rows that show `url`.
    void pictureReady(const QString& url);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<ThreadRow> m_rows;
    QMultiHash<QString, int> m_rowsOfPicture;
};

// Where the parts of one bubble sit in its row.
struct BubbleLayout {
    QRectF bubble;
    QRectF card;
    QRectF picture; // the photo or the item's thumbnail
    QRectF body;
    qreal height = 0;
};

// Paints a row as a bubble: the member's own on the right in the accent, others on the left, at
// most 78 % of the view's width, corners of 18 but 5 at the bottom on the sender's side.
class ThreadDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr qreal kMaxWidthShare = 0.78;
    static constexpr qreal kPhotoMaxHeight = 280;

    ThreadDelegate(ThreadPictures& pictures, QString siteHost, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    [[nodiscard]] BubbleLayout layout(const ThreadRow& row, const QRect& rect) const;
    // The address of the body link at `point` (row coordinates as `rect`), if any.
    [[nodiscard]] std::optional<QString> linkAt(const ThreadRow& row, const QRect& rect, QPointF point) const;

private:
    // A body's laid-out height and widest line at a width.
    struct Measured {
        int widthKey = -1;
        qreal height = 0;
        qreal width = 0;
    };
    [[nodiscard]] Measured measure(const ThreadRow& row, qreal width) const;
    [[nodiscard]] qreal cardHeight(const ThreadRow& row, qreal width) const;

    ThreadPictures& m_pictures;
    QString m_siteHost;
    QFont m_font;
    QFont m_cardFont;
    QFont m_cardStrong;
    QFontMetricsF m_metrics;
    // Measured bodies by message id, for the width they were measured at: rows are measured often
    // while scrolling.
    mutable QHash<QString, Measured> m_measured;
};

// The thread's list: model/view, one scroll, jumps to its end after each build of the loaded list.
// A press held for kLongPress, or the context menu, is a long press; a press let go sooner a tap.
class ThreadView final : public QListView {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;

    explicit ThreadView(QWidget* parent = nullptr);
    // Scrolls to the newest message once the frame that shows the new rows is drawn.
    void jumpToEndAfterPaint();
    // Rows are measured again on the next turn (a picture's height became known).
    void remeasure() { scheduleDelayedItemsLayout(); }

Q_SIGNALS:
    void tapped(const QModelIndex& index, QPoint at);
    void longPressed(const QModelIndex& index);

protected:
    bool viewportEvent(QEvent* event) override;

private:
    bool m_jumpPending = false;
    QTimer* m_hold = nullptr;
    QPersistentModelIndex m_pressed;
    QPoint m_pressAt;
};

} // namespace dadav
