// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/maintenance/ui/maintenance_activity_model.h"

#include "core/theme/theme.h"
#include "data/pretty.h"
#include "features/maintenance/ui/maintenance_ui_common.h"
#include "shared/icons.h"
#include "shared/painted_row_actions.h"
#include "util/format.h"

#include <nlohmann/json.hpp>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace dadav {

namespace {

// Flattens due reminders and log entries into one list of typed rows, then measures, paints and
// handles input for those rows. The model stores the source records apart from its row table; a
// card row holds just an index into them, so a change of records or error text rebuilds the table
// inside a model reset. The delegate reads rows through roles and derives its geometry from shared
// helpers, which the view reuses to tell a press on the painted button from one on the rest of the
// card. The view changes no data: it emits signals, and the saving state comes back through
// setSaving.
constexpr int kActCardGap = theme::spacing::sm;
constexpr int kActPadX = 14;
constexpr int kActPadY = 12;
constexpr int kActTitleHeight = 20;
constexpr int kActButtonWidth = 112;
constexpr int kActButtonHeight = 34;
constexpr int kActChevron = 18;

// Painted into a fixed band of kActTitleHeight and elided to one line, so a larger size here needs
// a taller band as well.
QFont actTitleFont() {
    return theme::uiFont(15, QFont::DemiBold);
}
// Used by sizeHint to measure and by paint to draw. The two must agree, or wrapped lines would
// outgrow the height reserved for the row.
QFont actSubtitleFont() {
    return theme::uiFont(12);
}
QFont actHeadingFont() {
    return theme::spaced(theme::monoFont(11, QFont::Medium), 1.5);
}
QFont actNoteFont() {
    return theme::uiFont(13);
}

// Height of the text once wrapped to the given width. The width is raised to at least 1 because a
// narrow view can leave a text column of zero or negative width after padding and button are taken
// off; the 100000 tall box merely leaves room for many lines.
int wrappedHeight(const QFont& font, const QString& text, int width) {
    return QFontMetrics(font)
        .boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap, text)
        .height();
}

// The card's text column: left of the button (due) or the chevron (log).
QRect actTextColumn(const QRect& row, MaintenanceActivityModel::Kind kind) {
    // A row's rectangle includes the gap below its card, so the gap comes off the bottom together
    // with the padding. The card itself ends kActCardGap above the row's end.
    const QRect inner = row.adjusted(kActPadX, kActPadY, -kActPadX, -kActPadY - kActCardGap);
    const int trailing = kind == MaintenanceActivityModel::Kind::Due ? kActButtonWidth : kActChevron;
    return inner.adjusted(0, 0, -(trailing + theme::spacing::md), 0);
}

QString amountText(double amount) {
    return money(amount);
}

} // namespace

// The joined item is expected as an object under "knives"; a null or absent join takes the
// fallback. Inside a join, a missing brand or model becomes an empty string while the separator
// stays, so a lone model "X" reads " · X".
QString maintenanceItemTitle(const Json& row) {
    const Json* knives = row.is_object() ? json::member(row, "knives") : nullptr;
    if (!knives || !knives->is_object())
        return QStringLiteral("Collection item");
    return maintenanceText(*knives, "brand").value_or(QString()) + QStringLiteral(" \u00b7 ") +
           maintenanceText(*knives, "model").value_or(QString());
}

QString maintenanceDueHeading(std::size_t count) {
    // A list that is exactly full may have been cut off, so its size is not shown as a total. The
    // test is equality: 49 rows give "DUE NOW (49)", 50 give "DUE NOW (first 50)", and 51 would
    // give "DUE NOW (51)".
    if (count == kMaintenanceDueBound)
        return QStringLiteral("DUE NOW (first 50)");
    return QStringLiteral("DUE NOW (%1)").arg(count);
}

QString maintenanceActivityLogSubtitle(const Json& row) {
    // Keeps what stands before the first 'T': "2024-05-01T10:00:00Z" becomes "2024-05-01", and a
    // plain date without a 'T' passes through whole. The day is cut from the text with no time
    // zone conversion.
    const QString date =
        maintenanceText(row, "action_date").value_or(QString()).section(QLatin1Char('T'), 0, 0);
    // The first line is present even when type or date is missing. Notes and cost add lines after
    // it, and sizeHint gives the card the extra height.
    QStringList lines{pretty(maintenanceText(row, "action_type")) + QStringLiteral(" \u00b7 ") + date};
    if (const auto notes = maintenanceText(row, "notes"); notes && !notes->isEmpty())
        lines.append(*notes);
    // The type is checked before get<double>(), so a cost stored as a string or null is left out.
    // A cost of 0 is a number and does get its line.
    if (const Json* cost = row.is_object() ? json::member(row, "cost") : nullptr; cost && cost->is_number())
        lines.append(QStringLiteral("Cost: ") + amountText(cost->get<double>()));
    return lines.join(QLatin1Char('\n'));
}

