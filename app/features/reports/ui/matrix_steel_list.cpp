// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/reports/ui/matrix_steel_list.h"

#include "core/theme/theme.h"
#include "shared/icons.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Filters the steel table by text and shows the matches as a list with at most one steel marked.
// Text typed in the field goes through applyFilter, which hands the matches to the model and fits
// the list's height to them; the delegate then paints each row from the model's roles. A picked
// row leaves as a key through the callback and moves no mark by itself: the mark moves when
// setSelected is called. The model keeps pointers into the table that steels() returns, so that
// table must outlive the rows and stay in place.
QString steelRange(const Steel& steel) {
    return QString::number(steel.hrcLow) + u'\u2013' + QString::number(steel.hrcHigh);
}

// A magnifying glass for the filter field, in the muted text colour.
QIcon steelSearchIcon() {
    // 40 device pixels at a ratio of 2 give a 20 by 20 logical canvas, and the coordinates below
    // are in those logical units. The ratio is set before the painter opens, because the painter
    // takes its scale from the pixmap.
    QPixmap pixmap(QSize(40, 40));
    pixmap.setDevicePixelRatio(2);
    // A new QPixmap starts with undefined pixels, so without this the glass would sit on noise.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme::color(theme::Role::MutedText), 1.8, Qt::SolidLine, Qt::RoundCap));
    painter.drawEllipse(QRectF(3.5, 3.5, 9.5, 9.5));
    painter.drawLine(QPointF(11.8, 11.8), QPointF(16.5, 16.5));
    return QIcon(pixmap);
}

} // namespace

std::vector<const Steel*> steelMatches(const QString& filter) {
    const QString needle = filter.trimmed().toLower();
    std::vector<const Steel*> out;
    for (const Steel& steel : steels()) {
        if (needle.isEmpty()) {
            out.push_back(&steel);
            continue;
        }
        // One joined string lets a filter run across fields: the name "CPM S30V" and the key
        // "s30v" give "cpm s30v s30v", so "30v s30" matches as well.
        const QString haystack = (QStringList{steel.name, steel.key} + steel.aliases).join(u' ').toLower();
        if (haystack.contains(needle))
            out.push_back(&steel);
    }
    return out;
}

SteelListModel::SteelListModel(QObject* parent)
    : QAbstractListModel(parent) {}

// The reset drops the view's current index and scroll state along with the old rows. The selected
// key is left alone, so a steel that was filtered out is marked again once a wider filter brings
// it back.
void SteelListModel::setSteels(std::vector<const Steel*> steels) {
    beginResetModel();
    m_steels = std::move(steels);
    endResetModel();
}

// The mark is kept as a key and not as a row, so it may name a steel that the present filter
// hides; nullopt removes it.
void SteelListModel::setSelected(const std::optional<QString>& key) {
    if (key == m_selected)
        return;
    m_selected = key;
    // An empty model has no first or last row to report, but the key above is stored all the same.
    // Otherwise the whole range is reported, which covers both the row losing the mark and the one
    // gaining it without looking either up.
    if (!m_steels.empty())
        Q_EMIT dataChanged(index(0), index(int(m_steels.size()) - 1), {SelectedRole});
}

int SteelListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a row has no children, so only the invalid root parent has rows.
    return parent.isValid() ? 0 : int(m_steels.size());
}

QVariant SteelListModel::data(const QModelIndex& index, int role) const {
    // Turns away an index of another model, one past the end or one with a parent, which keeps the
    // subscript below in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Steel& steel = *m_steels[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return steel.name;
    case Qt::AccessibleTextRole:
        return QString(steel.name + QStringLiteral(", HRC ") + steelRange(steel));
    case KeyRole:
        return steel.key;
    case RangeRole:
        return steelRange(steel);
    case TintRole:
        return QColor::fromRgba(steel.tintColor());
    case SelectedRole:
        // The optional is tested first, so with nothing selected this is false for every row.
        return m_selected && *m_selected == steel.key;
    default:
        return {};
    }
}

