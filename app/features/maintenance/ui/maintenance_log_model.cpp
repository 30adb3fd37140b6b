// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/maintenance/ui/maintenance_log_model.h"

#include "core/theme/theme.h"
#include "data/pretty.h"
#include "features/maintenance/ui/maintenance_ui_common.h"
#include "util/format.h"

#include <nlohmann/json.hpp>

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

namespace dadav {

namespace {

// The card's geometry, shared by painting, sizing and hit-testing.
constexpr int kLogPadX = 14;
// Padding on all four sides comes off a row's rectangle before content is placed, and the gap
// below the card comes off the bottom as well. The row's height therefore includes kLogGap, which
// is how cards get space between them without the view's own spacing.
constexpr int kLogPadY = 12;
constexpr int kLogGap = theme::spacing::sm;
constexpr int kLogTitleHeight = 20;
constexpr int kLogChipHeight = 22;
constexpr int kLogChipPadX = 8;
constexpr int kLogChipSpacing = 6;
constexpr int kLogLineGap = theme::spacing::xs;
constexpr int kLogTrailingGap = 10;
constexpr int kLogIconSize = 18;

// Text is measured with the font it is painted in. These helpers serve both sides, so a change to
// one moves sizing, painting and hit-testing together.
QFont logTitleFont() {
    return theme::uiFont(15, QFont::DemiBold);
}
QFont logChipFont() {
    return theme::monoFont(11, QFont::Medium);
}
QFont logSubtitleFont() {
    return theme::uiFont(12);
}
QFont logCostFont() {
    return theme::monoFont(13, QFont::Bold, true);
}

// A cost takes precedence over the notes icon, and 0 means that nothing stands on the right, so
// the text column may use the full inner width.
int logTrailingWidth(const MaintenanceLogCard& card) {
    if (card.cost)
        return QFontMetrics(logCostFont()).horizontalAdvance(*card.cost);
    return card.notesIcon ? kLogIconSize : 0;
}

// The left column of the card's content at `rect` (the row's rectangle, gap included).
QRect logTextColumn(const MaintenanceLogCard& card, const QRect& rect) {
    // For a row 300 wide the inner width is 300 - 28 = 272. With the notes icon the text column
    // shrinks by 18 + 10 to 244; without a trailing part it stays 272.
    const QRect inner = rect.adjusted(kLogPadX, kLogPadY, -kLogPadX, -kLogPadY - kLogGap);
    const int trailing = logTrailingWidth(card);
    return inner.adjusted(0, 0, trailing > 0 ? -(trailing + kLogTrailingGap) : 0, 0);
}

// A chip's text width, rounded up: the whole-pixel advance may be below the text's real width, and
// a chip that narrow would cut its last letters.
int chipTextWidth(const QString& action) {
    return int(std::ceil(QFontMetricsF(logChipFont()).horizontalAdvance(action)));
}

// Lays the chips out left to right and wraps them at the column's edge, giving one rectangle per
// action in the same order. Painting, height and hit-testing all call this, so chip i is entry i
// in each of them. With a column 100 wide at 0 and chips of 50, 40 and 30, the second starts at 56
// and ends at 96, while the third would start at 102 and so moves to x 0, y 28.
std::vector<QRect> layoutChips(const QStringList& actions, const QRect& column) {
    std::vector<QRect> rects;
    int x = column.left();
    int y = column.top();
    for (const QString& action : actions) {
        // An action wider than the whole column is cut to the column's width; chipText then elides
        // it.
        const int w = std::min(column.width(), chipTextWidth(action) + 2 * kLogChipPadX);
        // The first chip of a line never wraps, or a chip as wide as a narrow column could leave
        // an empty line above it. QRect::right() is left + width - 1, hence the + 1 to get the
        // true edge.
        if (x > column.left() && x + w > column.right() + 1) {
            x = column.left();
            y += kLogChipHeight + kLogChipSpacing;
        }
        rects.emplace_back(x, y, w, kLogChipHeight);
        x += w + kLogChipSpacing;
    }
    return rects;
}

// One line of chips gives 22 and two lines give 22 + 6 + 22 = 50. The early return also covers a
// card with no actions, for which chips.back() would be undefined.
int titleHeight(const MaintenanceLogCard& card, const QRect& column) {
    if (card.actions.size() <= 1)
        return kLogTitleHeight;
    const auto chips = layoutChips(card.actions, column);
    return chips.back().bottom() - column.top() + 1;
}

int subtitleHeight(const QString& subtitle, int width) {
    const QFontMetrics metrics(logSubtitleFont());
    // The box is far taller than any subtitle, so only the width limits the text. The wrap flag
    // has to match the one in paint(), otherwise the reserved height and the drawn lines would
    // disagree. A width of zero or less, possible in a very narrow view, is raised to 1.
    return metrics.boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap, subtitle).height();
}

} // namespace

