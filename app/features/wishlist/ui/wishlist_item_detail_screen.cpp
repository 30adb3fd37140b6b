// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/wishlist/ui/wishlist_item_detail_screen.h"

#include "core/async/detached.h"
#include "core/errors/failure_text.h"
#include "core/errors/ui_error_log.h"
#include "core/platform/connectivity_providers.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/item_pages/knife_detail.h"
#include "features/item_pages/ui/knife_detail_screen.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_repository.h"
#include "features/vault/widgets/ui/vault_page_parts.h"
#include "features/vault/widgets/ui/vault_refresh_view.h"
#include "features/wishlist/ui/wishlist_card.h"
#include "features/wishlist/wishlist_alert_panel.h"
#include "features/wishlist/wishlist_card_text.h"
#include "features/wishlist/wishlist_move_to_vault.h"
#include "features/wishlist/wishlist_providers.h"
#include "shared/ambient_glow.h"
#include "shared/dadav_dialog.h"
#include "shared/error_state.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/icons.h"
#include "shared/offline_image.h"
#include "shared/page_parts.h"
#include "shared/pull_to_refresh.h"
#include "shared/snack_bar.h"
#include "shared/toggle_switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Marks trouble or loss on this screen: the alert panel's error line and the Remove icon are
// painted with it.
const QColor kDetailRed(0xFF, 0x52, 0x52);
constexpr int kDetailColumnWidth = 640;
// Width and height feed the image request, the rounded mask and the placeholder's fixed size
// alike, so a loaded cover, a loading one and an item without one take up the same 400 by 300 box.
constexpr int kDetailCoverWidth = 400;
constexpr int kDetailCoverHeight = 300; // 4:3
constexpr int kDetailCoverRadius = 16;
// Fixed, so that the values in the specs panel start at the same x on each row, whatever the
// length of the label.
constexpr int kSpecLabelWidth = 110;

// The tooltip doubles as the accessible name, since the button shows an icon without text. The
// icon takes the theme's text colour; a caller that wants another colour sets its own icon
// afterwards, as Remove does.
QToolButton* detailBarButton(const QString& key, const QString& tooltip, Icon icon, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(key);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(makeIcon(icon, theme::color(theme::Role::Text), 20));
    return button;
}

// The cover's stand-in: the category's mark on the dark ground, in the cover's rounded box.
class WishlistDetailCoverPlaceholder final : public QWidget {
public:
    // Takes no parent, because the image's placeholder factory creates it with nothing but the
    // category; whoever receives it must parent it.
    explicit WishlistDetailCoverPlaceholder(QString category)
        : m_category(std::move(category)) {
        setFixedSize(kDetailCoverWidth, kDetailCoverHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), kDetailCoverRadius, kDetailCoverRadius);
        // The painter's clip rounds the corners here, so this widget needs no mask, unlike the
        // loaded image in detailCover().
        painter.setClipPath(clip);
        // A null image with locked set to false selects the category's mark, not the lock.
        paintWishlistCover(painter, QRectF(rect()), m_category, false, QImage());
    }

private:
    QString m_category;
};

// Any cover address is shown here, the member's own page: no share-safe rule.
QWidget* detailCover(ProviderContainer& container, const WishlistItem& item, QWidget* parent) {
    QWidget* cover = nullptr;
    // A copy, so that the factories below own their category and hold no reference into the item,
    // which may be replaced while the image is still loading.
    const QString category = item.category;
    if (item.coverImageUrl && !item.coverImageUrl->isEmpty()) {
        OfflineImageOptions image;
        image.url = *item.coverImageUrl;
        image.width = kDetailCoverWidth;
        image.height = kDetailCoverHeight;
        image.fit = BoxFit::Cover;
        image.mediaWidth = MediaWidth::Large;
        image.placeholder = [category] { return new WishlistDetailCoverPlaceholder(category); };
        // A cover that fails to load looks the same as one that is still loading or was never set.
        image.errorBuilder = image.placeholder;
        cover = new OfflineImage(container, std::move(image), parent);
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(0, 0, kDetailCoverWidth, kDetailCoverHeight), kDetailCoverRadius,
                               kDetailCoverRadius);
        // The mask cuts the corners off the finished widget, whatever it paints inside. Its
        // coordinates start at the widget's own origin, so the path has to match the fixed cover
        // size.
        cover->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
    } else {
        cover = new WishlistDetailCoverPlaceholder(category);
        cover->setParent(parent);
    }
    cover->setObjectName(QStringLiteral("wishlistDetailCover"));
    cover->setAccessibleName(QStringLiteral("Cover photo"));
    return cover;
}

