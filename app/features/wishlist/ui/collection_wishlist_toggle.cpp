// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/wishlist/ui/collection_wishlist_toggle.h"

#include "core/theme/theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

namespace dadav {

namespace {

// Builds a two-part pill switch and turns a click on the inactive half into a navigation request.
// The constructor makes one button for each row of a small table, marks the one whose name equals
// the given side, and connects only the unmarked ones to the signal. Each button paints its own
// highlight on top of the track that the outer widget paints. Which side is marked is settled at
// construction, so showing the other side as active takes a new widget.
constexpr int kPadX = theme::spacing::md;
constexpr int kPadY = theme::spacing::xs + theme::spacing::xxs;
constexpr int kInset = theme::spacing::xxs;

// One side of the switch. The active side is a checked button that stays checked, so that the
// accessibility tree reads which side is shown; the other side is a plain button.
class ToggleSegment final : public QAbstractButton {
public:
    ToggleSegment(const QString& text, bool active, QWidget* parent)
        : QAbstractButton(parent) {
        setText(text);
        setAccessibleName(text);
        // Checkable has to be set before checked, since Qt ignores setChecked() on a button that
        // is not checkable.
        setCheckable(active);
        setChecked(active);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(active ? Qt::ArrowCursor : Qt::PointingHandCursor);
        setFont(theme::monoFont(12, active ? QFont::DemiBold : QFont::Medium));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    [[nodiscard]] QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // Room for the demi-bold face, so that both sides keep one width whichever is active.
        QFont bold = font();
        bold.setWeight(QFont::DemiBold);
        const int width = QFontMetrics(bold).horizontalAdvance(text());
        return {width + 2 * kPadX, metrics.height() + 2 * kPadY};
    }
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // A click on the shown side changes nothing.
    void nextCheckState() override {}

    // Return and Enter go through click(), so they emit the same clicked signal as the mouse.
    // Other keys, Space among them, are left to the base class.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel comes off each edge to keep the smoothed curve inside the widget. A segment
        // 30 high gives a box of 29 and a radius of 14.5, so its ends are full half circles.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal round = box.height() / 2;
        const bool active = isChecked();
        if (active) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(theme::color(theme::Role::Accent, 0.14));
            painter.drawRoundedRect(box, round, round);
        } else if (underMouse() || isDown()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(theme::color(theme::Role::Text, 0.06));
            painter.drawRoundedRect(box, round, round);
        }
        if (hasFocus()) {
            // The ring is moved in by 0.75, half of its 1.5 pen, so that its outer edge falls on
            // the box and is not cut off.
            painter.setPen(QPen(theme::color(theme::Role::Text, 0.85), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), round, round);
        }
        painter.setPen(theme::color(active ? theme::Role::Accent
                                           : (underMouse() ? theme::Role::Text : theme::Role::MutedText)));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

    // paintEvent() picks its colours from underMouse(), so both entering and leaving must ask for
    // a repaint.
    void enterEvent(QEnterEvent* event) override {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent* event) override {
        QAbstractButton::leaveEvent(event);
        update();
    }
};

// `side` is compared with the active name and ends the object name, `label` is the visible and
// spoken text, and `location` is what the signal carries.
struct Side {
    QString side;
    QString label;
    QString location;
};

} // namespace

CollectionWishlistToggle::CollectionWishlistToggle(QString active, QWidget* parent)
    : QWidget(parent)
    , m_active(std::move(active)) {
    setObjectName(QStringLiteral("collectionWishlistToggle"));
    setAccessibleName(QStringLiteral("Collection or wishlist"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    // The margin keeps the segments off the edge, so the track's outline stays visible around
    // them.
    row->setContentsMargins(kInset, kInset, kInset, kInset);
    row->setSpacing(0);
    const Side sides[] = {
        {QStringLiteral("collection"), QStringLiteral("Collection"), QStringLiteral("/vault")},
        {QStringLiteral("wishlist"), QStringLiteral("Wishlist"), QStringLiteral("/wishlist")},
    };
    for (const Side& side : sides) {
        const bool isActive = side.side == m_active;
        auto* segment = new ToggleSegment(side.label, isActive, this);
        segment->setObjectName(QStringLiteral("collectionWishlistToggle-") + side.side);
        if (!isActive) {
            // The lambda runs long after the constructor, when the local table is gone, so it
            // needs its own copy of the location.
            const QString location = side.location;
            connect(segment, &QAbstractButton::clicked, this,
                    [this, location] { Q_EMIT locationRequested(location); });
        }
        m_segments << segment;
        row->addWidget(segment);
    }
}

QList<QWidget*> CollectionWishlistToggle::segments() const {
    // A list of QAbstractButton pointers does not convert to a list of QWidget pointers, so it is
    // copied one by one.
    QList<QWidget*> out;
    for (QAbstractButton* segment : m_segments)
        out << segment;
    return out;
}

void CollectionWishlistToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen one unit wide is centred on its path; on half-pixel coordinates the straight edges
    // fill one whole pixel instead of blurring over two.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal round = box.height() / 2;
    painter.setPen(QPen(theme::color(theme::Role::Line), 1));
    painter.setBrush(theme::color(theme::Role::Field));
    painter.drawRoundedRect(box, round, round);
}

} // namespace dadav
