// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/ui/sold_screen.h"

#include "core/async/detached.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/collection_screen/sold_items.h"
#include "features/collection_screen/ui/vault_tile_list.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_refresh_providers.h"
#include "features/vault/widgets/ui/vault_refresh_view.h"
#include "shared/error_state.h"
#include "shared/pull_to_refresh.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace dadav {

// Shows sold pieces as a list of cards under three summary figures, or a loading, error or empty
// page in its place. The model formats every piece once, when the items are set, and the delegate
// paints a card from the model's roles. The screen builds all its pages first, then listens to the
// list and summary providers. Either one leads to render, which reads both again, fills the
// figures and picks the page. A tapped card opens its piece by route, and pulling a page down runs
// the vault refresh.
struct SoldModel::Row {
    QString id;
    SoldTile tile;
};

SoldModel::SoldModel(QObject* parent)
    : QAbstractListModel(parent) {}

// Replaces all rows in one reset, so views drop their selection and current index even when the
// items are the same.
void SoldModel::setItems(const std::vector<Knife>& items) {
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(items.size());
    for (const Knife& item : items)
        m_rows.push_back(std::make_shared<const Row>(Row{item.id, soldTile(item)}));
    endResetModel();
}

// A valid parent is a row of this flat list, and rows have no children.
int SoldModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SoldModel::data(const QModelIndex& index, int role) const {
    // Turns away invalid indexes, those of another model and rows past the end, so the lookup
    // below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = *m_rows[std::size_t(index.row())];
    switch (role) {
    case IdRole:
        return row.id;
    case Qt::DisplayRole:
    case TitleRole:
        return row.tile.title;
    case DetailsRole:
        return row.tile.details;
    case ProceedsRole:
        return row.tile.proceeds;
    case GainRole:
        return row.tile.gain;
    case GainColourRole:
        return row.tile.gainColour;
    case Qt::AccessibleTextRole:
        // The explicit QString gives QVariant a finished string even where + yields a
        // string-builder expression.
        return QString(row.tile.title + QStringLiteral(", ") + row.tile.proceeds + QStringLiteral(", ") +
                       row.tile.gain);
    default:
        return {};
    }
}

QSize SoldDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kHeight + theme::spacing::sm};
}

// Lays out two columns: the figures on the right are measured first and never shortened, and the
// title and details are elided into what remains.
void SoldDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    painter->save();
    const QRect card = paintTileCard(*painter, option.rect);
    const QRect inner = card.adjusted(14, 12, -14, -12);
    const QFont mono = theme::monoFont(13, QFont::Normal, true);
    const QFontMetrics monoMetrics(mono);
    const QString proceeds = index.data(SoldModel::ProceedsRole).toString();
    const QString gain = index.data(SoldModel::GainRole).toString();
    const int rightWidth =
        std::max(monoMetrics.horizontalAdvance(proceeds), monoMetrics.horizontalAdvance(gain));
    // With inner starting at 0 and 300 wide, right() is 299, so figures 80 wide start at 219 and
    // the left column gets 219 - 10 = 209.
    const QRect right(inner.right() - rightWidth, inner.top(), rightWidth, inner.height());
    const QRect left(inner.left(), inner.top(), right.left() - 10 - inner.left(), inner.height());
    // The font has to be set before the text is elided, because fontMetrics() measures with the
    // painter's current font.
    painter->setFont(theme::uiFont(15, QFont::DemiBold));
    painter->setPen(QColor(0xE6, 0xE9, 0xEF));
    painter->drawText(QRect(left.left(), left.top(), left.width(), 20), Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(index.data(SoldModel::TitleRole).toString(),
                                                        Qt::ElideRight, left.width()));
    painter->setFont(theme::monoFont(11));
    painter->setPen(QColor(0x8A, 0x90, 0x9C));
    painter->drawText(QRect(left.left(), left.top() + 23, left.width(), 16), Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(index.data(SoldModel::DetailsRole).toString(),
                                                        Qt::ElideRight, left.width()));
    painter->setFont(mono);
    painter->setPen(QColor(0xE6, 0xE9, 0xEF));
    painter->drawText(QRect(right.left(), right.top(), right.width(), 20), Qt::AlignRight | Qt::AlignVCenter,
                      proceeds);
    painter->setPen(index.data(SoldModel::GainColourRole).value<QColor>());
    painter->drawText(QRect(right.left(), right.top() + 22, right.width(), 18),
                      Qt::AlignRight | Qt::AlignVCenter, gain);
    painter->restore();
}