// Resolves the theme role to a colour when the label is built; text that needs a colour outside
// the theme, such as the red error line, calls vaultPageText() directly.
QLabel* detailText(const QString& key, const QString& text, const QFont& font, theme::Role role,
                   QWidget* parent) {
    return vaultPageText(key, text, font, theme::color(role), parent);
}

// The price-alert panel: the switch, the target field with Save, the hint, the market line and the
// error, all drawn from its controller, which outlives the panel's widgets when the page is rebuilt.
class WishlistAlertPanelView final : public GlassPanel {
public:
    // Builds the widgets once, connects them to the controller and then calls render() to fill in
    // the state. The controller is held by reference and belongs to the page, so a rebuilt view
    // picks up the same target text, saving flag and error where the last one left off.
    WishlistAlertPanelView(WishlistAlertPanel& panel, const WishlistItem& item, QWidget* parent)
        : GlassPanel(Options{.margin = theme::spacing::lg, .radius = theme::radius::card}, parent)
        , m_panel(panel) {
        setObjectName(QStringLiteral("wishlistAlertPanel"));
        auto* frame = new QWidget(this);
        auto* column = new QVBoxLayout(frame);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(theme::spacing::sm);

        auto* switchRow = new QHBoxLayout;
        switchRow->setSpacing(theme::spacing::md);
        auto* icon = new QLabel(frame);
        // Rendered at the device pixel ratio so that the icon stays sharp on high-density screens.
        icon->setPixmap(
            iconPixmap(Icon::PriceCheck, theme::color(theme::Role::Accent), 22, devicePixelRatioF()));
        switchRow->addWidget(icon, 0, Qt::AlignTop);
        auto* titles = new QVBoxLayout;
        titles->setSpacing(2);
        titles->addWidget(detailText(QString(), QStringLiteral("Price alert"),
                                     theme::uiFont(15, QFont::DemiBold), theme::Role::Text, frame));
        m_state = detailText(QStringLiteral("wishlistAlertState"), QString(), theme::uiFont(12),
                             theme::Role::MutedText, frame);
        titles->addWidget(m_state);
        switchRow->addLayout(titles, 1);
        m_switch = new ToggleSwitch(QStringLiteral("Price alert"), frame);
        m_switch->setObjectName(QStringLiteral("wishlistAlertSwitch"));
        m_switch->setCheckable(true);
        switchRow->addWidget(m_switch, 0, Qt::AlignVCenter);
        column->addLayout(switchRow);

        auto* caption = detailText(QString(), QStringLiteral("Alert me below ($)"), theme::uiFont(12),
                                   theme::Role::MutedText, frame);
        column->addWidget(caption);
        auto* targetRow = new QHBoxLayout;
        targetRow->setSpacing(theme::spacing::sm);
        // Starts from the controller's text rather than the item's, so typing that isn't saved yet
        // reappears after a rebuild.
        m_target = new QLineEdit(m_panel.targetText, frame);
        m_target->setObjectName(QStringLiteral("wishlistAlertTarget"));
        m_target->setAccessibleName(QStringLiteral("Alert me below ($)"));
        m_target->setPlaceholderText(QStringLiteral("Recent market average"));
        m_target->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        caption->setBuddy(m_target);
        targetRow->addWidget(m_target, 1);
        m_save = vaultPageButton(QStringLiteral("wishlistAlertSave"), QStringLiteral("Save"),
                                 QStringLiteral("filled"), frame);
        m_save->setMinimumWidth(96);
        targetRow->addWidget(m_save);
        column->addLayout(targetRow);
        column->addWidget(detailText(
            QStringLiteral("wishlistAlertHint"),
            QStringLiteral("Leave blank to alert when the price falls 10% below its recent market average."),
            theme::uiFont(12), theme::Role::MutedText, frame));
        m_market = detailText(QStringLiteral("wishlistAlertMarket"), wishlistMarketLine(item),
                              theme::uiFont(12), theme::Role::MutedText, frame);
        column->addWidget(m_market);
        m_error = vaultPageText(QStringLiteral("wishlistAlertError"), QString(), theme::uiFont(12),
                                kDetailRed, frame);
        column->addWidget(m_error);
        setChild(frame);

        // Listens to clicked, which setChecked() doesn't emit. With toggled, the setChecked() call
        // in render() would start another save each time the controller's state changed.
        connect(m_switch, &QAbstractButton::clicked, this, [this](bool on) {
            runDetached(m_panel.toggle(on), QStringLiteral("wishlist alert switch"));
        });
        // The textEdited signal fires for the member's edits but not for setText(), so render()
        // can write the field without feeding its own text back into the controller.
        connect(m_target, &QLineEdit::textEdited, this,
                [this](const QString& text) { m_panel.targetText = text; });
        // Shared by the button and the Return key, so both save in the same way.
        const auto save = [this] {
            runDetached(m_panel.saveTarget(), QStringLiteral("wishlist alert target"));
        };
        connect(m_save, &QPushButton::clicked, this, save);
        connect(m_target, &QLineEdit::returnPressed, this, save);
        // With this view as the context object, the connection ends when the view is deleted. The
        // controller lives on and may still report changes from a save that was under way.
        connect(&m_panel, &WishlistAlertPanel::changed, this, [this] { render(); });
        setTabOrder(m_switch, m_target);
        setTabOrder(m_target, m_save);
        // Needed because the changed signal reports later changes only; without this call the
        // state line would be blank and the switch off until the first one.
        render();
    }

