// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/wishlist/ui/wishlist_screen.h"

#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "core/router/feature_routes.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/collection_screen/ui/knife_grid_view.h"
#include "features/collection_screen/ui/vault_sheets.h"
#include "features/item_pages/knife_detail.h"
#include "features/vault/vault_cover_bytes.h"
#include "features/vault/vault_providers.h"
#include "features/vault/widgets/ui/knife_thumbnails.h"
#include "features/vault/widgets/ui/vault_refresh_view.h"
#include "features/wishlist/ui/collection_wishlist_toggle.h"
#include "features/wishlist/ui/wishlist_card.h"
#include "features/wishlist/ui/wishlist_share_sheet_view.h"
#include "features/wishlist/wishlist_card_text.h"
#include "features/wishlist/wishlist_overview.h"
#include "features/wishlist/wishlist_providers.h"
#include "shared/ambient_glow.h"
#include "shared/chip.h"
#include "shared/dadav_dialog.h"
#include "shared/error_state.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"
#include "shared/pull_to_refresh.h"
#include "shared/section_label.h"
#include "shared/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Shows the member's wishlists in a stack of four pages, whose order here must match the order in
// which the constructor adds them. Provider changes drive it: renderLists picks the page and the
// current list, follow points a single items listener at that list or at all lists, and
// renderItems fills the grid. Actions run as coroutines that write through the repository and then
// invalidate the lists provider, so the new state comes back by the same path. The screen may be
// gone after a wait, so they check a QPointer before touching it again.
enum Page { LoadingPage, ErrorPage, EmptyPage, BodyPage };

QProgressBar* busyBar(const QString& key, QWidget* parent) {
    auto* spinner = new QProgressBar(parent);
    spinner->setObjectName(key);
    // Equal ends put the bar in Qt's indeterminate state, which shows activity without a known
    // progress.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    return spinner;
}

QLabel* mutedText(const QString& key, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(key);
    label->setWordWrap(true);
    theme::setVariant(*label, QStringLiteral("muted"));
    return label;
}