namespace {

// Returns the value label for render to fill and hands the new column back through the reference.
// The labels belong to parent at once, but the column has no owner until the caller adds it to a
// layout.
QLabel* soldFigure(const QString& caption, const QString& key, QVBoxLayout*& column, QWidget* parent) {
    column = new QVBoxLayout;
    auto* top = new QLabel(caption, parent);
    top->setFont(theme::spaced(theme::monoFont(10), 1));
    top->setStyleSheet(QStringLiteral("color: #8A909C;"));
    auto* value = new QLabel(parent);
    value->setObjectName(key);
    value->setFont(theme::monoFont(15, QFont::Bold, true));
    column->addWidget(top);
    column->addWidget(value);
    return value;
}

} // namespace

SoldScreen::SoldScreen(ProviderContainer& container, std::function<void(const QString&)> push,
                       QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_push(std::move(push)) {
    setObjectName(QStringLiteral("soldScreen"));
    m_pages = addTileListFrame(*this, QStringLiteral("Sold"));
    // The order in which pages are added is a contract with render, which selects them by number:
    // 0 loading, 1 error, 2 empty, 3 list. A page inserted between them shifts those numbers.
    ScrollableVaultState* loadingScroll = addTileListLoadingPage(*m_pages, QStringLiteral("soldLoading"));

    // Stays empty until a load fails; render then puts the ErrorState inside, so the scroll area
    // around it is built only once.
    m_errorBox = new QWidget;
    new QVBoxLayout(m_errorBox);
    m_errorBox->layout()->setContentsMargins(theme::spacing::xxl, theme::spacing::xxl, theme::spacing::xxl,
                                             0);
    auto* errorScroll = new ScrollableVaultState(m_errorBox);
    m_pages->addWidget(errorScroll);

    auto* empty = new QWidget;
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(theme::spacing::xxxl, theme::spacing::xxxl, theme::spacing::xxxl, 0);
    auto* emptyText =
        new QLabel(QStringLiteral("Nothing sold yet.\n\nRecord a sale from any item\u2019s edit screen "
                                  "and it will show up here with its realized gain or loss."),
                   empty);
    emptyText->setObjectName(QStringLiteral("soldEmpty"));
    emptyText->setWordWrap(true);
    emptyText->setAlignment(Qt::AlignHCenter);
    theme::setVariant(*emptyText, QStringLiteral("muted"));
    emptyColumn->addWidget(emptyText);
    emptyColumn->addStretch(1);
    auto* emptyScroll = new ScrollableVaultState(empty);
    m_pages->addWidget(emptyScroll);

    auto* listPage = new QWidget;
    auto* listColumn = new QVBoxLayout(listPage);
    listColumn->setContentsMargins(theme::spacing::lg, theme::spacing::lg, theme::spacing::lg, 0);
    listColumn->setSpacing(theme::spacing::sm);
    auto* summary = new QFrame(listPage);
    summary->setObjectName(QStringLiteral("soldSummary"));
    // The id selector ties the border to this frame; bare declarations would also reach the labels
    // inside it. It has to match the object name.
    summary->setStyleSheet(QStringLiteral(
        "#soldSummary { background: #161922; border: 1px solid #272C38; border-radius: 12px; }"));
    auto* figures = new QHBoxLayout(summary);
    figures->setContentsMargins(theme::spacing::lg, theme::spacing::lg, theme::spacing::lg,
                                theme::spacing::lg);
    // Each soldFigure call overwrites box, so a column has to be added to figures before the next
    // call.
    QVBoxLayout* box = nullptr;
    m_pieces = soldFigure(QStringLiteral("PIECES"), QStringLiteral("soldPieces"), box, summary);
    figures->addLayout(box, 1);
    m_proceeds = soldFigure(QStringLiteral("NET PROCEEDS"), QStringLiteral("soldProceeds"), box, summary);
    figures->addLayout(box, 1);
    m_realized = soldFigure(QStringLiteral("REALIZED"), QStringLiteral("soldRealized"), box, summary);
    figures->addLayout(box, 1);
    listColumn->addWidget(summary);
    m_model = new SoldModel(this);
    m_list = new QListView(listPage);
    m_list->setObjectName(QStringLiteral("soldList"));
    m_list->setAccessibleName(QStringLiteral("Sold pieces"));
    setUpTileList(*m_list, m_model, new SoldDelegate(m_list));
    // Set after setUpTileList so that this mode stands whatever the shared set-up chooses.
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    listColumn->addWidget(m_list, 1);
    m_pages->addWidget(listPage);
    // A push function given to the constructor takes the router's place entirely. An id of "a1"
    // leads to "/vault/a1".
    const auto open = [this](const QModelIndex& index) {
        const QString location = QStringLiteral("/vault/") + index.data(SoldModel::IdRole).toString();
        if (m_push) {
            m_push(location);
            return;
        }
        // Without a router, or when reading or pushing throws a standard exception, the tap does
        // nothing.
        try {
            if (const auto router = m_container.read(routerProvider))
                (void)router->push(location);
        } catch (const std::exception&) {
        }
    };
    connect(m_list, &QListView::clicked, this, open);
    connect(m_list, &QListView::activated, this, open);

    QPointer<SoldScreen> self(this);
    // Does not touch the list itself: new data arrives through the listeners below, and a refresh
    // that reports false only raises the failure notice.
    const auto refresh = [self]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        ProviderContainer& container = self->m_container;
        auto refreshing = container.read(soldVaultRefreshProvider)(container);
        const bool complete = co_await std::move(refreshing);
        if (!complete && self)
            showVaultRefreshFailure(QPointer<QWidget>(self.data()));
    };
    // Each page scrolls in its own area, so each needs its own PullToRefresh for the gesture to
    // work there. The list's type is spelled out because the pointers differ in type and could not
    // be deduced to one.
    for (QAbstractScrollArea* area :
         std::initializer_list<QAbstractScrollArea*>{loadingScroll, errorScroll, emptyScroll, m_list})
        new PullToRefresh(*area, refresh);
    // Ignores the values passed in, since render needs both providers whichever of them changed.
    // The listeners come last because fireImmediately asks for a call at once, and render uses the
    // labels, model and pages built above.
    const auto follow = [this](const auto&, const auto&) { render(); };
    container.listen(this, soldListProvider, follow, {.fireImmediately = true});
    container.listen(this, portfolioSummaryProvider, follow, {.fireImmediately = true});
}

