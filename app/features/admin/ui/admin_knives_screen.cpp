// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/ui/admin_knives_screen.h"

#include "core/errors/failure_text.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/admin/admin_providers.h"
#include "features/admin/ui/admin_frame.h"
#include "shared/ambient_glow.h"
#include "shared/glass_panel.h"
#include "shared/page_parts.h"
#include "shared/pull_to_refresh.h"
#include "shared/section_label.h"
#include "util/format.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Shows the knives in a list view whose rows are painted, not built from widgets. buildContent
// creates three stacked pages once, for loading, failure and the list, and subscribes to
// adminKnivesProvider. At each change render updates the texts and rows and picks the page to
// show. AdminKnivesModel turns the records into finished strings, which AdminKnifeDelegate reads
// through the model's roles.
constexpr int kRowHeight = 84;
constexpr QRgb kValueGreen = 0x4CD97B;

// Returns the tile and hands its number label back through `figure`, so that render can set the
// text later. The label belongs to the tile, and the pointer is good only while the tile lives.
QWidget* figureTile(const QString& caption, const QString& key, QLabel** figure, QWidget* parent) {
    auto* tile = new QWidget(parent);
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::xs);
    column->addWidget(new SectionLabel(caption, tile));
    *figure = new QLabel(tile);
    (*figure)->setObjectName(key);
    (*figure)->setFont(theme::monoFont(28, QFont::Bold, true));
    column->addWidget(*figure);
    return tile;
}

} // namespace

// Formats everything once per load, since painting asks for the same strings again and again. A
// missing category or owner becomes an empty string, which the delegate takes as a line to skip.
void AdminKnivesModel::setKnives(const std::vector<AdminKnife>& knives) {
    // The rows may change only between the begin and end calls; the view drops its old indexes
    // there and would otherwise ask for rows that are gone.
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(knives.size());
    for (const AdminKnife& k : knives) {
        const std::optional<QString> owner = k.ownerHandle();
        m_rows.push_back({k.name(), money(k.currentValue()), k.category().value_or(QString()),
                          owner ? QStringLiteral("@") + *owner : QString()});
    }
    endResetModel();
}

int AdminKnivesModel::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a valid parent, meaning a row, has no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant AdminKnivesModel::data(const QModelIndex& index, int role) const {
    // A stale or invalid index gets an empty QVariant, which keeps the lookup below within m_rows.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& r = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return r.name;
    case ValueRole:
        return r.value;
    case CategoryRole:
        return r.category;
    case OwnerRole:
        return r.owner;
    default:
        return {};
    }
}

// The same height for each row, which the view's uniform item sizes rely on.
QSize AdminKnifeDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kRowHeight};
}

void AdminKnifeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    // The view uses one painter for all its rows, so pen, brush and font are put back at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Takes 4 pixels off the top and bottom: a row of 84 gives a card of 76, and two neighbours
    // stand 8 apart.
    const QRect box = option.rect.adjusted(0, 4, 0, -4);
    painter->setPen(theme::color(theme::Role::Line));
    painter->setBrush(theme::color(theme::Role::Surface, 0.7));
    painter->drawRoundedRect(box, theme::radius::card, theme::radius::card);
    const QRect inner =
        box.adjusted(theme::spacing::lg, theme::spacing::md, -theme::spacing::lg, -theme::spacing::md);
    const QFont nameFont = theme::uiFont(15, QFont::DemiBold);
    const QFont valueFont = theme::monoFont(14, QFont::DemiBold, true);
    const QFont smallFont = theme::uiFont(12);
    const QString value = index.data(AdminKnivesModel::ValueRole).toString();
    // Measured before the name is drawn, because the value is shown whole and the name gets what
    // is left.
    const int valueWidth = QFontMetrics(valueFont).horizontalAdvance(value);
    // Three equal lines: name and value share the first, category and owner take the other two.
    const int lineHeight = inner.height() / 3;
    painter->setFont(valueFont);
    painter->setPen(QColor(kValueGreen));
    painter->drawText(QRect(inner.right() - valueWidth, inner.top(), valueWidth, lineHeight),
                      Qt::AlignRight | Qt::AlignVCenter, value);
    painter->setFont(nameFont);
    painter->setPen(theme::color(theme::Role::Text));
    // Ends a gap before the value, so a long name is cut with an ellipsis and does not run under
    // the price.
    const QRect nameBox(inner.left(), inner.top(), inner.width() - valueWidth - theme::spacing::md,
                        lineHeight);
    painter->drawText(
        nameBox, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(nameFont).elidedText(index.data().toString(), Qt::ElideRight, nameBox.width()));
    painter->setFont(smallFont);
    painter->setPen(theme::color(theme::Role::MutedText));
    int line = 1;
    for (const int role : {int(AdminKnivesModel::CategoryRole), int(AdminKnivesModel::OwnerRole)}) {
        const QString text = index.data(role).toString();
        if (text.isEmpty())
            continue;
        const QRect row(inner.left(), inner.top() + line * lineHeight, inner.width(), lineHeight);
        painter->drawText(row, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(smallFont).elidedText(text, Qt::ElideRight, row.width()));
        ++line;
    }
    painter->restore();
}