    void setItem(const WishlistItem& item) { m_market->setText(wishlistMarketLine(item)); }

private:
    // Copies the controller's whole state into the widgets and is safe to repeat. A click flips
    // the switch at once, but the next change signal sets it to what the controller holds, so a
    // switch whose save left the alert unchanged goes back.
    void render() {
        const bool saving = m_panel.saving();
        m_switch->setChecked(m_panel.enabled());
        m_switch->setEnabled(!saving);
        m_state->setText(m_panel.enabled() ? QStringLiteral("Alerts on") : QStringLiteral("Alerts off"));
        // Written only when it differs, since setText() moves the cursor to the end and drops the
        // selection and undo history. During typing the two texts already match, so the cursor
        // stays put.
        if (m_target->text() != m_panel.targetText)
            m_target->setText(m_panel.targetText);
        // The switch, field and button are locked together while a save runs, so a second save
        // can't be started from this panel and the text being saved can't be edited.
        m_target->setEnabled(!saving);
        m_save->setText(saving ? QStringLiteral("Saving\u2026") : QStringLiteral("Save"));
        m_save->setAccessibleName(m_save->text());
        m_save->setEnabled(!saving);
        m_error->setText(m_panel.error().value_or(QString()));
        // Hidden without an error, so that the empty label takes no space in the column.
        m_error->setVisible(m_panel.error().has_value());
    }

    // Owned by the page, not by this view; it has to outlive the view.
    WishlistAlertPanel& m_panel;
    ToggleSwitch* m_switch = nullptr;
    QLabel* m_state = nullptr;
    QLineEdit* m_target = nullptr;
    QPushButton* m_save = nullptr;
    QLabel* m_market = nullptr;
    QLabel* m_error = nullptr;
};

// None is the value before the first render. render() never computes it, so the first call can't
// be mistaken for a repeat and skipped.
enum class WishlistPageState { None, Loading, Failed, Loaded };