MaintenanceActivityModel::MaintenanceActivityModel(QObject* parent)
    : QAbstractListModel(parent) {}

// Replaces both record lists and must end in rebuild(), because the rows hold positions in the old
// vectors. The error text and the saving set are left as they were, so a caller that wants them
// gone clears them itself.
void MaintenanceActivityModel::setActivity(std::vector<MaintenanceActivityDueRow> due,
                                           std::vector<MaintenanceActivityLogRow> log) {
    m_due = std::move(due);
    m_log = std::move(log);
    rebuild();
}

void MaintenanceActivityModel::setError(std::optional<QString> error) {
    // An unchanged error skips the rebuild, since a model reset makes attached views drop their
    // current index and lay out again.
    if (error == m_error)
        return;
    m_error = std::move(error);
    rebuild();
}

// Takes the whole set of reminders being saved, not a change to it. No row is added or removed, so
// changed cards are announced one by one without a reset, and the current card stays current.
void MaintenanceActivityModel::setSaving(const QSet<QString>& reminderIds) {
    // The ids found in just one of the two sets. Going from {a, b} to {b, c} gives a and c: a
    // returns to "Mark done", c turns to "Saving…", and b needs no repaint.
    const QSet<QString> changed = (reminderIds - m_saving) + (m_saving - reminderIds);
    // Stored before the signals go out, because a view answering dataChanged calls data(), which
    // reads m_saving.
    m_saving = reminderIds;
    for (const QString& id : changed) {
        // An id without a due card gives -1 and is passed over. It stays in m_saving and takes
        // effect if a later rebuild brings in a card with that id.
        if (const int row = dueRow(id); row >= 0)
            Q_EMIT dataChanged(index(row), index(row), {ButtonTextRole, SavingRole});
    }
}

// The result counts headings and the error row too, so it is a model row and not a position in
// m_due. With an error shown, the first due card is row 2; without one it is row 1.
int MaintenanceActivityModel::dueRow(const QString& reminderId) const {
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].kind == Kind::Due && m_due[m_rows[i].item].id == reminderId)
            return int(i);
    }
    return -1;
}

// Builds the row table top to bottom from the error and the two record lists. The due section
// vanishes as a whole when nothing is due, while the log heading stays and is followed by either
// cards or the empty text. Text rows carry their own string and an unused item of 0; card rows
// leave the text empty and look up their record by item.
void MaintenanceActivityModel::rebuild() {
    beginResetModel();
    m_rows.clear();
    if (m_error)
        m_rows.push_back({Kind::Error, *m_error, 0});
    if (!m_due.empty()) {
        m_rows.push_back({Kind::DueHeading, maintenanceDueHeading(m_due.size()), 0});
        for (std::size_t i = 0; i < m_due.size(); ++i)
            m_rows.push_back({Kind::Due, {}, i});
        m_rows.push_back(
            {Kind::DueNote, QStringLiteral("Marking done logs the work and restarts that reminder."), 0});
    }
    m_rows.push_back({Kind::LogHeading, QStringLiteral("RECENT ACTIVITY"), 0});
    if (m_log.empty())
        m_rows.push_back({Kind::LogEmpty,
                          QStringLiteral("No entries yet. Log maintenance from an item\u2019s detail page."),
                          0});
    for (std::size_t i = 0; i < m_log.size(); ++i)
        m_rows.push_back({Kind::Log, {}, i});
    // Like the due heading, this takes a list of exactly the bound's size as possibly cut off; 199
    // entries get no footer.
    if (m_log.size() == kMaintenanceLogBound)
        m_rows.push_back({Kind::LogFooter, QStringLiteral("Showing the latest 200 entries."), 0});
    endResetModel();
}

int MaintenanceActivityModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent has no children, as Qt expects of list models.
    return parent.isValid() ? 0 : int(m_rows.size());
}