// Sums up a session for display. The subtitle comes from the first entry alone, while the cost and
// the notes flag look at all entries. Entries stay in their given order because a chip's index is
// used as an index into them.
MaintenanceLogCard maintenanceLogCard(std::vector<Json> session) {
    MaintenanceLogCard card;
    double cost = 0;
    bool anyCost = false;
    bool anyNotes = false;
    for (const Json& entry : session) {
        // Appended for every entry without exception, even if the action text is absent, so that
        // actions and entries keep the same length.
        card.actions.append(pretty(maintenanceText(entry, "action_type")));
        // A cost that is absent or not a JSON number is skipped. A numeric 0 still counts, so a
        // session with just that shows "$0.00"; 12.5 and 3 together show "$15.50".
        if (const Json* value = json::member(entry, "cost"); value && value->is_number()) {
            cost += value->get<double>();
            anyCost = true;
        }
        if (const auto notes = maintenanceText(entry, "notes"); notes && !notes->isEmpty())
            anyNotes = true;
    }
    if (!session.empty()) {
        const Json& first = session.front();
        card.subtitle = shortDate(maintenanceText(first, "action_date"));
        if (const auto by = maintenanceText(first, "performed_by"); by && !by->isEmpty())
            card.subtitle += QStringLiteral(" \u00b7 by ") + pretty(by);
        if (const auto notes = maintenanceText(first, "notes"); notes && !notes->isEmpty())
            card.subtitle += QLatin1Char('\n') + *notes;
    }
    if (anyCost)
        card.cost = QStringLiteral("$") + QString::number(cost, 'f', 2);
    card.notesIcon = !anyCost && anyNotes;
    // The session is moved last, as everything above still reads from it.
    card.entries = std::move(session);
    return card;
}

MaintenanceLogModel::MaintenanceLogModel(QObject* parent)
    : QAbstractListModel(parent) {}

// Builds all cards anew inside a model reset. MaintenanceLogView answers modelReset by asking for
// row heights, so cards and cache must both be complete before endResetModel().
void MaintenanceLogModel::setSessions(std::vector<std::vector<Json>> sessions) {
    beginResetModel();
    m_cards.clear();
    m_cards.reserve(sessions.size());
    for (auto& session : sessions)
        m_cards.push_back(maintenanceLogCard(std::move(session)));
    // A stored width of -1 matches no real width, which makes the first height() call for each row
    // measure it.
    m_heights.assign(m_cards.size(), {-1, 0});
    endResetModel();
}

// Each row remembers only its latest width, so asking for two widths in turn measures every time.
// The cache is mutable because the const size queries of the delegate and the view fill it. The
// row is not range-checked.
int MaintenanceLogModel::height(int row, int width) const {
    auto& [measuredAt, height] = m_heights[std::size_t(row)];
    if (measuredAt != width) {
        measuredAt = width;
        height = MaintenanceLogDelegate::heightFor(m_cards[std::size_t(row)], width);
    }
    return height;
}

int MaintenanceLogModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is one of its own rows and has no children.
    return parent.isValid() ? 0 : int(m_cards.size());
}

QVariant MaintenanceLogModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const MaintenanceLogCard& card = m_cards[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case ActionsRole:
        return card.actions;
    case SubtitleRole:
        return card.subtitle;
    case CostRole:
        return card.cost ? QVariant(*card.cost) : QVariant();
    case NotesIconRole:
        return card.notesIcon;
    case Qt::AccessibleTextRole: {
        // A screen reader gets the whole card as one sentence: the actions, the subtitle, then the
        // cost if there is one.
        QString text = card.actions.join(QStringLiteral(", ")) + QStringLiteral(", ") + card.subtitle;
        if (card.cost)
            text += QStringLiteral(", ") + *card.cost;
        return text;
    }
    default:
        return {};
    }
}

// Adds up the same vertical steps that paint() takes: padding, title or chips, line gap, subtitle,
// padding, and the gap below the card. Change one and the other has to follow, or text is clipped
// or leaves a hole.
int MaintenanceLogDelegate::heightFor(const MaintenanceLogCard& card, int width) {
    // Only the width matters here; the large height just keeps the column from turning negative
    // once the padding is taken off.
    const QRect row(0, 0, width, 100000);
    const QRect column = logTextColumn(card, row);
    return kLogPadY + titleHeight(card, column) + kLogLineGap +
           subtitleHeight(card.subtitle, column.width()) + kLogPadY + kLogGap;
}