// One wanted item's page; it follows the item's provider, and its alert panel keeps the member's
// typing across a newer copy of the item.
class WishlistDetailPage final : public QWidget {
public:
    // Sets up the scroll area, the pull gesture and the listeners, then leaves the drawing to
    // render(). The item's listener comes last because it fires at once, and render() needs
    // m_scroll by then.
    WishlistDetailPage(WishlistItemDetailScreen& screen, QString id, QWidget* parent)
        : QWidget(parent)
        , m_screen(screen)
        , m_id(std::move(id)) {
        setObjectName(QStringLiteral("wishlistDetailPage-") + m_id);
        m_scroll = detailPageScroll(*this, QStringLiteral("wishlistDetailScroll"));
        // Guards the pull callback, which may be called after the pager has dropped this page; it
        // then finishes without doing anything.
        QPointer<WishlistDetailPage> self(this);
        new PullToRefresh(*m_scroll, [self]() -> QCoro::Task<void> {
            if (!self)
                co_return;
            // Reads the id and list at the time of the pull, so a copy of the item that has moved
            // to another list refreshes the right one.
            co_await self->m_screen.refresh(self->m_id, self->m_shownList);
        });
        // One conversion is shared by the whole screen, so each page that exists updates its own
        // button, not just the page where the move was started.
        connect(&screen, &WishlistItemDetailScreen::convertingChanged, this, [this] { renderMove(); });
        screen.container().listen(this, wishlistItemProvider(m_id),
                                  [this](const auto&, const auto&) { render(); }, {.fireImmediately = true});
    }

private:
    // Works out the state from the provider, returns early if nothing visible changed, and
    // otherwise replaces the whole content widget. The alert controller and the scroll position
    // are carried across, since they don't belong to that widget.
    void render() {
        ProviderContainer& container = m_screen.container();
        AsyncValue<WishlistItem> value;
        // A read that throws becomes an error value, so it ends in the same error panel with Retry
        // as a load that failed.
        try {
            value = container.read(wishlistItemProvider(m_id));
        } catch (...) {
            value = AsyncValue<WishlistItem>::error(std::current_exception());
        }
        // A reload keeps the copy shown; an item that is gone fails its load.
        std::optional<WishlistItem> item;
        if (value.hasValue())
            item = *value.valueOrNull();
        // Having an item wins over an error. For example, a reload that fails while the old value
        // is kept still gives Loaded, and the failed panel appears only when there is nothing to
        // show.
        const WishlistPageState state = item              ? WishlistPageState::Loaded
                                        : value.isError() ? WishlistPageState::Failed
                                                          : WishlistPageState::Loading;
        // Loading after Loading, or Failed after Failed, changes nothing on screen. Loaded after
        // Loaded is skipped only if the items are equal, so a provider event that brings the same
        // data doesn't rebuild the page or disturb the field being typed in.
        if (state == m_state && (state != WishlistPageState::Loaded || m_shown == item))
            return;
        m_state = state;
        m_shown = item;
        m_shownList = item ? item->listId : std::nullopt;
        // Has to be read before the content is deleted, as the bar's range shrinks without it.
        const int scrolled = m_scroll->verticalScrollBar()->value();
        delete m_content;
        // The button was a child of the deleted content. Without this reset, the next
        // convertingChanged signal would make renderMove() use a dangling pointer; in the loading
        // and failed states it stays null.
        m_move = nullptr;
        QWidget* content = nullptr;
        if (state == WishlistPageState::Loading) {
            content = new QWidget;
            auto* column = new QVBoxLayout(content);
            addCentredLoading(*column, content, QStringLiteral("wishlistDetailLoading"));
        } else if (state == WishlistPageState::Failed) {
            content = new QWidget;
            auto* column = new QVBoxLayout(content);
            // Retry captures the id by value and the container by reference, not this page, and
            // invalidating the provider is what starts the new load.
            const QString id = m_id;
            ErrorStateOptions options{
                .error = value.isError() ? value.error() : std::exception_ptr(),
                .onRetry = [&container, id] { container.invalidate(wishlistItemProvider(id)); },
                .message = kWishlistItemLoadFailure};
            addErrorPanel(*column, container, std::move(options), QStringLiteral("wishlistDetailError"),
                          content);
        } else {
            content = buildBody(*item);
        }
        m_content = content;
        m_scroll->setWidget(content);
        // Must follow setWidget(), which turns the background fill on; filling would hide the glow
        // that the screen paints behind the pages.
        content->setAutoFillBackground(false);
        // Puts the member back where they were after newer data rebuilt the page; loading and
        // error panels start at the top.
        if (state == WishlistPageState::Loaded)
            m_scroll->verticalScrollBar()->setValue(scrolled);
    }

