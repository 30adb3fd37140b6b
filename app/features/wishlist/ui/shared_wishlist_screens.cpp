// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/wishlist/ui/shared_wishlist_screens.h"

#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/collection_screen/ui/knife_grid_view.h"
#include "features/collection_screen/ui/vault_tile_list.h"
#include "features/item_pages/knife_detail.h"
#include "features/vault/vault_cover_bytes.h"
#include "features/vault/vault_providers.h"
#include "features/vault/widgets/ui/knife_thumbnails.h"
#include "features/vault/widgets/ui/vault_page_parts.h"
#include "features/wishlist/ui/wishlist_card.h"
#include "features/wishlist/wishlist_card_text.h"
#include "features/wishlist/wishlist_providers.h"
#include "shared/error_state.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"

#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Shows the wishlists shared with the member and, on a second screen, the cards of one list. Both
// screens hold a stack of pages and pick one by index, so render() and show() depend on the order
// in which the constructors add them. The first screen listens to a provider and renders again
// when it reports a change. The second starts a single detached load, which hands its outcome to
// show() if the screen still exists.
const QString kWishlistHome = QStringLiteral("/wishlist");

// The parent may be null when the label itself becomes a page, because the stack takes ownership
// in addWidget().
QLabel* centredText(const QString& key, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(key);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    theme::setVariant(*label, QStringLiteral("muted"));
    return label;
}

// The page is made without a parent, so the caller must hand it to a stack or layout that will own
// it.
QWidget* busyPage(const QString& key) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    auto* spinner = new QProgressBar(page);
    spinner->setObjectName(key);
    // A range of 0 to 0 puts the bar in Qt's busy mode, with no percentage to report.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    column->addWidget(spinner, 0, Qt::AlignCenter);
    return page;
}

FrostedAppBar* backBar(ProviderContainer& container, const QString& title, QWidget* parent) {
    auto* bar = new FrostedAppBar(title, parent);
    // The connection ends with `parent`, but the lambda holds the container by reference, so the
    // container must outlive the screen.
    QObject::connect(bar, &FrostedAppBar::backRequested, parent,
                     [&container] { pageBack(container, {}, kWishlistHome); });
    return bar;
}

} // namespace

void SharedListModel::setRefs(std::vector<SharedWishlistRef> refs) {
    // The swap has to happen between the two reset calls, so that views drop the indexes they hold
    // into the old rows.
    beginResetModel();
    m_refs = std::move(refs);
    endResetModel();
}

int SharedListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is itself a row and has no children.
    return parent.isValid() ? 0 : int(m_refs.size());
}

QVariant SharedListModel::data(const QModelIndex& index, int role) const {
    // This turns away invalid, foreign and out-of-range indexes before the row is used to reach
    // into m_refs.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SharedWishlistRef& ref = m_refs[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return ref.name;
    case ListIdRole:
        return ref.listId;
    case LineRole:
        return sharedListLine(ref);
    case Qt::AccessibleTextRole:
        return QString(ref.name + QStringLiteral(", ") + sharedListLine(ref));
    default:
        return {};
    }
}

QSize SharedListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kHeight + theme::spacing::sm};
}

void SharedListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    painter->save();
    const QRect card = paintTileCard(*painter, option.rect);
    if (option.state.testFlag(QStyle::State_HasFocus)) {
        // With a pen 2 wide, moving the ring in by 1 keeps the whole stroke within the card.
        painter->setPen(QPen(kWishlistCyan, 2));
        painter->drawRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), 12, 12);
    }
    const QRect inner = card.adjusted(16, 10, -16, -10);
    const QRect chevron(inner.right() - 18, inner.center().y() - 9, 18, 18);
    // The text stops 8 short of the chevron. With an inner left of 16 and right of 315, the
    // chevron starts at 297 and the text gets 297 - 8 - 16 = 273.
    const int textWidth = chevron.left() - 8 - inner.left();
    painter->setFont(theme::uiFont(15, QFont::DemiBold));
    painter->setPen(QColor(0xE6, 0xE9, 0xEF));
    // The metrics come from the painter after setFont(), so the text is cut by the width of the
    // font it is drawn in. The second line relies on the same order.
    painter->drawText(QRect(inner.left(), inner.top(), textWidth, 22), Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, textWidth));
    painter->setFont(theme::uiFont(12));
    painter->setPen(kWishlistGrey);
    painter->drawText(QRect(inner.left(), inner.top() + 24, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(index.data(SharedListModel::LineRole).toString(),
                                                        Qt::ElideRight, textWidth));
    paintIcon(*painter, Icon::ChevronRight, chevron, kWishlistGrey);
    painter->restore();
}