QToolButton* iconButton(const QString& key, Icon icon, const QColor& colour, const QString& tip,
                        QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(key);
    button->setIcon(makeIcon(icon, colour, 20));
    button->setToolTip(tip);
    // The button shows only an icon, so the tooltip's words also serve as its name for screen
    // readers.
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// One entry of "Shared with me": the name over its line, a chevron at the end.
QPushButton* sharedTile(const SharedWishlistRef& ref, QWidget* parent) {
    auto* tile = new QPushButton(parent);
    tile->setObjectName(QStringLiteral("wishlistShared-") + ref.listId);
    // The texts are child labels and the button has none of its own, so they are joined here for
    // screen readers.
    tile->setAccessibleName(ref.name + QStringLiteral(", ") + sharedListLine(ref));
    tile->setCursor(Qt::PointingHandCursor);
    tile->setFixedHeight(64);
    tile->setStyleSheet(
        QStringLiteral("QPushButton { background: #161922; border: 1px solid #272C38; border-radius: 12px; }"
                       " QPushButton:hover, QPushButton:focus { border-color: #00E5FF; }"));
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(theme::spacing::lg, theme::spacing::sm, theme::spacing::lg, theme::spacing::sm);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new QLabel(ref.name, tile);
    name->setFont(theme::uiFont(15, QFont::DemiBold));
    auto* line = mutedText(QString(), sharedListLine(ref), tile);
    line->setFont(theme::uiFont(12));
    texts->addWidget(name);
    texts->addWidget(line);
    auto* chevron = new QLabel(tile);
    chevron->setPixmap(iconPixmap(Icon::ChevronRight, kWishlistGrey, 18, tile->devicePixelRatioF()));
    row->addLayout(texts, 1);
    row->addWidget(chevron);
    // Mouse events pass through the labels to the button, so that the whole tile acts as one
    // target for hover and clicks.
    for (QLabel* label : {name, line, chevron})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return tile;
}

// Empties a layout before it is filled again. takeAt hands over the item, which is deleted here,
// but a widget belongs to its parent and not to the item, so it is retired separately. Widgets
// inside a nested layout are not reached: the layouts passed in must hold their widgets directly,
// as the chip row, the items state and the shared column do.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Later, since it may be the sender of the click being handled; out of sight and
            // nameless until then.
            widget->hide();
            // The next render uses the same names again, so a lookup must not find the old widget
            // while its deletion is pending.
            widget->setObjectName(QString());
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace

// Asks for one line of text and returns it trimmed. nullopt means that the dialog was cancelled or
// closed, while an empty string means Save with nothing but blanks, so callers have to test for
// both. The strings are taken by value because the coroutine can outlive its caller's arguments.
QCoro::Task<std::optional<QString>> promptWishlistText(QWidget* context, QString title, QString hint,
                                                       QString initial) {
    auto* field = new QLineEdit(initial);
    field->setObjectName(QStringLiteral("wishlistPromptField"));
    field->setPlaceholderText(hint);
    field->setAccessibleName(title);
    DialogContent content;
    content.title = title;
    content.body = field;
    content.buttons.push_back({QStringLiteral("Cancel"), QStringLiteral("dialogCancel"), QVariant(false)});
    content.buttons.push_back({QStringLiteral("Save"), QStringLiteral("dialogConfirm"), QVariant(true),
                               DialogButton::Kind::Filled});
    // An index into the buttons above, where 1 is Save; changing their order means changing this
    // too.
    content.defaultButton = 1;
    // The text is read as the dialog closes, before its widgets go.
    QString typed = initial;
    // textChanged reports only changes, which is why typed begins as the initial text: saving an
    // untouched rename gives back the old name and not an empty one. typed lives in the
    // coroutine's frame, so the captured reference still refers to it while the dialog is awaited.
    QObject::connect(field, &QLineEdit::textChanged, field, [&typed](const QString& now) { typed = now; });
    const ModalResult answer = co_await showDadavDialog(context, std::move(content));
    // Closing the dialog can leave no answer at all, and Cancel answers false; both count as
    // cancelled.
    if (!answer || !answer->toBool())
        co_return std::nullopt;
    co_return typed.trimmed();
}

// The lasting widgets are made here once. The render methods then only refill the chip, items
// state and shared layouts, replace the error state, and change texts and visibility.
WishlistScreen::WishlistScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("wishlistScreen"));
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The bar: the title, the bell (a slot the inbox fills), and under it the switch, at the left.
    const std::shared_ptr<const ScreenSlots> slots = container.read(screenSlotsProvider);
    // Slot widgets may call this at any later time, so it goes through a QPointer instead of a
    // bare this. It also puts the selection haptic before a navigation, which the switch below
    // shares by using the same callback.
    const SlotContext context{.go = [self = QPointer<WishlistScreen>(this)](const QString& location) {
        if (self) {
            self->selectionClick();
            self->go(location);
        }
    }};
    FrostedAppBar::Options bar;
    bar.automaticallyImplyLeading = false;
    bar.actions = slots->make(slot_names::wishlistAppBarAction, context, container, this);
    outer->addWidget(new FrostedAppBar(QStringLiteral("Wishlist"), bar, this));
    auto* strip = new QHBoxLayout;
    strip->setContentsMargins(KnifeGridView::kSideMargin, theme::spacing::sm, KnifeGridView::kSideMargin, 0);
    auto* toggle = new CollectionWishlistToggle(QStringLiteral("wishlist"), this);
    connect(toggle, &CollectionWishlistToggle::locationRequested, this,
            [context](const QString& to) { context.go(to); });
    strip->addWidget(toggle);
    strip->addStretch(1);
    outer->addLayout(strip);

    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages, 1);
    QPointer<WishlistScreen> self(this);
    // The captured pointer belongs to the closure and not to the coroutine's frame, so the body
    // reads it only before the wait.
    const PullToRefresh::Refresh pull = [self]() -> QCoro::Task<void> {
        if (self)
            co_await self->refresh();
    };

    auto* loading = new QWidget;
    (new QVBoxLayout(loading))
        ->addWidget(busyBar(QStringLiteral("wishlistLoading"), loading), 0, Qt::AlignCenter);
    // The loading, error and empty pages are wrapped in a scroll view because the pull to refresh
    // attached further down works on a QAbstractScrollArea.
    auto* loadingScroll = new ScrollableVaultState(loading);
    m_pages->addWidget(loadingScroll);
    m_errorBox = new QWidget;
    // renderLists casts this box's layout to QVBoxLayout when it adds the error state, so the kind
    // of layout chosen here and that cast have to agree.
    new QVBoxLayout(m_errorBox);
    auto* errorScroll = new ScrollableVaultState(m_errorBox);
    m_pages->addWidget(errorScroll);

    auto* empty = new QWidget;
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(theme::spacing::xxxl, 0, theme::spacing::xxxl, theme::spacing::xxxl);
    emptyColumn->addSpacing(96); // about 12 % of a window's height
    auto* sparkle = new QLabel(QStringLiteral("\u2728"), empty);
    sparkle->setFont(theme::uiFont(40));
    auto* start = new QLabel(QStringLiteral("Start your wishlist"), empty);
    start->setObjectName(QStringLiteral("wishlistEmpty"));
    start->setFont(theme::uiFont(20, QFont::Bold));
    auto* pitch =
        mutedText(QString(),
                  QStringLiteral("Track the knives you're hunting for \u2014 capture by URL, photo, barcode, "
                                 "or by hand. Keep a list private or share it."),
                  empty);
    pitch->setAlignment(Qt::AlignHCenter);
    // A fixed width and the height of its wrapped lines: the page's scroll view would keep one.
    pitch->setFixedWidth(480);
    // The height is measured for the same 480 pixels as the fixed width; with two different
    // numbers the lines would wrap differently from what was measured. It also has to come after
    // the text and its word wrap are set.
    pitch->setMinimumHeight(pitch->heightForWidth(480));
    auto* newList = new QPushButton(QStringLiteral("+  New list"), empty);
    newList->setObjectName(QStringLiteral("wishlistNewList"));
    newList->setCursor(Qt::PointingHandCursor);
    connect(newList, &QPushButton::clicked, this,
            [this] { runDetached(createList(), QStringLiteral("wishlist new list")); });
    for (QWidget* part : std::initializer_list<QWidget*>{sparkle, start, pitch, newList})
        emptyColumn->addWidget(part, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    auto* emptyScroll = new ScrollableVaultState(empty);
    m_pages->addWidget(emptyScroll);

    // The list body: one grid whose header and footer scroll with the cards.
    const std::shared_ptr<VaultRepository> vault =
        readOr(container, vaultRepositoryProvider, std::shared_ptr<VaultRepository>());
    // Thumbnails are requested in device pixels so that they stay sharp on a scaled display. With
    // a card width of 400 and a ratio of 2, for example, the size would be 800 by 600, the height
    // being three quarters of the width.
    const qreal ratio = devicePixelRatioF();
    m_thumbnails = new KnifeThumbnails(
        [&container](QString url) { return vaultCoverBytes(container, std::move(url)); },
        QSize(int(kWishlistCardMaxWidth * ratio), int(kWishlistCardMaxWidth * 3 / 4 * ratio)), this);
    // vault is null when no repository could be read, and the model then gets an empty origin.
    m_model = new WishlistCardModel(*m_thumbnails, false, vault ? backendOrigin(*vault) : QUrl(), this);
    m_grid = wishlistCardGrid(QStringLiteral("wishlistGrid"), m_model, m_pages);
    m_grid->setAccessibleName(QStringLiteral("Wanted items"));
    connect(m_grid, &KnifeGridView::cardActivated, this, [this](const QModelIndex& index) {
        selectionClick();
        // In the all view the cards come from different lists, so the list is taken from the card
        // itself; otherwise it is the one being shown.
        const QString list = m_showAll ? index.data(WishlistCardModel::ListIdRole).toString()
                                       : (m_current ? m_current->id : QString());
        // The ids go along as the extra value in the order of the cards, which lets the item page
        // step through the same run of items. An item without an id still adds an empty string, so
        // that positions in the list match positions in the grid.
        QStringList ids;
        for (const WishlistItem& item : m_model->items())
            ids << item.id.value_or(QString());
        go(QStringLiteral("/wishlist/item/") + index.data(WishlistCardModel::IdRole).toString() +
               QStringLiteral("?list=") + list,
           ids);
    });

    auto* header = new QWidget;
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(KnifeGridView::kSideMargin, theme::spacing::md, KnifeGridView::kSideMargin,
                               theme::spacing::md);
    column->setSpacing(theme::spacing::md);
    // The chips scroll sideways within a fixed height, so a member with many lists doesn't get a
    // taller header.
    auto* chipScroll = new QScrollArea(header);
    chipScroll->setObjectName(QStringLiteral("wishlistChips"));
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chipScroll->setFixedHeight(48);
    chipScroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    chipScroll->viewport()->setAutoFillBackground(false);
    auto* chipRow = new QWidget;
    chipRow->setObjectName(QStringLiteral("wishlistChipRow"));
    chipRow->setAutoFillBackground(false);
    m_chips = new QHBoxLayout(chipRow);
    m_chips->setContentsMargins(0, 0, 0, 0);
    m_chips->setSpacing(theme::spacing::sm);
    chipScroll->setWidget(chipRow);
    column->addWidget(chipScroll);

    auto* titleRow = new QHBoxLayout;
    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("wishlistTitle"));
    m_title->setFont(theme::uiFont(22, QFont::Bold));
    m_rename = iconButton(QStringLiteral("wishlistRename"), Icon::EditOutlined,
                          theme::color(theme::Role::Text), QStringLiteral("Rename"), header);
    m_delete = iconButton(QStringLiteral("wishlistDelete"), Icon::Close, QColor(0xFF, 0x52, 0x52),
                          QStringLiteral("Delete list"), header);
    titleRow->addWidget(m_title, 1);
    titleRow->addWidget(m_rename);
    titleRow->addWidget(m_delete);
    column->addLayout(titleRow);
    connect(m_rename, &QToolButton::clicked, this,
            [this] { runDetached(renameList(), QStringLiteral("wishlist rename")); });
    connect(m_delete, &QToolButton::clicked, this,
            [this] { runDetached(deleteList(), QStringLiteral("wishlist delete")); });

    m_shareRow = new QPushButton(header);
    m_shareRow->setObjectName(QStringLiteral("wishlistShareRow"));
    m_shareRow->setAccessibleName(QStringLiteral("Manage sharing & link"));
    m_shareRow->setCursor(Qt::PointingHandCursor);
    m_shareRow->setFixedHeight(52);
    m_shareRow->setStyleSheet(
        QStringLiteral("QPushButton { background: #161922; border: 1px solid #272C38; border-radius: 12px; }"
                       " QPushButton:hover, QPushButton:focus { border-color: #00E5FF; }"));
    auto* shareLine = new QHBoxLayout(m_shareRow);
    shareLine->setContentsMargins(theme::spacing::md, 0, theme::spacing::md, 0);
    m_shareBadge = new QLabel(m_shareRow);
    auto* manage = new QLabel(QStringLiteral("Manage sharing & link"), m_shareRow);
    auto* chevron = new QLabel(m_shareRow);
    chevron->setPixmap(iconPixmap(Icon::ChevronRight, kWishlistGrey, 18, devicePixelRatioF()));
    shareLine->addWidget(m_shareBadge);
    shareLine->addSpacing(theme::spacing::sm);
    shareLine->addWidget(manage, 1);
    shareLine->addWidget(chevron);
    // Clicks on the badge, the text and the chevron reach the row button behind them.
    for (QLabel* label : {m_shareBadge, manage, chevron})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(m_shareRow);
    connect(m_shareRow, &QPushButton::clicked, this,
            [this] { runDetached(openShareSheet(), QStringLiteral("wishlist share sheet")); });

    m_addItem = new QPushButton(QStringLiteral("+  Add item"), header);
    m_addItem->setObjectName(QStringLiteral("wishlistAddItem"));
    m_addItem->setCursor(Qt::PointingHandCursor);
    column->addWidget(m_addItem, 0, Qt::AlignLeft);
    // The current list is read at the time of the click and not captured, because this button
    // stays across renders while m_current changes.
    connect(m_addItem, &QPushButton::clicked, this, [this] {
        if (m_current)
            runDetached(openAddSheet(m_current->id), QStringLiteral("wishlist add sheet"));
    });

    // Holds what stands in for the cards: the error, the busy bar or the empty text. Being the
    // last part of the header, it appears where the cards would begin.
    m_itemsState = new QWidget(header);
    m_itemsStateColumn = new QVBoxLayout(m_itemsState);
    m_itemsStateColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_itemsState);
    m_grid->setHeader(header);

    auto* footer = new QWidget;
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(KnifeGridView::kSideMargin, theme::spacing::md,
                                     KnifeGridView::kSideMargin, 0);
    // Kept so that renderShared can refill the footer without building a new one.
    m_shared = footerColumn;
    m_grid->setFooter(footer);
    // The fourth page added, so its index is 3, the value of BodyPage; loading, error and empty
    // took 0 to 2 above.
    m_pages->addWidget(m_grid);

    for (QAbstractScrollArea* area :
         std::initializer_list<QAbstractScrollArea*>{loadingScroll, errorScroll, emptyScroll, m_grid})
        new PullToRefresh(*area, pull);

    // Registered after the widgets are built, since fireImmediately asks for a call at once and
    // renderLists needs the pages, the chips, the title row, the model and the grid.
    container.listen(this, wishlistListsProvider, [this](const auto&, const auto&) { renderLists(); },
                     {.fireImmediately = true});
    container.listen(this, wishlistSharedWithMeProvider, [this](const auto&, const auto&) { renderShared(); },
                     {.fireImmediately = true});
    // The direct calls draw the first state without depending on the notifications above. A second
    // render just builds the same content again, as each one clears its layouts first.
    renderLists();
    renderShared();
}