    // Lays the item out from top to bottom, leaving out the optional parts that have no value.
    // Widgets are parented to the column's body, but the returned widget is the page around it,
    // which is the one the scroll area must own.
    QWidget* buildBody(const WishlistItem& item) {
        ProviderContainer& container = m_screen.container();
        VaultPageColumn parts =
            vaultPageColumn(QStringLiteral("wishlistDetailBody"), kDetailColumnWidth,
                            QMargins(theme::spacing::lg, theme::spacing::xs, theme::spacing::lg, 96));
        QWidget* body = parts.body;
        QVBoxLayout* column = parts.column;
        column->addWidget(detailCover(container, item, body), 0, Qt::AlignHCenter);
        column->addSpacing(theme::spacing::xs);
        column->addWidget(detailText(QStringLiteral("wishlistDetailTitle"), wishlistCardTitle(item),
                                     theme::uiFont(24, QFont::Bold), theme::Role::Text, body));
        if (item.variant && !item.variant->isEmpty())
            column->addWidget(detailText(QStringLiteral("wishlistDetailVariant"), *item.variant,
                                         theme::uiFont(14), theme::Role::MutedText, body));
        // Without a headline the row is left out altogether, rather than shown with an empty
        // amount. Baseline alignment lets the 20-point amount and the 12-point caption sit on one
        // line.
        if (const std::optional<WishlistHeadline> headline = wishlistHeadline(item)) {
            auto* row = new QHBoxLayout;
            row->setSpacing(theme::spacing::sm);
            row->addWidget(detailText(QStringLiteral("wishlistDetailPrice"), headline->amount,
                                      theme::monoFont(20, QFont::Bold), theme::Role::Accent, body),
                           0, Qt::AlignBaseline);
            row->addWidget(detailText(QStringLiteral("wishlistDetailPriceCaption"), headline->caption,
                                      theme::uiFont(12), theme::Role::MutedText, body),
                           0, Qt::AlignBaseline);
            row->addStretch(1);
            column->addLayout(row);
        }
        // The controller is made at the first loaded render and parented to the page, so later
        // rebuilds only hand it the newer item. Making a new one each time would lose the text
        // being typed and any save under way.
        if (!m_panel) {
            // The callback holds the container, id and list by value instead of this page, so it
            // depends on nothing that a rebuild deletes. The list is the one the item had when the
            // controller was made.
            ProviderContainer* owner = &container;
            const QString id = m_id;
            const std::optional<QString> list = item.listId;
            m_panel = new WishlistAlertPanel(
                item, container.read(wishlistRepositoryProvider), m_screen.haptics(),
                [owner, id, list] {
                    // The item shows up in three providers: its own, its list's and the one for
                    // all items. Each is invalidated so that no screen keeps the old alert; an
                    // item without a list skips the second.
                    owner->invalidate(wishlistItemProvider(id));
                    if (list)
                        owner->invalidate(wishlistItemsProvider(*list));
                    owner->invalidate(wishlistAllItemsProvider);
                },
                this);
        } else {
            m_panel->update(item);
        }
        column->addWidget(new WishlistAlertPanelView(*m_panel, item, body));

        m_move = vaultPageButton(QStringLiteral("wishlistMoveToVault"), QStringLiteral("Move to Vault"),
                                 QStringLiteral("filled"), body);
        m_move->setIcon(makeIcon(Icon::BackpackOutlined, theme::color(theme::Role::Background), 18));
        m_move->setMinimumHeight(44);
        connect(m_move, &QPushButton::clicked, this, [this] {
            // Uses the item on display at the time of the click, not one captured when the button
            // was built.
            if (m_shown)
                runDetached(m_screen.convert(*m_shown), QStringLiteral("move to vault"));
        });
        // A page rebuilt in the middle of a move gets a new button, which has to start out
        // disabled and reading Moving.
        renderMove();
        column->addWidget(m_move);

        const std::vector<SpecRow> rows = wishlistDetailSpecRows(item);
        // An item without details gets no panel, rather than an empty glass box.
        if (!rows.empty()) {
            auto* specs = new GlassPanel(GlassPanel::Options{}, body);
            specs->setObjectName(QStringLiteral("wishlistDetailSpecs"));
            auto* frame = new QWidget(specs);
            auto* lines = new QVBoxLayout(frame);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(theme::spacing::sm);
            for (const SpecRow& row : rows) {
                auto* line = new QHBoxLayout;
                line->setSpacing(theme::spacing::md);
                QLabel* label =
                    detailText(QString(), row.label, theme::uiFont(13), theme::Role::MutedText, frame);
                label->setFixedWidth(kSpecLabelWidth);
                line->addWidget(label, 0, Qt::AlignTop);
                line->addWidget(detailText(QString(), row.value, theme::uiFont(13), theme::Role::Text, frame),
                                1);
                lines->addLayout(line);
            }
            specs->setChild(frame);
            column->addWidget(specs);
        }
        if (item.notes && !item.notes->isEmpty()) {
            column->addSpacing(theme::spacing::xs);
            column->addWidget(detailText(QString(), QStringLiteral("NOTES"), theme::monoFont(11, QFont::Bold),
                                         theme::Role::MutedText, body));
            column->addWidget(detailText(QStringLiteral("wishlistDetailNotes"), *item.notes,
                                         theme::uiFont(14), theme::Role::Text, body));
        }
        column->addStretch(1);
        return parts.page;
    }