void openSharedList(ProviderContainer& container, const QString& listId) {
    // Haptics are optional: with a null pointer the click is skipped and the navigation still
    // happens.
    if (const auto haptics = readOr(container, hapticsProvider, std::shared_ptr<Haptics>()))
        haptics->selectionClick();
    pageGo(container, {}, QStringLiteral("/wishlist/shared/") + listId);
}

SharedWishlistsScreen::SharedWishlistsScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("sharedWishlistsScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(backBar(container, QStringLiteral("Shared with me"), this));
    // The pages are 0 busy, 1 error, 2 empty and 3 list. render() selects them by number, so a
    // page added in between must change the numbers there too.
    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages, 1);
    m_pages->addWidget(busyPage(QStringLiteral("sharedWishlistsLoading")));
    m_errorBox = new QWidget;
    new QVBoxLayout(m_errorBox);
    m_pages->addWidget(m_errorBox);
    m_pages->addWidget(centredText(QStringLiteral("sharedWishlistsEmpty"), kSharedWishlistsEmpty, nullptr));
    auto* listPage = new QWidget;
    auto* listColumn = new QVBoxLayout(listPage);
    listColumn->setContentsMargins(theme::spacing::lg, theme::spacing::lg, theme::spacing::lg, 0);
    m_model = new SharedListModel(this);
    m_list = new QListView(listPage);
    m_list->setObjectName(QStringLiteral("sharedWishlistsList"));
    m_list->setAccessibleName(QStringLiteral("Shared with me"));
    setUpTileList(*m_list, m_model, new SharedListDelegate(m_list));
    listColumn->addWidget(m_list, 1);
    m_pages->addWidget(listPage);
    const auto open = [this](const QModelIndex& index) {
        openSharedList(m_container, index.data(SharedListModel::ListIdRole).toString());
    };
    connect(m_list, &QListView::clicked, this, open);
    connect(m_list, &QListView::activated, this, open);
    // Registered last because render() uses the stack, the error box and the model, and
    // fireImmediately asks for a first call right here.
    container.listen(this, wishlistSharedWithMeProvider, [this](const auto&, const auto&) { render(); },
                     {.fireImmediately = true});
}

void SharedWishlistsScreen::render() {
    AsyncValue<std::vector<SharedWishlistRef>> shared;
    // An exception from the read becomes an error value, so the branch below handles a thrown
    // failure and a stored one alike.
    try {
        shared = m_container.read(wishlistSharedWithMeProvider);
    } catch (...) {
        shared = AsyncValue<std::vector<SharedWishlistRef>>::error(std::current_exception());
    }
    // Errors are tested before values, so a state that holds both shows the error page. A state
    // with neither is still loading.
    if (shared.isError()) {
        // Removes the previous error view so that they do not pile up in the box. The QPointer is
        // null the first time, and deleting null does nothing.
        delete m_error;
        ProviderContainer& container = m_container;
        m_error =
            new ErrorState(container,
                           {.error = shared.error(),
                            .onRetry = [&container] { container.invalidate(wishlistSharedWithMeProvider); },
                            .message = kSharedWishlistsLoadFailure},
                           m_errorBox);
        // The cast holds because the constructor gave the box a QVBoxLayout.
        static_cast<QVBoxLayout*>(m_errorBox->layout())->addWidget(m_error);
        m_pages->setCurrentIndex(1);
    } else if (shared.hasValue()) {
        m_model->setRefs(*shared.valueOrNull());
        m_pages->setCurrentIndex(shared.valueOrNull()->empty() ? 2 : 3);
    } else {
        m_pages->setCurrentIndex(0);
    }
}