// The row is laid out from both ends: the dot from the left, the check and then the range from the
// right, and the name gets what lies between.
void SteelRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A pixel off the top and the bottom leaves a gap of two between highlighted neighbours.
    const QRect box = option.rect.adjusted(0, 1, 0, -1);
    const bool selected = index.data(SteelListModel::SelectedRole).toBool();
    if (selected || (option.state & QStyle::State_MouseOver)) {
        QPainterPath path;
        path.addRoundedRect(QRectF(box), theme::radius::chip, theme::radius::chip);
        painter->fillPath(path, selected ? theme::color(theme::Role::Accent, 0.14)
                                         : theme::color(theme::Role::Field));
    }
    const int x = box.left() + theme::spacing::md;
    const int dot = 10;
    painter->setPen(Qt::NoPen);
    painter->setBrush(index.data(SteelListModel::TintRole).value<QColor>());
    painter->drawEllipse(QRect(x, box.center().y() - dot / 2, dot, dot));

    const int checkSize = 16;
    // The space for the check is kept on unselected rows too, so the ranges line up down the list.
    const QRect check(box.right() - theme::spacing::md - checkSize, box.center().y() - checkSize / 2,
                      checkSize, checkSize);
    painter->setFont(theme::monoFont(12));
    const QFontMetrics monoMetrics(painter->font());
    const QString range = index.data(SteelListModel::RangeRole).toString();
    const int rangeWidth = monoMetrics.horizontalAdvance(range);
    const QRect rangeBox(check.left() - theme::spacing::sm - rangeWidth, box.top(), rangeWidth, box.height());
    painter->setPen(theme::color(theme::Role::MutedText));
    painter->drawText(rangeBox, Qt::AlignVCenter | Qt::AlignRight, range);
    if (selected)
        paintIcon(*painter, Icon::Check, QRectF(check), theme::color(theme::Role::Accent));

    painter->setFont(theme::uiFont(14, selected ? QFont::DemiBold : QFont::Normal));
    painter->setPen(theme::color(selected ? theme::Role::Accent : theme::Role::Text));
    // Ends a small gap before the range, so a long name is cut with an ellipsis instead of running
    // into it.
    const QRect nameBox(x + dot + theme::spacing::md, box.top(),
                        rangeBox.left() - theme::spacing::sm - (x + dot + theme::spacing::md), box.height());
    painter->drawText(
        nameBox, Qt::AlignVCenter | Qt::AlignLeft,
        QFontMetrics(painter->font()).elidedText(index.data().toString(), Qt::ElideRight, nameBox.width()));
    painter->restore();
}

QSize SteelRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kRowHeight};
}

SteelFilterList::SteelFilterList(std::optional<QString> selected, std::function<void(const QString&)> onPick,
                                 QWidget* parent)
    : QWidget(parent)
    , m_onPick(std::move(onPick)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("steelFilterField"));
    m_field->setAccessibleName(QStringLiteral("Filter steels"));
    m_field->setPlaceholderText(QStringLiteral("Filter steels\u2026"));
    m_field->setClearButtonEnabled(true);
    m_field->addAction(steelSearchIcon(), QLineEdit::LeadingPosition);
    m_field->setMinimumHeight(40);
    column->addWidget(m_field);

    m_model = new SteelListModel(this);
    m_model->setSelected(selected);
    m_rows = new QListView(this);
    m_rows->setObjectName(QStringLiteral("steelFilterRows"));
    m_rows->setAccessibleName(QStringLiteral("Steels"));
    m_rows->setModel(m_model);
    // The view does not take ownership of its delegate, so the delegate is made the view's child.
    m_rows->setItemDelegate(new SteelRowDelegate(m_rows));
    // Lets the view measure one row for all of them, which holds because sizeHint gives each row
    // kRowHeight.
    m_rows->setUniformItemSizes(true);
    m_rows->setMouseTracking(true);
    // The view's own selection is off, since the marked row comes from SelectedRole alone.
    m_rows->setSelectionMode(QAbstractItemView::NoSelection);
    m_rows->setFrameShape(QFrame::NoFrame);
    m_rows->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_rows->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rows->viewport()->setAutoFillBackground(false);
    m_rows->setCursor(Qt::PointingHandCursor);
    column->addWidget(m_rows);
    // An empty callback is allowed and makes a pick do nothing; calling an empty std::function
    // would throw.
    const auto pick = [this](const QModelIndex& index) {
        if (index.isValid() && m_onPick)
            m_onPick(index.data(SteelListModel::KeyRole).toString());
    };
    connect(m_rows, &QListView::clicked, this, pick);
    connect(m_rows, &QListView::activated, this, pick);

    m_empty = new QLabel(QStringLiteral("No steels match."), this);
    m_empty->setObjectName(QStringLiteral("steelFilterEmpty"));
    m_empty->setFont(theme::uiFont(13));
    m_empty->setStyleSheet(QStringLiteral("color: %1;").arg(theme::color(theme::Role::MutedText).name()));
    m_empty->setContentsMargins(theme::spacing::md, theme::spacing::sm, 0, theme::spacing::sm);
    column->addWidget(m_empty);

    connect(m_field, &QLineEdit::textChanged, this, &SteelFilterList::applyFilter);
    // Fills the list for the first time. It uses the model, the rows and the empty label, so it
    // has to come after all three are built.
    applyFilter();
}

void SteelFilterList::setSelected(const std::optional<QString>& key) {
    m_model->setSelected(key);
}

void SteelFilterList::applyFilter() {
    m_model->setSteels(steelMatches(m_field->text()));
    const int count = m_model->rowCount();
    m_rows->setVisible(count > 0);
    // Three rows take 3 * 36 = 108 pixels; seven would take 252, so the height stops at 240 and
    // the list scrolls.
    m_rows->setFixedHeight(std::min(kMaxHeight, count * SteelRowDelegate::kRowHeight));
    m_empty->setVisible(count == 0);
}

} // namespace dadav