    // Called both from buildBody() and on convertingChanged, so it has to cope with a page that
    // has no button yet or is showing its loading or error panel.
    void renderMove() {
        if (!m_move)
            return;
        const bool converting = m_screen.converting();
        m_move->setText(converting ? QStringLiteral("Moving\u2026") : QStringLiteral("Move to Vault"));
        m_move->setAccessibleName(m_move->text());
        m_move->setEnabled(!converting);
    }

    WishlistItemDetailScreen& m_screen;
    QString m_id;
    QScrollArea* m_scroll = nullptr;
    // A QPointer, so it is null before the first render and after the scroll area has deleted the
    // widget; deleting null is harmless.
    QPointer<QWidget> m_content;
    QPushButton* m_move = nullptr;
    // Null until the item has loaded once; afterwards kept for the life of the page, even if the
    // content falls back to an error.
    WishlistAlertPanel* m_panel = nullptr;
    WishlistPageState m_state = WishlistPageState::None;
    // The copy on screen, compared in render() to skip needless rebuilds and passed to convert()
    // on a click.
    std::optional<WishlistItem> m_shown;
    // The list of the shown item, empty when no item is shown; refresh() then falls back on the
    // list the screen was opened with.
    std::optional<QString> m_shownList;
};

// A free coroutine with by-value parameters: the repository and the knife live in its frame until
// the insert finishes. Had the calling lambda been the coroutine, its captured pointer would last
// only as long as the lambda object itself.
QCoro::Task<Knife> insertIntoVault(std::shared_ptr<VaultRepository> vault, Knife knife) {
    co_return co_await vault->insert(std::move(knife));
}

} // namespace