void SoldScreen::render() {
    AsyncValue<std::vector<Knife>> sold;
    try {
        sold = m_container.read(soldListProvider);
    } catch (...) {
        // A throwing read becomes an ordinary error state, so both kinds of failure end in the
        // same branch below.
        sold = AsyncValue<std::vector<Knife>>::error(std::current_exception());
    }
    // Stays empty while the summary is loading or has failed; the figures are then filled from
    // that empty value, and the list still shows.
    std::optional<PortfolioSummary> summary;
    try {
        const auto value = m_container.read(portfolioSummaryProvider);
        if (value.isData())
            summary = *value.valueOrNull();
    } catch (...) {
    }
    const SoldSummaryColumns columns = soldSummaryColumns(summary);
    m_proceeds->setText(columns.proceeds);
    m_proceeds->setStyleSheet(QStringLiteral("color: #E6E9EF;"));
    m_realized->setText(columns.realized);
    m_realized->setStyleSheet(QStringLiteral("color: %1;").arg(columns.realizedColour.name()));
    // Tested before isError, so a state that carries a value along with an error keeps the pieces
    // on screen.
    if (sold.hasValue()) {
        // Runs for a change in the summary too, so that also resets the model.
        m_model->setItems(*sold.valueOrNull());
        m_pieces->setText(QString::number(sold.valueOrNull()->size()));
        m_pieces->setStyleSheet(QStringLiteral("color: #E6E9EF;"));
        // No pieces selects page 2; five pieces set the count to "5" and select page 3.
        m_pages->setCurrentIndex(sold.valueOrNull()->empty() ? 2 : 3);
    } else if (sold.isError()) {
        // Removes the box left by an earlier failure, or repeated failures would stack up in
        // m_errorBox.
        delete m_error;
        ProviderContainer& container = m_container;
        // Retry only invalidates the list provider; the outcome comes back to render through the
        // listener.
        m_error = new ErrorState(container,
                                 {.compact = true,
                                  .error = sold.error(),
                                  .onRetry = [&container] { container.invalidate(soldListProvider); },
                                  .message = kSoldLoadFailure},
                                 m_errorBox);
        // The cast relies on the constructor having given m_errorBox a QVBoxLayout.
        static_cast<QVBoxLayout*>(m_errorBox->layout())->addWidget(m_error);
        m_pages->setCurrentIndex(1);
    } else {
        // Neither a value nor an error means the first load is still under way.
        m_pages->setCurrentIndex(0);
    }
}

} // namespace dadav