Qt::ItemFlags MaintenanceActivityModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Kind k = kind(index.row());
    // Cards alone are selectable. Headings, notes and the error stay enabled, so they are not
    // drawn as disabled.
    if (k == Kind::Due || k == Kind::Log)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return Qt::ItemIsEnabled;
}

QVariant MaintenanceActivityModel::data(const QModelIndex& index, int role) const {
    // Rejects an index that is invalid, out of range or from another model before it is used to
    // address m_rows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows[std::size_t(index.row())];
    // At most one of these two pointers is set. Both being null marks a text row, which is why the
    // cases below test due, then log, then fall back to the row's own text or an empty value.
    const MaintenanceActivityDueRow* due = row.kind == Kind::Due ? &m_due[row.item] : nullptr;
    const MaintenanceActivityLogRow* log = row.kind == Kind::Log ? &m_log[row.item] : nullptr;
    const bool saving = due && m_saving.contains(due->id);
    switch (role) {
    case KindRole:
        return int(row.kind);
    case Qt::DisplayRole:
    case TitleRole:
        return due ? due->title : log ? log->title : row.text;
    case SubtitleRole:
        return due ? due->subtitle : log ? log->subtitle : QString();
    case KnifeIdRole:
        // Text rows give an invalid QVariant, which reads as an empty string through toString().
        return due ? due->knifeId : log ? log->knifeId : QVariant();
    case ReminderIdRole:
        return due ? QVariant(due->id) : QVariant();
    case ActionTypeRole:
        return due ? QVariant(due->actionType) : QVariant();
    case ButtonTextRole:
        return due ? QVariant(saving ? QStringLiteral("Saving\u2026") : QStringLiteral("Mark done"))
                   : QVariant();
    case SavingRole:
        return saving;
    case Qt::AccessibleTextRole:
        // The button is painted and has no widget of its own, so its label joins the card's spoken
        // text: "title, subtitle, Mark done".
        if (due)
            return QString(due->title + QStringLiteral(", ") + due->subtitle + QStringLiteral(", ") +
                           (saving ? QStringLiteral("Saving\u2026") : QStringLiteral("Mark done")));
        // The subtitle is copied before replace(), which edits in place. Its line breaks become
        // commas so that notes and cost read as one sentence.
        if (log)
            return QString(log->title + QStringLiteral(", ") +
                           QString(log->subtitle).replace(QLatin1Char('\n'), QStringLiteral(", ")));
        return row.text;
    default:
        return {};
    }
}

// The one source for the button's place: paint draws it here, and the view tests clicks against it
// and reports it for the row's action. Pass the full row rectangle, gap included, since the gap is
// taken off here.
QRect MaintenanceActivityDelegate::buttonRect(const QRect& row) {
    const QRect card = row.adjusted(0, 0, 0, -kActCardGap);
    // The + 1 is there because QRect::right() is the last pixel inside. For a row 400 wide
    // starting at 0, right() is 399, so the button starts at 399 - 14 - 112 + 1 = 274 and ends at
    // 385, leaving 14 pixels free.
    return {card.right() - kActPadX - kActButtonWidth + 1, card.center().y() - kActButtonHeight / 2,
            kActButtonWidth, kActButtonHeight};
}

// Heights depend on the width through word wrapping, so each branch must reserve what paint later
// uses for the same kind.
QSize MaintenanceActivityDelegate::sizeHint(const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
    using Kind = MaintenanceActivityModel::Kind;
    const auto kind = Kind(index.data(MaintenanceActivityModel::KindRole).toInt());
    const int width = option.rect.width();
    const QString text = index.data(MaintenanceActivityModel::TitleRole).toString();
    switch (kind) {
    case Kind::Error:
        return {width, wrappedHeight(actNoteFont(), text, width) + theme::spacing::md};
    case Kind::DueHeading:
    case Kind::LogHeading:
        // Twenty pixels of text plus the space below. The log heading gets extra height to part it
        // from the section above.
        return {width, 20 + theme::spacing::sm + (kind == Kind::LogHeading ? theme::spacing::lg : 0)};
    case Kind::DueNote:
    case Kind::LogEmpty:
    case Kind::LogFooter:
        return {width, wrappedHeight(actNoteFont(), text, width) + theme::spacing::md};
    case Kind::Due:
    case Kind::Log: {
        // Just the column's width matters here, so the tall dummy rectangle stands in for the row
        // height that is still being worked out.
        const QRect column = actTextColumn(QRect(0, 0, width, 100000), kind);
        const int body =
            kActTitleHeight + theme::spacing::xs +
            wrappedHeight(actSubtitleFont(), index.data(MaintenanceActivityModel::SubtitleRole).toString(),
                          column.width());
        // The button's height is the minimum for the content, so a card with a short subtitle
        // still has room for it. Log cards share that minimum although they have no button.
        return {width, std::max(body, kActButtonHeight) + 2 * kActPadY + kActCardGap};
    }
    }
    // Reached only by a kind value outside the enum, as the cases above cover the named kinds.
    return {width, 24};
}

void MaintenanceActivityDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    using Kind = MaintenanceActivityModel::Kind;
    const auto kind = Kind(index.data(MaintenanceActivityModel::KindRole).toInt());
    const QString text = index.data(MaintenanceActivityModel::TitleRole).toString();
    // Font, pen and render hint change below, and the painter is shared with the view's other
    // rows, so the state is saved here and restored after the switch. Branches must leave with
    // break, not return.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect rect = option.rect;
    switch (kind) {
    case Kind::Error:
        painter->setFont(actNoteFont());
        painter->setPen(theme::color(theme::Role::Error));
        painter->drawText(rect.adjusted(0, 0, 0, -theme::spacing::md), Qt::AlignLeft | Qt::TextWordWrap,
                          text);
        break;
    case Kind::DueHeading:
    case Kind::LogHeading: {
        painter->setFont(actHeadingFont());
        painter->setPen(kind == Kind::DueHeading ? theme::color(theme::Role::SecondAccent)
                                                 : theme::color(theme::Role::MutedText));
        // Measured up from the bottom, so the text ends a small space above the row's end and the
        // log heading's extra height falls above it. The 19 is the 20 pixel line less one, because
        // bottom() is inclusive.
        const QRect line(rect.left(), rect.bottom() - theme::spacing::sm - 19, rect.width(), 20);
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, text);
        break;
    }
    case Kind::DueNote:
    case Kind::LogEmpty:
    case Kind::LogFooter:
        painter->setFont(actNoteFont());
        painter->setPen(theme::color(theme::Role::MutedText));
        painter->drawText(rect.adjusted(0, 0, 0, -theme::spacing::md), Qt::AlignLeft | Qt::TextWordWrap,
                          text);
        break;
    case Kind::Due:
    case Kind::Log: {
        const QRect card = rect.adjusted(0, 0, 0, -kActCardGap);
        QPainterPath shape;
        // The half pixel inset puts the one pixel outline on pixel centres; on whole coordinates
        // antialiasing would smear it over two pixels.
        shape.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), theme::radius::field,
                             theme::radius::field);
        const bool due = kind == Kind::Due;
        painter->fillPath(shape, due ? theme::color(theme::Role::SecondAccent, 0.08)
                                     : theme::color(theme::Role::Surface));
        // Selection is turned off in the view, so the outline colour is what shows which card
        // Enter or Space will act on.
        const bool focused = option.state & QStyle::State_HasFocus;
        painter->setPen(focused ? theme::color(theme::Role::Accent)
                        : due   ? theme::color(theme::Role::SecondAccent, 0.35)
                                : theme::color(theme::Role::Line));
        painter->drawPath(shape);
        const QRect column = actTextColumn(rect, kind);
        painter->setFont(actTitleFont());
        painter->setPen(theme::color(theme::Role::Text));
        // One elided line, whatever the title's length, because sizeHint counts a single title
        // height. The font must be set first, since fontMetrics() measures with the painter's
        // current font.
        painter->drawText(QRect(column.left(), column.top(), column.width(), kActTitleHeight),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(text, Qt::ElideRight, column.width()));
        painter->setFont(actSubtitleFont());
        painter->setPen(theme::color(theme::Role::MutedText));
        // Starts below the title band by the same offsets that sizeHint adds up. Only the subtitle
        // wraps, and it is what makes a card grow.
        painter->drawText(QRect(column.left(), column.top() + kActTitleHeight + theme::spacing::xs,
                                column.width(), column.height()),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                          index.data(MaintenanceActivityModel::SubtitleRole).toString());
        if (due) {
            const QRect button = buttonRect(rect);
            const bool saving = index.data(MaintenanceActivityModel::SavingRole).toBool();
            QPainterPath pill;
            pill.addRoundedRect(QRectF(button), theme::radius::button - 4, theme::radius::button - 4);
            painter->fillPath(pill,
                              saving ? theme::color(theme::Role::Line) : theme::color(theme::Role::Accent));
            painter->setFont(theme::uiFont(13, QFont::Bold));
            painter->setPen(saving ? theme::color(theme::Role::MutedText)
                                   : theme::color(theme::Role::Background));
            painter->drawText(button, Qt::AlignCenter,
                              index.data(MaintenanceActivityModel::ButtonTextRole).toString());
        } else {
            paintIcon(*painter, Icon::ChevronRight,
                      QRectF(card.right() - kActPadX - kActChevron + 1, card.center().y() - kActChevron / 2.0,
                             kActChevron, kActChevron),
                      theme::color(theme::Role::MutedText));
        }
        break;
    }
    }
    painter->restore();
}