// Builds the bar and a pager over the item ids. Each page follows its own item, while the screen
// follows the current one for the page count and the Edit and Remove buttons. The move to the
// vault sits here rather than in the pages, so that one conversion at a time holds for all of
// them.
WishlistItemDetailScreen::WishlistItemDetailScreen(ProviderContainer& container,
                                                   WishlistItemDetailInputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_listId(inputs.listId)
    , m_haptics(readOr(container, hapticsProvider, std::shared_ptr<Haptics>())) {
    setObjectName(QStringLiteral("wishlistItemDetail"));
    // The ids and the starting index are taken from one result, since the index is a position in
    // exactly that list.
    const DetailPagerStart start = detailPagerStart(inputs.id, inputs.ids);
    m_ids = start.ids;
    m_index = start.index;

    // The hooks below capture this pointer and a copy of the list id instead of the screen, so
    // running one doesn't touch the screen's members.
    ProviderContainer* owner = &container;
    const QString listId = m_listId;
    const auto vault = readOr(container, vaultRepositoryProvider, std::shared_ptr<VaultRepository>());
    m_move = std::make_unique<WishlistMoveToVault>(
        container.read(wishlistRepositoryProvider),
        [vault](Knife knife) { return insertIntoVault(vault, std::move(knife)); }, m_haptics,
        WishlistMoveToVault::Hooks{
            .isOnline = [owner] { return readOr(*owner, isOnlineProvider, true); },
            .vaultChanged = [owner] { owner->invalidate(vaultListProvider); },
            .listsChanged =
                [owner, listId] {
                    owner->invalidate(wishlistItemsProvider(listId));
                    owner->invalidate(wishlistListsProvider);
                },
        });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *this);
    m_edit = detailBarButton(QStringLiteral("wishlistDetailEdit"), QStringLiteral("Edit"), Icon::EditOutlined,
                             this);
    m_remove =
        detailBarButton(QStringLiteral("wishlistDetailRemove"), QStringLiteral("Remove"), Icon::Close, this);
    // Replaces the icon that detailBarButton() made in the text colour, to mark the destructive
    // action.
    m_remove->setIcon(makeIcon(Icon::Close, kDetailRed, 20));
    connect(m_edit, &QToolButton::clicked, this, [this] {
        go(QStringLiteral("/wishlist/item/") + currentId() + QStringLiteral("/edit?list=") + m_listId);
    });
    connect(m_remove, &QToolButton::clicked, this, [this] {
        // The item is looked up again on each click, so the question and the deletion concern the
        // page now in view; without loaded data the click does nothing.
        if (const std::optional<WishlistItem> item = currentItem())
            runDetached(remove(*item), QStringLiteral("wishlist item remove"));
    });
    auto* bar = new FrostedAppBar(QString(), {.actions = {m_edit, m_remove}}, this);
    bar->setObjectName(QStringLiteral("wishlistDetailAppBar"));
    // The bar's title is the page count, in the monospaced face.
    m_count = bar->findChild<QLabel*>(QStringLiteral("appBarTitle"));
    m_count->setObjectName(QStringLiteral("wishlistDetailCount"));
    m_count->setFont(theme::monoFont(15, QFont::Medium));
    connect(bar, &FrostedAppBar::backRequested, this,
            [this] { pageBack(m_container, {}, QStringLiteral("/wishlist")); });
    if (auto* back = bar->findChild<QToolButton*>(QStringLiteral("appBarBack")))
        back->setObjectName(QStringLiteral("wishlistDetailBack"));
    outer->addWidget(bar);

    // Pages are built by index through this callback, so m_ids has to be filled beforehand and
    // keep its order while the pager lives.
    m_pager = new DetailPager(
        int(m_ids.size()), m_index,
        [this](int index, QWidget* parent) -> QWidget* {
            return new WishlistDetailPage(*this, m_ids.at(index), parent);
        },
        this);
    connect(m_pager, &DetailPager::currentChanged, this, &WishlistItemDetailScreen::pageChanged);
    outer->addWidget(m_pager, 1);
    setTabOrder(m_edit, m_remove);
    setTabOrder(m_remove, m_pager);
    // Covers the opening page, as pageChanged() handles only later changes. It writes to the count
    // label and both buttons, so it has to come after they are made.
    followCurrent();
}

// Defined in the source file because destroying the unique_ptr needs the complete type of
// WishlistMoveToVault.
WishlistItemDetailScreen::~WishlistItemDetailScreen() = default;

bool WishlistItemDetailScreen::converting() const {
    return m_move->converting();
}

// The index is updated before followCurrent(), which derives the count and the item to follow from
// the current page. Haptics are optional and may be null.
void WishlistItemDetailScreen::pageChanged(int index) {
    if (m_haptics)
        m_haptics->selectionClick();
    m_index = index;
    followCurrent();
}

// Moves the screen's single subscription to the current page's item. Deleting the old one first
// keeps a page that was swiped away from still driving the buttons.
void WishlistItemDetailScreen::followCurrent() {
    const std::optional<QString> count = detailPageTitle({m_ids, m_index});
    // Empty for one page; the label keeps its place so the actions stay at the right.
    m_count->setText(count.value_or(QString()));
    if (m_currentItem)
        delete m_currentItem.data();
    m_currentItem = m_container.listen(this, wishlistItemProvider(currentId()),
                                       [this](const auto&, const auto&) { renderActions(); });
    // This listener isn't asked to fire at once, unlike the page's, so the buttons are brought up
    // to date by hand.
    renderActions();
}