WishlistScreen::~WishlistScreen() = default;

void WishlistScreen::selectionClick() {
    // Haptics are optional: the fallback is a null pointer, and the click is then left out without
    // an error.
    if (const auto haptics = readOr(m_container, hapticsProvider, std::shared_ptr<Haptics>()))
        haptics->selectionClick();
}

void WishlistScreen::errorHaptic() {
    // Unlike selectionClick(), error() gives a task, so it is run detached and the caller goes on
    // without waiting for it.
    if (const auto haptics = readOr(m_container, hapticsProvider, std::shared_ptr<Haptics>()))
        runDetached(haptics->error(), QStringLiteral("wishlist"));
}

// extra carries what doesn't fit into the address, such as the item ids for the detail page.
// Without a router the call does nothing.
void WishlistScreen::go(const QString& location, const QVariant& extra) {
    if (const auto router = readOr(m_container, routerProvider, std::shared_ptr<Router>()))
        router->go(location, extra);
}

// nullopt withdraws the member's choice and leaves it to wishlistOverview, while
// kAllWishlistsSelection asks for the all view. No provider changes when a chip is tapped, so the
// render has to be called directly.
void WishlistScreen::select(std::optional<QString> selection) {
    m_selection = std::move(selection);
    renderLists();
}

// Turns the provider's value into one of the four pages. Lists that are still held win over an
// error: if a reload fails while older lists are there, the body stays up. The error page needs an
// error with no value, and the loading page means that there is neither.
void WishlistScreen::renderLists() {
    AsyncValue<std::vector<Wishlist>> lists;
    // A read that throws is folded into an error value, so both kinds of failure take the same
    // path below.
    try {
        lists = m_container.read(wishlistListsProvider);
    } catch (...) {
        lists = AsyncValue<std::vector<Wishlist>>::error(std::current_exception());
    }
    if (lists.isError() && !lists.hasValue()) {
        // The earlier error state goes first, so that repeated failures don't pile up in the box.
        delete m_error;
        // The retry needs only the container, so the closure refers to that and not to the screen.
        ProviderContainer& container = m_container;
        m_error = new ErrorState(container,
                                 {.error = lists.error(),
                                  .onRetry = [&container] { container.invalidate(wishlistListsProvider); },
                                  .message = kWishlistsLoadFailure},
                                 m_errorBox);
        static_cast<QVBoxLayout*>(m_errorBox->layout())->addWidget(m_error);
        m_pages->setCurrentIndex(ErrorPage);
        return;
    }
    if (!lists.hasValue()) {
        m_pages->setCurrentIndex(LoadingPage);
        return;
    }
    m_lists = *lists.valueOrNull();
    // This page means that the member has no list at all. A list without items gets the body page,
    // with its empty text from renderItems.
    if (m_lists.empty()) {
        m_pages->setCurrentIndex(EmptyPage);
        return;
    }
    // m_selection is just what the member asked for. m_showAll and m_current hold what was made of
    // it for the lists read here, and the other methods go by those two.
    const WishlistOverview overview = wishlistOverview(m_lists, m_selection);
    m_showAll = overview.showAll;
    m_current = overview.current;

    clearLayout(m_chips);
    const auto addChip = [this](const QString& text, const QString& key, bool selected,
                                std::function<void()> tap) {
        auto* chip = new Chip(text, key, m_chips->parentWidget());
        chip->setSelected(selected);
        // The member's side: cyan on a cyan tint.
        chip->setStyleSheet(
            QStringLiteral("QPushButton:checked { color: #00E5FF; background: rgba(0, 229, 255, 0.12);"
                           " border: 1px solid #00E5FF; }"));
        // tap() comes last because a selection renders at once and retires this very chip. Setting
        // the state back first matters when nothing is rendered, for example when the prompt for a
        // new list is cancelled: the chip must not stay lit then.
        connect(chip, &QPushButton::clicked, this, [chip, selected, tap = std::move(tap)] {
            chip->setSelected(selected); // the screen decides, on the next render
            tap();
        });
        m_chips->addWidget(chip);
    };
    // With a single list the all view would only repeat it, so its chip appears from two lists on.
    if (m_lists.size() >= 2)
        addChip(QStringLiteral("All %1").arg(overview.total), QStringLiteral("wishlistChip-all"), m_showAll,
                [this] {
                    selectionClick();
                    select(kAllWishlistsSelection);
                });
    for (const Wishlist& list : m_lists) {
        // In the all view no list's chip is marked, even when m_current is set.
        const bool selected = !m_showAll && m_current && m_current->id == list.id;
        // The id is copied into the closure because m_lists is replaced by the next render.
        addChip(QStringLiteral("%1 %2").arg(list.name).arg(list.itemCount),
                QStringLiteral("wishlistChip-") + list.id, selected, [this, id = list.id] {
                    selectionClick();
                    select(id);
                });
    }
    addChip(QStringLiteral("+ New list"), QStringLiteral("wishlistChip-new"), false,
            [this] { runDetached(createList(), QStringLiteral("wishlist new list")); });
    // Keeps the chips at the left. clearLayout takes the stretch away together with the chips, so
    // it has to be added again each time.
    m_chips->addStretch(1);

    m_title->setText(m_showAll ? QStringLiteral("All items") : m_current->name);
    // These four act on one particular list, so they are hidden while the items of all lists are
    // shown.
    for (QWidget* part : std::initializer_list<QWidget*>{m_rename, m_delete, m_shareRow, m_addItem})
        part->setVisible(!m_showAll);
    // Relies on wishlistOverview naming a current list whenever there is at least one, in the all
    // view too, although the row with the badge is hidden there.
    const bool isPublic = m_current->isPublic();
    m_shareBadge->setText(isPublic ? QStringLiteral("\U0001F310 Public")
                                   : QStringLiteral("\U0001F512 Private"));
    m_shareBadge->setStyleSheet(
        QStringLiteral("color: %1;").arg((isPublic ? kWishlistCyan : kWishlistGrey).name()));
    m_pages->setCurrentIndex(BodyPage);
    // Has to come after m_showAll and m_current are set, because the scope to listen to is derived
    // from them.
    follow();
}

