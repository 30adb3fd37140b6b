// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/giveaways/ui/admin_giveaway_card_list.h"

#include "core/theme/theme.h"
#include "shared/glass_panel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace dadav {

namespace {

// Shows giveaways as painted cards in a list view. The model computes each row's card text and
// buttons once, when the rows are set. The delegate turns them into a layout measured per row and
// width, and sizing, painting and hit-testing read that one cached layout, so they agree on where
// things are. A row can also hold a real widget as its persistent editor, and the delegate
// enlarges the row if that widget needs more height. The caches are keyed by row number, so
// reset() must follow a change of rows.
constexpr int kCardGap = theme::spacing::md;
constexpr int kCardPadding = theme::spacing::lg;
// The painted lines sit a little looser than the labels, so the widget card always fits its row.
constexpr int kLineSlack = 2;

} // namespace

// Every row is worked out against the same `now`, so a card's text and its buttons can't disagree
// about a date that passes meanwhile.
void AdminGiveawayCardModel::setGiveaways(const std::vector<AdminGiveaway>& giveaways, Timestamp now) {
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(giveaways.size());
    for (const AdminGiveaway& g : giveaways)
        m_rows.push_back({g, adminGiveawayCard(g, now), adminGiveawayButtons(g, now)});
    endResetModel();
}

int AdminGiveawayCardModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant AdminGiveawayCardModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const AdminGiveawayCard& card = row(index.row()).card;
    if (role == Qt::DisplayRole)
        return card.title;
    if (role == Qt::AccessibleTextRole)
        return QString(card.title + QStringLiteral(", ") + card.statusLine);
    return {};
}

AdminGiveawayCardDelegate::AdminGiveawayCardDelegate(AdminGiveawayCardModel& model, int maxWidth, Hooks hooks,
                                                     QWidget* styleHost)
    : QStyledItemDelegate(styleHost)
    , m_model(model)
    , m_maxWidth(maxWidth)
    , m_hooks(std::move(hooks))
    , m_styleHost(styleHost) {}

// Button sizes are kept, because they depend on the label and the style and not on the rows.
void AdminGiveawayCardDelegate::reset() {
    m_geometry.clear();
    m_editorHeights.clear();
}

// The side margins come off after the cap: with a cap of 960, a 1200-wide row gives 960 minus both
// margins, and a 700-wide row gives 700 minus both.
int AdminGiveawayCardDelegate::cardWidth(int rowWidth) const {
    return std::max(0, std::min(m_maxWidth, rowWidth) - 2 * theme::spacing::xxl);
}

// The gap is taken from the bottom of the row, undoing what sizeHint() added, and the card is
// centred: a 900-wide card in a 1000-wide row starts 50 in.
QRect AdminGiveawayCardDelegate::cardRect(const QRect& row) const {
    const int width = cardWidth(row.width());
    return {row.left() + (row.width() - width) / 2, row.top(), width, std::max(0, row.height() - kCardGap)};
}

QSize AdminGiveawayCardDelegate::buttonSize(AdminGiveawayButton button) const {
    const int key = static_cast<int>(button);
    if (const auto found = m_buttonSizes.constFind(key); found != m_buttonSizes.constEnd())
        return *found;
    // The outlined button as the style sheet sizes it, measured once per label.
    if (!m_probe) {
        m_probe = new QPushButton(m_styleHost);
        m_probe->hide();
        theme::setVariant(*m_probe, QStringLiteral("outlined"));
    }
    m_probe->setText(adminGiveawayButtonText(button));
    // Without polishing first, the size hint could be taken before the style sheet is applied to
    // the probe.
    m_probe->ensurePolished();
    const QSize size = m_probe->sizeHint();
    m_buttonSizes.insert(key, size);
    return size;
}