SharedWishlistScreen::SharedWishlistScreen(ProviderContainer& container, Source source, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("sharedWishlistScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = backBar(container, QStringLiteral("Wishlist"), this);
    column->addWidget(m_bar);
    // The pages are 0 busy, 1 error and 2 grid. An empty list has no page of its own: its notice
    // sits in the grid's header, under the owner.
    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages, 1);
    m_pages->addWidget(busyPage(QStringLiteral("sharedWishlistLoading")));
    m_error = centredText(QStringLiteral("sharedWishlistError"), QString(), nullptr);
    m_pages->addWidget(m_error);

    const std::shared_ptr<VaultRepository> vault =
        readOr(container, vaultRepositoryProvider, std::shared_ptr<VaultRepository>());
    const QUrl origin = vault ? backendOrigin(*vault) : QUrl();
    // Covers are requested in device pixels and in the 4:3 shape that the card draws. A card width
    // of 200 at a ratio of 2 would ask for 400 by 300.
    const qreal ratio = devicePixelRatioF();
    m_thumbnails = new KnifeThumbnails(
        [&container](QString url) { return vaultCoverBytes(container, std::move(url)); },
        QSize(int(kWishlistCardMaxWidth * ratio), int(kWishlistCardMaxWidth * 3 / 4 * ratio)), this);
    // `true` limits the covers to share-safe addresses, which are judged against the backend
    // origin.
    m_model = new WishlistCardModel(*m_thumbnails, true, origin, this);
    m_grid = wishlistCardGrid(QStringLiteral("sharedWishlistGrid"), m_model, m_pages);
    m_grid->setAccessibleName(QStringLiteral("Wanted items"));
    auto* header = new QWidget;
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(KnifeGridView::kSideMargin, theme::spacing::lg,
                                     KnifeGridView::kSideMargin, theme::spacing::md);
    m_owner = vaultPageText(QStringLiteral("sharedWishlistOwner"), QString(),
                            theme::uiFont(16, QFont::DemiBold), kWishlistCyan, header);
    headerColumn->addWidget(m_owner);
    m_empty = centredText(QStringLiteral("sharedWishlistEmpty"), kSharedWishlistEmpty, header);
    m_empty->setContentsMargins(0, theme::spacing::xxl, 0, 0);
    headerColumn->addWidget(m_empty);
    m_grid->setHeader(header);
    m_pages->addWidget(m_grid);

    // A QCoro task starts running at once and could reach show() before this call returns, so
    // every widget that show() touches is built above.
    runDetached(load(this, container.read(wishlistRepositoryProvider), std::move(source)),
                QStringLiteral("shared wishlist"));
}

// Static, with its arguments taken by value: they live in the coroutine's frame across the await,
// and the QPointer notices if the screen goes away meanwhile.
QCoro::Task<void> SharedWishlistScreen::load(QPointer<SharedWishlistScreen> self,
                                             std::shared_ptr<WishlistRepository> repository, Source source) {
    std::optional<SharedWishlist> list;
    std::optional<QString> error;
    try {
        // One await per branch: a conditional expression around two awaits runs both here.
        if (source.token)
            list = co_await repository->publicList(*source.token);
        else
            list = co_await repository->sharedList(source.listId.value_or(QString()));
        // A repository that answers without a list and without throwing still ends on the error
        // page, with the general text.
        if (!list)
            error = kSharedWishlistUnavailable;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // The screen may have been closed during the await; its result is then dropped.
    if (self)
        self->show(list, error);
}

void SharedWishlistScreen::show(const std::optional<SharedWishlist>& list,
                                const std::optional<QString>& error) {
    // An error wins over a list, and the general text stands in when neither is given.
    if (error || !list) {
        m_error->setText(error.value_or(kSharedWishlistUnavailable));
        m_pages->setCurrentIndex(1);
        return;
    }
    m_bar->setTitle(list->name);
    m_owner->setText(list->ownerName + QStringLiteral("'s wishlist"));
    m_empty->setVisible(list->items.empty());
    m_model->setItems(list->items);
    m_pages->setCurrentIndex(2);
}

} // namespace dadav