// Keeps one listener on the items of the current scope. With an unchanged scope it only renders
// again, so a reload of the lists doesn't start a new subscription. Otherwise the old listener is
// dropped before the new one is made. Going from list a to the all view, for instance, changes the
// scope from a to kAllWishlistsSelection and the provider from wishlistItemsProvider(a) to
// wishlistAllItemsProvider.
void WishlistScreen::follow() {
    const QString scope = m_showAll ? kAllWishlistsSelection : (m_current ? m_current->id : QString());
    if (scope == m_followedScope && m_itemsListener) {
        renderItems();
        return;
    }
    m_followedScope = scope;
    m_itemsListener.reset();
    const auto changed = [self = QPointer<WishlistScreen>(this)](const auto&, const auto&) {
        if (self)
            self->renderItems();
    };
    if (m_showAll)
        m_itemsListener.emplace(m_container.listen(wishlistAllItemsProvider, changed));
    else
        m_itemsListener.emplace(m_container.listen(wishlistItemsProvider(scope), changed));
    // These listeners are made without fireImmediately, so the value that is already there has to
    // be rendered by hand.
    renderItems();
}

// Shows the items of the scope that follow() has set, so m_followedScope must be up to date before
// this runs. As with the lists, items still held win over an error. The model is set on each path,
// with nothing while loading or after a failure, so that cards of the previous list don't linger
// under another title.
void WishlistScreen::renderItems() {
    AsyncValue<std::vector<WishlistItem>> items;
    try {
        items = m_showAll ? m_container.read(wishlistAllItemsProvider)
                          : m_container.read(wishlistItemsProvider(m_followedScope));
    } catch (...) {
        items = AsyncValue<std::vector<WishlistItem>>::error(std::current_exception());
    }
    clearLayout(m_itemsStateColumn);
    if (items.isError() && !items.hasValue()) {
        m_model->setItems({});
        ProviderContainer& container = m_container;
        // Copied for the retry, which must reload the provider that failed even if the member has
        // moved to another list by then.
        const bool all = m_showAll;
        const QString list = m_followedScope;
        m_itemsStateColumn->addWidget(
            new ErrorState(container,
                           {.compact = true,
                            .error = items.error(),
                            .onRetry =
                                [&container, all, list] {
                                    if (all)
                                        container.invalidate(wishlistAllItemsProvider);
                                    else
                                        container.invalidate(wishlistItemsProvider(list));
                                },
                            .message = kWishlistItemsLoadFailure},
                           m_itemsState));
        return;
    }
    if (!items.hasValue()) {
        m_model->setItems({});
        m_itemsStateColumn->addWidget(busyBar(QStringLiteral("wishlistItemsLoading"), m_itemsState), 0,
                                      Qt::AlignHCenter);
        return;
    }
    std::vector<WishlistItem> shown = *items.valueOrNull();
    if (shown.empty()) {
        // The all view has no single list to add to, so it gets the text alone, without the
        // button.
        if (m_showAll) {
            m_itemsStateColumn->addWidget(mutedText(QStringLiteral("wishlistItemsEmpty"),
                                                    QStringLiteral("Nothing on any list yet."),
                                                    m_itemsState));
        } else {
            auto* box = new QWidget(m_itemsState);
            auto* boxColumn = new QVBoxLayout(box);
            boxColumn->setContentsMargins(0, theme::spacing::xxl, 0, theme::spacing::xxl);
            auto* text = mutedText(QStringLiteral("wishlistItemsEmpty"),
                                   QStringLiteral("Nothing on this list yet."), box);
            text->setAlignment(Qt::AlignHCenter);
            auto* first = new QPushButton(QStringLiteral("Add the first item"), box);
            first->setObjectName(QStringLiteral("wishlistAddFirst"));
            theme::setVariant(*first, QStringLiteral("outlined"));
            first->setCursor(Qt::PointingHandCursor);
            connect(first, &QPushButton::clicked, this, [this] {
                if (m_current)
                    runDetached(openAddSheet(m_current->id), QStringLiteral("wishlist add sheet"));
            });
            boxColumn->addWidget(text);
            boxColumn->addWidget(first, 0, Qt::AlignHCenter);
            m_itemsStateColumn->addWidget(box);
        }
    }
    // Also reached with no items, which removes the old cards below the empty text.
    m_model->setItems(std::move(shown));
}