MaintenanceActivityView::MaintenanceActivityView(QWidget* parent)
    : QListView(parent) {
    setObjectName(QStringLiteral("maintenanceActivityList"));
    setAccessibleName(QStringLiteral("All activity"));
    // A view does not take ownership of its delegate; the parent given here is what deletes it.
    setItemDelegate(new MaintenanceActivityDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows differ in height and long notes make tall cards, so scrolling whole items at a time
    // would jump.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Turns off selection only. The current index still moves with the arrow keys, and
    // keyPressEvent depends on it.
    setSelectionMode(QAbstractItemView::NoSelection);
    // Lays the rows out again when the view is resized, which is needed because sizeHint wraps
    // text to the width.
    setResizeMode(QListView::Adjust);
    viewport()->setAutoFillBackground(false);
    // Describes the painted button as an action of its row, with label, place and effect. Rows
    // other than due cards return an empty list.
    exposePaintedRowActions(*this, [this](const QModelIndex& index) -> std::vector<PaintedRowAction> {
        using Kind = MaintenanceActivityModel::Kind;
        if (Kind(index.data(MaintenanceActivityModel::KindRole).toInt()) != Kind::Due)
            return {};
        const bool saving = index.data(MaintenanceActivityModel::SavingRole).toBool();
        // The callback keeps the row number instead of the QModelIndex, which would not survive a
        // model reset. The receiver has to check that the row is still a due card.
        const int row = index.row();
        return {{(saving ? QStringLiteral("Saving ") : QStringLiteral("Mark done: ")) +
                     index.data(MaintenanceActivityModel::TitleRole).toString(),
                 MaintenanceActivityDelegate::buttonRect(visualRect(index)), !saving,
                 [this, row] { Q_EMIT markDoneRequested(row); }}};
    });
}

// Turns a click or key press into a signal. With a point (mouse), the button area marks the card
// done and the rest of it opens the item; without one (Enter), a due card opens its item. Log
// cards open in both cases, and text rows do nothing.
void MaintenanceActivityView::activate(const QModelIndex& index, std::optional<QPoint> at) {
    if (!index.isValid())
        return;
    using Kind = MaintenanceActivityModel::Kind;
    const auto kind = Kind(index.data(MaintenanceActivityModel::KindRole).toInt());
    // Without a point this also holds for a due card, which is why the inner test is needed to
    // send the keyboard to openRequested.
    if (kind == Kind::Due &&
        (!at || MaintenanceActivityDelegate::buttonRect(visualRect(index)).contains(*at))) {
        if (at)
            Q_EMIT markDoneRequested(index.row());
        else
            Q_EMIT openRequested(index.data(MaintenanceActivityModel::KnifeIdRole).toString());
        return;
    }
    if (kind == Kind::Due || kind == Kind::Log)
        Q_EMIT openRequested(index.data(MaintenanceActivityModel::KnifeIdRole).toString());
}

void MaintenanceActivityView::mouseReleaseEvent(QMouseEvent* event) {
    // The base class finishes its own release handling first. The event position and visualRect()
    // are both in viewport coordinates, so they compare directly even when the list is scrolled.
    QListView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        activate(indexAt(event->position().toPoint()), event->position().toPoint());
}

void MaintenanceActivityView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    if (current.isValid() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        activate(current, std::nullopt);
        return;
    }
    // Space is taken only on a due card; elsewhere it goes on to QListView. The signal is sent
    // even while the card is saving, and the receiver drops the repeat.
    if (current.isValid() && event->key() == Qt::Key_Space &&
        MaintenanceActivityModel::Kind(current.data(MaintenanceActivityModel::KindRole).toInt()) ==
            MaintenanceActivityModel::Kind::Due) {
        Q_EMIT markDoneRequested(current.row());
        return;
    }
    QListView::keyPressEvent(event);
}

} // namespace dadav