// Keeps one layout per row, for the width last asked for; another width measures again and
// replaces it. The returned reference ends with reset() or with a new measurement of the same row,
// while measuring other rows leaves it valid.
const AdminGiveawayCardGeometry& AdminGiveawayCardDelegate::geometry(int row, int width) const {
    auto found = m_geometry.find(row);
    if (found != m_geometry.end() && found->second.first == width)
        return found->second.second;
    const AdminGiveawayCardModel::Row& r = m_model.row(row);
    const AdminGiveawayCard& card = r.card;
    AdminGiveawayCardGeometry g;
    const int inner = std::max(1, width - 2 * kCardPadding);
    int y = kCardPadding;
    const QFont plain = m_styleHost ? m_styleHost->font() : QApplication::font();
    const QColor text = theme::color(theme::Role::Text);
    const QColor muted = theme::color(theme::Role::MutedText);
    const auto add = [&](const QString& line, const QFont& font, const QColor& colour) {
        if (!g.texts.empty())
            y += theme::spacing::xs;
        const QFontMetrics metrics(font);
        // Most lines fit on one line: measured without breaking them.
        const bool oneLine = !line.contains(u'\n') && metrics.horizontalAdvance(line) <= inner;
        // Wrapping needs a rectangle with height to spare, so 1 << 20 serves as no limit. With
        // `inner` 400, a 380-wide line takes one font height plus the slack, while a 620-wide one
        // is broken and takes the wrapped height plus the slack.
        const int height =
            (oneLine ? metrics.height()
                     : metrics.boundingRect(QRect(0, 0, inner, 1 << 20), Qt::TextWordWrap, line).height()) +
            kLineSlack;
        g.texts.push_back({QRect(kCardPadding, y, inner, height), line, font, colour});
        y += height;
    };
    // The order, the fonts and the optional lines follow AdminGiveawaysScreen::card(); change both
    // together, or the card shifts when its row becomes current.
    add(card.title, theme::uiFont(18, QFont::Bold), text);
    add(card.statusLine, theme::uiFont(13, QFont::DemiBold), theme::color(theme::Role::Accent));
    add(card.prize, plain, text);
    add(card.dates, theme::uiFont(12), muted);
    if (card.prizeValue)
        add(*card.prizeValue, plain, text);
    add(card.cost, plain, text);
    if (card.winner)
        add(*card.winner, plain, text);
    if (card.channel)
        add(*card.channel, plain, text);
    if (card.verified)
        add(*card.verified, theme::uiFont(12), muted);
    if (card.shippingHeading) {
        add(*card.shippingHeading, plain, text);
        add(card.shipping.join(u'\n'), plain, text);
    }
    if (card.tracking)
        add(*card.tracking, plain, text);
    // The widget card has one step of column spacing and one added spacer here, hence two.
    y += 2 * theme::spacing::xs;
    int x = 0;
    int rowHeight = 0;
    for (const AdminGiveawayButton b : r.buttons) {
        const QSize size = buttonSize(b);
        // With `inner` 400 and a gap of 8, buttons 180, 180 and 120 wide would start at 0, 188 and
        // 376; 376 + 120 passes 400, so the third opens a new line. The x > 0 test keeps a button
        // wider than the card from leaving an empty line above it.
        if (x > 0 && x + size.width() > inner) {
            y += rowHeight + theme::spacing::sm;
            x = 0;
            rowHeight = 0;
        }
        g.buttons.emplace_back(b, QRect(QPoint(kCardPadding + x, y), size));
        x += size.width() + theme::spacing::sm;
        rowHeight = std::max(rowHeight, size.height());
    }
    y += rowHeight + kCardPadding;
    g.height = y;
    return m_geometry.insert_or_assign(row, std::make_pair(width, std::move(g))).first->second.second;
}

QSize AdminGiveawayCardDelegate::sizeHint(const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
    const int width = option.rect.width() > 0 ? option.rect.width() : m_maxWidth;
    int height = geometry(index.row(), cardWidth(width)).height;
    height = std::max(height, m_editorHeights.value(index.row(), 0));
    return {width, height + kCardGap};
}

void AdminGiveawayCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
    const QRect box = cardRect(option.rect);
    const AdminGiveawayCardGeometry& g = geometry(index.row(), box.width());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    paintGlassCard(*painter, QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5));
    // Layout rectangles count from the card's corner; editorEvent() subtracts the same corner from
    // the mouse position.
    painter->translate(box.topLeft());
    for (const AdminGiveawayCardGeometry::Text& t : g.texts) {
        painter->setFont(t.font);
        painter->setPen(t.colour);
        painter->drawText(t.rect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, t.text);
    }
    const bool busy = m_hooks.busy && m_hooks.busy();
    const QFont buttonFont = m_probe ? m_probe->font() : option.font;
    painter->setFont(buttonFont);
    for (const auto& [which, rect] : g.buttons) {
        // A one-pixel pen is centred on its path, so the half-pixel inset puts the outline on
        // whole pixels inside the button.
        const QRectF shape = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->setPen(QPen(theme::color(theme::Role::Line), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(shape, theme::radius::field, theme::radius::field);
        painter->setPen(busy ? theme::color(theme::Role::MutedText) : theme::color(theme::Role::Text));
        painter->drawText(rect, Qt::AlignCenter, adminGiveawayButtonText(which));
    }
    painter->restore();
}

QWidget* AdminGiveawayCardDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                                 const QModelIndex& index) const {
    return m_hooks.makeCard ? m_hooks.makeCard(index.row(), parent) : nullptr;
}

void AdminGiveawayCardDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                     const QModelIndex& index) const {
    QRect box = cardRect(option.rect);
    const int wanted =
        editor->hasHeightForWidth() ? editor->heightForWidth(box.width()) : editor->sizeHint().height();
    // The second test stops a loop: the signal makes the view lay out again, which comes back
    // here. A box of 200 and a wanted 230 stores 230 and signals; the next pass finds a box of 230
    // and stays quiet.
    if (wanted > box.height() && m_editorHeights.value(index.row(), 0) < wanted) {
        // The widgets need more room than the painted card: the row grows once to fit them.
        m_editorHeights.insert(index.row(), wanted);
        Q_EMIT const_cast<AdminGiveawayCardDelegate*>(this)->sizeHintChanged(index);
    }
    box.setHeight(std::max(box.height(), wanted));
    editor->setGeometry(box);
}

bool AdminGiveawayCardDelegate::editorEvent(QEvent* event, QAbstractItemModel*,
                                            const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // Painted buttons can't be disabled as widgets are, so the busy flag is checked at the click.
    if (mouse->button() != Qt::LeftButton || (m_hooks.busy && m_hooks.busy()))
        return false;
    const QRect box = cardRect(option.rect);
    const QPoint at = mouse->position().toPoint() - box.topLeft();
    for (const auto& [which, rect] : geometry(index.row(), box.width()).buttons) {
        if (rect.contains(at)) {
            if (m_hooks.press)
                m_hooks.press(index.row(), which);
            return true;
        }
    }
    return false;
}

} // namespace dadav