// The section is an extra: while it loads, after a failure or with nothing shared, the footer
// stays empty and the member's own lists are unaffected. That is why a read that throws is
// swallowed. It is stricter than the lists, as a value that comes together with an error is not
// shown either.
void WishlistScreen::renderShared() {
    clearLayout(m_shared);
    std::optional<std::vector<SharedWishlistRef>> shared;
    try {
        const auto value = m_container.read(wishlistSharedWithMeProvider);
        if (value.hasValue() && !value.isError())
            shared = *value.valueOrNull();
    } catch (...) {
    }
    if (!shared || shared->empty())
        return;
    auto* caption = new SectionLabel(QStringLiteral("Shared with me"), m_shared->parentWidget());
    caption->setObjectName(QStringLiteral("wishlistSharedCaption"));
    m_shared->addWidget(caption);
    for (const SharedWishlistRef& ref : *shared) {
        auto* tile = sharedTile(ref, m_shared->parentWidget());
        // The id is copied because the vector it comes from is a local that ends with this render.
        connect(tile, &QPushButton::clicked, this, [this, id = ref.listId] {
            selectionClick();
            go(QStringLiteral("/wishlist/shared/") + id);
        });
        m_shared->addWidget(tile);
    }
}

QCoro::Task<void> WishlistScreen::refresh() {
    QPointer<WishlistScreen> self(this);
    // In the all view no single list is named, and the flag passed beside it tells the refresh
    // which case applies.
    const std::optional<QString> list =
        m_showAll || !m_current ? std::nullopt : std::optional<QString>(m_current->id);
    // The provider holds a function: the read fetches it, and the second pair of parentheses calls
    // it to get the task awaited below.
    auto refreshing = m_container.read(wishlistOverviewRefreshProvider)(m_container, list, m_showAll);
    const bool complete = co_await std::move(refreshing);
    // false means that some part was not refreshed. The notice is only shown if the screen
    // outlived the wait.
    if (!complete && self)
        showVaultRefreshFailure(QPointer<QWidget>(self.data()));
}