AdminKnivesScreen::AdminKnivesScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("AdminKnivesScreen"));
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new AdminPage(
        container, QStringLiteral("Knives"), [this](QWidget* p) { return buildContent(p); }, this));
}

QWidget* AdminKnivesScreen::buildContent(QWidget* parent) {
    auto* body = new QWidget(parent);
    m_stack = new QStackedLayout(body);
    m_loading = new QWidget(body);
    auto* loadingColumn = new QVBoxLayout(m_loading);
    loadingColumn->addWidget(adminLoadingSpinner(m_loading));
    m_stack->addWidget(m_loading);
    // Starts without text; render fills in the message before it shows this page.
    m_failure = adminFailureLine(QString(), body);
    m_stack->addWidget(m_failure);

    m_list = new QWidget(body);
    auto* centre = new QHBoxLayout(m_list);
    centre->setContentsMargins(theme::spacing::xxl, theme::spacing::lg, theme::spacing::xxl, 0);
    auto* host = new QWidget(m_list);
    host->setMaximumWidth(kAdminListMaxWidth);
    centre->addWidget(host);
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::md);
    auto* headline = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::xl}, host);
    headline->setObjectName(QStringLiteral("adminKnivesHeadline"));
    auto* figures = new QWidget(headline);
    auto* row = new QHBoxLayout(figures);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(figureTile(QStringLiteral("Total"), QStringLiteral("adminKnivesTotal"), &m_total, figures),
                   1);
    row->addWidget(
        figureTile(QStringLiteral("Listed"), QStringLiteral("adminKnivesListed"), &m_listed, figures), 1);
    headline->setChild(figures);
    column->addWidget(headline);
    column->addWidget(new SectionLabel(QStringLiteral("Knives"), host));
    // The note and the view share the column, and render shows exactly one of them.
    m_empty = mutedNote(QStringLiteral("No knives found"), host, QStringLiteral("adminKnivesEmpty"));
    column->addWidget(m_empty);
    m_model = new AdminKnivesModel(body);
    m_view = new QListView(host);
    m_view->setObjectName(QStringLiteral("adminKnivesList"));
    m_view->setAccessibleName(QStringLiteral("Knives"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(new AdminKnifeDelegate(m_view));
    m_view->setUniformItemSizes(true);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->viewport()->setAutoFillBackground(false);
    m_view->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // The view takes the remaining height and scrolls by itself, so the headline above stays in
    // place.
    column->addWidget(m_view, 1);
    // The task ends at once and does not wait for the reload; the result arrives through the
    // listener below.
    new PullToRefresh(*m_view, [this]() -> QCoro::Task<void> {
        m_container.invalidate(adminKnivesProvider);
        co_return;
    });
    m_stack->addWidget(m_list);
    // Comes after all pages, labels and the model exist, because the immediate firing can run
    // render, which uses them, straight away.
    m_container.listen(body, adminKnivesProvider, [this](const auto&, const auto&) { render(); },
                       {.fireImmediately = true});
    render();
    return body;
}

void AdminKnivesScreen::render() {
    const AsyncValue<AdminCounted<AdminKnife>> state = m_container.read(adminKnivesProvider);
    // The failure page is for a state that is an error or has no value. A value with an error
    // beside it goes on to the list.
    if (state.isError() || (!state.hasValue() && state.hasError())) {
        m_failure->setText(failureText(state.error()));
        m_stack->setCurrentWidget(m_failure);
    } else if (state.hasValue()) {
        const AdminCounted<AdminKnife>& knives = state.value();
        // The two figures have different sources: Total is the count delivered with the data,
        // Listed the number of rows received, so they can differ.
        m_total->setText(QString::number(knives.count));
        m_listed->setText(QString::number(knives.rows.size()));
        // Resets the whole model, even if the same knives come back.
        m_model->setKnives(knives.rows);
        m_empty->setVisible(knives.rows.empty());
        m_view->setVisible(!knives.rows.empty());
        m_stack->setCurrentWidget(m_list);
    } else {
        // Reached only without a value and without an error, so a reload that still holds its old
        // value keeps the list on show.
        m_stack->setCurrentWidget(m_loading);
    }
}

} // namespace dadav