QString MaintenanceLogDelegate::chipText(const QString& action, const QRect& chip) {
    const QFontMetricsF metrics(logChipFont());
    // An uncut chip has room for its text by construction: an advance of 40.3 is rounded up to 41,
    // the chip becomes 57 wide, and 57 - 16 = 41 is left here. So only chips limited by the
    // column's width reach the elision.
    const qreal room = chip.width() - 2 * kLogChipPadX;
    if (metrics.horizontalAdvance(action) <= room)
        return action;
    return metrics.elidedText(action, Qt::ElideRight, room);
}

// Uses the same column as paint(), including the space kept for the cost or icon, so a hit lands
// on the chip that is drawn there.
std::vector<QRect> MaintenanceLogDelegate::chipRects(const MaintenanceLogCard& card, const QRect& rect) {
    if (card.actions.size() <= 1)
        return {};
    return layoutChips(card.actions, logTextColumn(card, rect));
}

QSize MaintenanceLogDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Another model, a proxy for instance, has no cached heights and gets a plain 64 instead.
    const auto* model = qobject_cast<const MaintenanceLogModel*>(index.model());
    if (!model)
        return {option.rect.width(), 64};
    return {option.rect.width(), model->height(index.row(), option.rect.width())};
}

void MaintenanceLogDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    const auto* model = qobject_cast<const MaintenanceLogModel*>(index.model());
    if (!model)
        return;
    const MaintenanceLogCard& card = model->card(index.row());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect cardRect = option.rect.adjusted(0, 0, 0, -kLogGap);
    QPainterPath shape;
    // Half a pixel inwards puts the one-pixel outline on pixel centres, which keeps it sharp under
    // antialiasing.
    shape.addRoundedRect(QRectF(cardRect).adjusted(0.5, 0.5, -0.5, -0.5), theme::radius::field,
                         theme::radius::field);
    painter->fillPath(shape, theme::color(theme::Role::Surface));
    painter->setPen(option.state & QStyle::State_HasFocus ? theme::color(theme::Role::Accent)
                                                          : theme::color(theme::Role::Line));
    painter->drawPath(shape);

    const QRect column = logTextColumn(card, option.rect);
    int y = column.top();
    if (card.actions.size() <= 1) {
        painter->setFont(logTitleFont());
        painter->setPen(theme::color(theme::Role::Text));
        // A card without actions shows a dash as its title.
        const QString title = card.actions.value(0, QStringLiteral("\u2014"));
        painter->drawText(QRect(column.left(), y, column.width(), kLogTitleHeight),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(title, Qt::ElideRight, column.width()));
        y += kLogTitleHeight;
    } else {
        painter->setFont(logChipFont());
        const auto chips = layoutChips(card.actions, column);
        for (std::size_t i = 0; i < chips.size(); ++i) {
            QPainterPath chip;
            chip.addRoundedRect(QRectF(chips[i]).adjusted(0.5, 0.5, -0.5, -0.5), theme::radius::chip,
                                theme::radius::chip);
            painter->fillPath(chip, theme::color(theme::Role::Field));
            painter->setPen(theme::color(theme::Role::Line));
            painter->drawPath(chip);
            painter->setPen(theme::color(theme::Role::ChipText));
            const QRect text = chips[i].adjusted(kLogChipPadX, 0, -kLogChipPadX, 0);
            painter->drawText(text, Qt::AlignCenter, chipText(card.actions[int(i)], chips[i]));
        }
        // Ends where titleHeight() says the chips end, so the subtitle starts where heightFor()
        // has reserved its space.
        y = chips.back().bottom() + 1;
    }
    y += kLogLineGap;
    painter->setFont(logSubtitleFont());
    painter->setPen(theme::color(theme::Role::MutedText));
    painter->drawText(QRect(column.left(), y, column.width(), column.bottom() - y + 1),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, card.subtitle);

    // The cost and the icon are placed in the full inner rectangle, not in the text column, which
    // was narrowed to leave this strip free.
    const QRect inner = option.rect.adjusted(kLogPadX, kLogPadY, -kLogPadX, -kLogPadY - kLogGap);
    if (card.cost) {
        painter->setFont(logCostFont());
        painter->setPen(theme::color(theme::Role::Accent));
        painter->drawText(QRect(inner.left(), inner.top(), inner.width(), kLogTitleHeight),
                          Qt::AlignRight | Qt::AlignVCenter, *card.cost);
    } else if (card.notesIcon) {
        // QRect::right() is the last pixel inside, so the + 1 makes the icon end flush with the
        // inner edge.
        paintMaintenanceNotesMark(
            *painter, QRectF(inner.right() - kLogIconSize + 1, inner.top() + 1, kLogIconSize, kLogIconSize),
            theme::color(theme::Role::MutedText));
    }
    painter->restore();
}