QCoro::Task<void> WishlistScreen::createList() {
    QPointer<WishlistScreen> self(this);
    const std::optional<QString> name = co_await promptWishlistText(this, QStringLiteral("New wishlist"),
                                                                    QStringLiteral("Grails, Birthday\u2026"));
    // The prompt's text is already trimmed, so a name of blanks arrives empty and is treated like
    // a cancelled prompt.
    if (!self || !name || name->isEmpty())
        co_return;
    // Bound before the next wait, so that the provider can still be invalidated afterwards without
    // going through a screen that may be gone.
    ProviderContainer& container = m_container;
    try {
        const Wishlist created = co_await container.read(wishlistRepositoryProvider)->createList(*name);
        // Done whether or not the screen still exists, since the provider's lists are out of date
        // either way. The new list can be selected before they have been read again: m_selection
        // keeps the id, and the render that follows the reload applies it once more.
        container.invalidate(wishlistListsProvider);
        if (self)
            self->select(created.id);
    } catch (const std::exception&) {
        if (self)
            self->errorHaptic();
    }
}

QCoro::Task<void> WishlistScreen::renameList() {
    if (!m_current)
        co_return;
    QPointer<WishlistScreen> self(this);
    // A copy, because m_current can change while the dialog is open. The new name then still goes
    // to the list for which it was asked.
    const Wishlist list = *m_current;
    const std::optional<QString> name =
        co_await promptWishlistText(this, QStringLiteral("Rename list"), list.name, list.name);
    // An unchanged name ends here as well, so pressing Save on the untouched prompt sends no
    // request.
    if (!self || !name || name->isEmpty() || *name == list.name)
        co_return;
    ProviderContainer& container = m_container;
    try {
        co_await container.read(wishlistRepositoryProvider)->renameList(list.id, *name);
        // The title and the chip are not changed here; they follow when the listener on this
        // provider renders the lists again.
        container.invalidate(wishlistListsProvider);
    } catch (const std::exception&) {
        if (self) {
            self->errorHaptic();
            showSnackBar(self, SnackBarRequest{.text = kWishlistRenameFailed});
        }
    }
}