// Gives the current item only if its provider holds data; loading, a failed load and a read that
// throws a standard exception all come back as empty.
std::optional<WishlistItem> WishlistItemDetailScreen::currentItem() const {
    try {
        const AsyncValue<WishlistItem> item = m_container.read(wishlistItemProvider(currentId()));
        if (item.isData())
            return *item.valueOrNull();
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Edit and Remove are hidden while there is no item for them to act on, for instance during the
// first load or after it failed.
void WishlistItemDetailScreen::renderActions() {
    const bool shown = currentItem().has_value();
    m_edit->setVisible(shown);
    m_remove->setVisible(shown);
}

void WishlistItemDetailScreen::go(const QString& location) {
    pageGo(m_container, {}, location);
}

// The id and list are by-value parameters, so they stay valid across the suspension even if the
// page that asked for the refresh is gone.
QCoro::Task<void> WishlistItemDetailScreen::refresh(QString id, std::optional<QString> listId) {
    QPointer<WishlistItemDetailScreen> self(this);
    // The members are read here, before the first suspension; after it the screen may have been
    // deleted, and only the guarded pointer may be used.
    auto refreshing =
        m_container.read(wishlistItemRefreshProvider)(m_container, id, listId.value_or(m_listId));
    const bool complete = co_await std::move(refreshing);
    if (!complete && self)
        showVaultRefreshFailure(QPointer<QWidget>(self.data()));
}

// Asks first, then runs the shared move and reports to the pages through convertingChanged. The
// item is taken by value because the page may replace its copy while the dialog is open.
QCoro::Task<void> WishlistItemDetailScreen::convert(WishlistItem item) {
    if (m_move->converting())
        co_return;
    QPointer<WishlistItemDetailScreen> self(this);
    const bool yes = co_await confirmDialog(this, QStringLiteral("Move to Vault?"),
                                            wishlistMoveQuestion(item), QStringLiteral("Move"));
    // Checked again because the dialog suspends this coroutine: the screen may have closed
    // meanwhile, or another move may have begun.
    if (!yes || !self || m_move->converting())
        co_return;
    WishlistMoveToVault* move = m_move.get();
    // The task starts running on the call, before it is awaited, so converting() already tells
    // whether the move got under way. A move that ends at once, without waiting for anything,
    // doesn't flash the Moving label.
    auto moving = move->move(std::move(item));
    if (move->converting())
        Q_EMIT convertingChanged(true);
    // Awaited only after the signal, so the buttons are disabled while the move is pending.
    const WishlistMoveOutcome outcome = co_await std::move(moving);
    if (!self)
        co_return;
    using Kind = WishlistMoveOutcome::Kind;
    // The item stays on the wishlist page in these two cases, so the button is released for
    // another try before the message appears. After a successful move the screen goes to the new
    // vault item instead, and the button isn't released.
    if (outcome.kind == Kind::Offline || outcome.kind == Kind::Failed) {
        Q_EMIT convertingChanged(false);
        showSnackBar(this, SnackBarRequest{.text = outcome.message, .error = true});
    } else if (outcome.kind == Kind::Moved) {
        go(vaultItemLocation(outcome.vaultId));
    }
}

// Deletes after a confirmation, then refreshes the lists and leaves for the wishlist. If the
// deletion fails, the member stays on the page and sees the reason.
QCoro::Task<void> WishlistItemDetailScreen::remove(WishlistItem item) {
    QPointer<WishlistItemDetailScreen> self(this);
    const bool yes = co_await confirmDialog(this, QStringLiteral("Remove from wishlist?"),
                                            wishlistRemoveQuestion(item), QStringLiteral("Remove"), true);
    if (!yes || !self)
        co_return;
    // Taken before the deletion is awaited, so that the steps after it can run without the
    // screen's members should it close in the meantime.
    ProviderContainer& container = m_container;
    const std::shared_ptr<Haptics> haptics = m_haptics;
    const QString listId = m_listId;
    std::exception_ptr failure;
    try {
        co_await container.read(wishlistRepositoryProvider)->deleteItem(item.id.value_or(QString()));
    } catch (...) {
        // Kept for use after the handler, where logging, haptics and the message are dealt with in
        // one place.
        failure = std::current_exception();
    }
    if (failure) {
        logUiError(QStringLiteral("Remove wishlist item failed"), failure);
        // The error haptic is a task of its own; running it detached lets the message appear
        // without waiting for it.
        if (haptics)
            runDetached(haptics->error(), QStringLiteral("wishlist item remove"));
        if (self)
            showSnackBar(this,
                         SnackBarRequest{.text = QStringLiteral("Remove failed: ") + failureText(failure),
                                         .error = true});
        co_return;
    }
    if (haptics)
        haptics->heavyImpact();
    // Done even if the screen has closed, since the item is gone and other screens would otherwise
    // go on listing it. Only the navigation depends on the screen still being there.
    container.invalidate(wishlistItemsProvider(listId));
    container.invalidate(wishlistListsProvider);
    if (self)
        go(QStringLiteral("/wishlist"));
}

} // namespace dadav