MaintenanceLogView::MaintenanceLogView(QWidget* parent)
    : QListView(parent) {
    setObjectName(QStringLiteral("maintenanceLog"));
    setAccessibleName(QStringLiteral("Maintenance log"));
    // The view does not take ownership of a delegate, so the parent given here is what deletes it.
    setItemDelegate(new MaintenanceLogDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setResizeMode(QListView::Adjust);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    m_hold = new QTimer(this);
    m_hold->setSingleShot(true);
    m_hold->setInterval(kHoldMs);
    // m_pressAt is read when the timer fires, not when the connection is made, so it is the point
    // of the current press.
    connect(m_hold, &QTimer::timeout, this, [this] { longPress(m_pressAt); });
}

void MaintenanceLogView::setLogModel(MaintenanceLogModel* model) {
    m_model = model;
    setModel(model);
    connect(model, &QAbstractItemModel::modelReset, this, &MaintenanceLogView::fitHeight);
    // The connection only covers later resets; rows the model already has are measured here.
    fitHeight();
}

QSize MaintenanceLogView::sizeHint() const {
    int height = 0;
    // Before the first layout the viewport may have no width, and the heights are then measured at
    // 1 until a resize corrects them.
    const int width = std::max(1, viewport()->width());
    if (m_model) {
        for (int row = 0; row < m_model->rowCount(); ++row)
            height += m_model->height(row, width);
    }
    return {width, height};
}

// The height is fixed to the sum of the rows, or 0 without rows, so the list has nothing to scroll
// itself.
void MaintenanceLogView::fitHeight() {
    setFixedHeight(sizeHint().height());
    updateGeometry();
}

void MaintenanceLogView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // fitHeight() changes the height and so causes another resize event. Comparing the width alone
    // ends that cycle, and the initial -1 lets the first event through.
    if (viewport()->width() != m_width) {
        m_width = viewport()->width();
        fitHeight();
    }
}

std::optional<std::pair<int, int>> MaintenanceLogView::entryAt(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    if (!m_model || !index.isValid())
        return std::nullopt;
    const MaintenanceLogCard& card = m_model->card(index.row());
    // On a one-entry card any point of the row counts. In a longer session only the chips do: a
    // press on the subtitle or between two chips gives no entry, since it would not be clear which
    // one is meant.
    if (card.entries.size() == 1)
        return std::pair(index.row(), 0);
    const auto chips = MaintenanceLogDelegate::chipRects(card, visualRect(index));
    for (std::size_t i = 0; i < chips.size(); ++i) {
        if (chips[i].contains(pos))
            return std::pair(index.row(), int(i));
    }
    return std::nullopt;
}

void MaintenanceLogView::longPress(const QPoint& pos) {
    // The view may have been disabled while the button was held down, and the timer still fires
    // then.
    if (!isEnabled())
        return;
    if (const auto hit = entryAt(pos))
        Q_EMIT entryLongPressed(hit->first, hit->second);
}

void MaintenanceLogView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Stored before the timer starts, because the timeout and the move check both measure from
        // it.
        m_pressAt = event->position().toPoint();
        m_hold->start();
    }
    QListView::mousePressEvent(event);
}

void MaintenanceLogView::mouseMoveEvent(QMouseEvent* event) {
    // The distance is taken from the press point, so slow drifting adds up. A shift of (4, 4)
    // gives 8 and keeps the hold; (5, 4) gives 9 and ends it.
    if (m_hold->isActive() && (event->position().toPoint() - m_pressAt).manhattanLength() > 8)
        m_hold->stop();
    QListView::mouseMoveEvent(event);
}

void MaintenanceLogView::mouseReleaseEvent(QMouseEvent* event) {
    m_hold->stop();
    QListView::mouseReleaseEvent(event);
}

void MaintenanceLogView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    // The key names a row but no chip, so in a session of several entries it goes to the base
    // class instead.
    if (event->key() == Qt::Key_Delete && m_model && current.isValid() && isEnabled() &&
        m_model->card(current.row()).entries.size() == 1) {
        Q_EMIT entryLongPressed(current.row(), 0);
        return;
    }
    QListView::keyPressEvent(event);
}

void MaintenanceLogView::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    // Stopped first, otherwise a press that also opens the context menu could report the same
    // entry twice.
    m_hold->stop();
    longPress(event->pos());
}

} // namespace dadav