QCoro::Task<void> WishlistScreen::deleteList() {
    if (!m_current)
        co_return;
    QPointer<WishlistScreen> self(this);
    // Copied before the question is asked, so that the list deleted is the one named in the
    // dialog, whatever m_current holds by then.
    const Wishlist list = *m_current;
    const bool yes = co_await confirmDialog(
        this, QStringLiteral("Delete \"%1\"?").arg(list.name),
        QStringLiteral("This removes the list and everything on it. This can't be undone."),
        QStringLiteral("Delete"), true);
    if (!self || !yes)
        co_return;
    ProviderContainer& container = m_container;
    try {
        co_await container.read(wishlistRepositoryProvider)->deleteList(list.id);
        // Dropped before the invalidation, so that the next render doesn't ask for a list that has
        // been deleted and wishlistOverview chooses from those that remain. After a failed delete
        // this line is not reached, and the selection stays as it was.
        if (self)
            self->m_selection.reset();
        container.invalidate(wishlistListsProvider);
    } catch (const std::exception&) {
        if (self) {
            self->errorHaptic();
            showSnackBar(self, SnackBarRequest{.text = kWishlistDeleteFailed});
        }
    }
}

QCoro::Task<void> WishlistScreen::openShareSheet() {
    if (!m_current)
        co_return;
    QPointer<WishlistScreen> self(this);
    ProviderContainer& container = m_container;
    co_await showWishlistShareSheet(this, container, *m_current);
    // Visibility can be changed in the sheet, so the lists are read again whenever it closes,
    // without asking whether anything changed. The badge then follows from isPublic().
    if (self)
        container.invalidate(wishlistListsProvider);
}

// Offers the ways of adding an item to one list. Each option is only a route with the list in its
// query, so nothing is written here. Catalogue search and link import lead to the same editor as
// manual entry and differ in one more parameter: for list a, manual entry goes to
// /wishlist/new?list=a and the catalogue search to /wishlist/new?list=a&catalog=1.
QCoro::Task<void> WishlistScreen::openAddSheet(QString listId) {
    QPointer<WishlistScreen> self(this);
    const QString list = QStringLiteral("?list=") + listId;
    std::vector<AddSheetOption> options{
        {Icon::Camera, QStringLiteral("Identify from a photo file"),
         QStringLiteral("Choose an EDC item or box photo \u2014 AI fills it in \u00B7 1 credit"),
         QStringLiteral("/wishlist/identify") + list, std::nullopt},
        {Icon::Keyboard, QStringLiteral("Enter product code"),
         QStringLiteral("Type or paste a UPC / EAN \u00B7 free"), QStringLiteral("/wishlist/barcode") + list,
         std::nullopt},
        {Icon::MenuBookOutlined, QStringLiteral("Search catalog"),
         QStringLiteral("Find a known model \u2014 we fill the specs \u00B7 free"),
         QStringLiteral("/wishlist/new") + list + QStringLiteral("&catalog=1"), std::nullopt},
        {Icon::Link, QStringLiteral("Import from URL"),
         QStringLiteral("Paste a product link \u00B7 2 credits"),
         QStringLiteral("/wishlist/new") + list + QStringLiteral("&import=url"), std::nullopt},
        {Icon::EditOutlined, QStringLiteral("Enter manually"),
         QStringLiteral("Choose an item type and fill in its details"),
         QStringLiteral("/wishlist/new") + list,
         QStringLiteral("Choose an item type and fill in its details")},
    };
    // Named, not a temporary of the awaited call: a temporary there is destroyed twice by this compiler.
    std::function<void(const QString&)> go = [self](const QString& route) {
        if (self)
            self->go(route);
    };
    // Named locals for the reason given above for go, and moved into the call because nothing
    // reads them afterwards.
    QString key = QStringLiteral("wishlistAddSheet");
    QString caption = QStringLiteral("Add to wishlist");
    co_await showAddOptionsSheet(this, m_container, std::move(key), std::move(caption), std::move(options),
                                 std::move(go));
}

} // namespace dadav
