// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/ui/admin_images_screen.h"

#include "core/async/detached.h"
#include "core/errors/failure_text.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/admin/admin_providers.h"
#include "features/admin/admin_repository.h"
#include "features/admin/ui/admin_card_list.h"
#include "features/admin/ui/admin_frame.h"
#include "features/admin/ui/admin_image_tiles.h"
#include "features/vault/vault_cover_bytes.h"
#include "shared/accessible_buttons.h"
#include "shared/bottom_sheet.h"
#include "shared/glass_panel.h"
#include "shared/icons.h"
#include "shared/offline_image.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"
#include "shared/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Builds the photo review page and carries out its decisions. buildContent sets up the scrolling
// column, the thumbnail source and the tile model, then listens to adminImagesProvider; each
// change runs render, which fills the column again from the provider's state. Approve, reject and
// primary choices all go through review, which marks the id in m_busy, starts reviewWith detached
// and clears the mark in its callback. Pending cards and approved tiles both read m_busy, so a
// photo with a request under way offers no second one. The approved grid is the one widget kept
// between redraws.
constexpr QRgb kApproveGreen = 0x4CD97B;
constexpr int kTilesPerRow = 3;
// Side of a thumbnail in logical pixels; buildContent multiplies it by the device pixel ratio, so
// a ratio of 2 asks for 640 by 640.
constexpr int kThumbnailBox = 320;

// The approved tiles: three square tiles a row, as tall as its rows (the page scrolls, not the grid).
class ApprovedGrid final : public QListView {
public:
    explicit ApprovedGrid(QWidget* parent)
        : QListView(parent) {
        setObjectName(QStringLiteral("adminImagesApproved"));
        setAccessibleName(QStringLiteral("Approved photos"));
        setViewMode(QListView::IconMode);
        // Icon mode lets items be dragged about by default; static movement keeps the tiles in
        // model order.
        setMovement(QListView::Static);
        setResizeMode(QListView::Adjust);
        setUniformItemSizes(true);
        setSelectionMode(QAbstractItemView::NoSelection);
        setFrameShape(QFrame::NoFrame);
        // Scroll bars stay off because fit() makes the view as tall as its rows and the page
        // around it does the scrolling.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    }
    // Sizes tiles from the current width and the height from the row count, so it must run again
    // when either changes. With width 376 and 7 photos, a tile is (376 - 16) / 3 = 120, a cell is
    // 128, the rows round up to (7 + 2) / 3 = 3 and the height becomes 384. Without a model there
    // are 0 rows and the height is 0.
    void fit() {
        const int rows = model() ? (model()->rowCount() + kTilesPerRow - 1) / kTilesPerRow : 0;
        // The floor of 40 keeps the tile size positive while the view is still very narrow; below
        // that the width formula could even go negative.
        const int tile =
            std::max(40, (width() - (kTilesPerRow - 1) * AdminImagesScreen::kTileSpacing) / kTilesPerRow);
        setGridSize(QSize(tile + AdminImagesScreen::kTileSpacing, tile + AdminImagesScreen::kTileSpacing));
        setIconSize(QSize(tile, tile));
        setFixedHeight(std::max(0, rows * (tile + AdminImagesScreen::kTileSpacing)));
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QListView::resizeEvent(event);
        // fit() sets a fixed height, which causes another resize. Reacting to width alone ends
        // that chain after one step.
        if (event->oldSize().width() != event->size().width())
            fit();
    }
};

// Sends one decision and reports back through `done`, after success and after failure alike, as
// long as the screen still exists. The parameters are taken by value because the coroutine goes on
// after its caller has returned; the QPointer turns null if the screen is deleted meanwhile. The
// container is a plain pointer and has to outlive the request.
QCoro::Task<void> reviewWith(QPointer<QWidget> screen, ProviderContainer* c, QString id, QString action,
                             std::function<void(const QString&)> done) {
    try {
        co_await c->read(adminRepositoryProvider)->reviewImage(id, std::move(action));
        c->read(hapticsProvider)->mediumImpact();
        // The provider's list predates the decision. Nothing is moved between the groups locally;
        // the reloaded list does that.
        c->invalidate(adminImagesProvider);
    } catch (const std::exception& e) {
        // C++ does not allow co_await inside a catch handler, so the error haptic is started as
        // its own detached task.
        runDetached(c->read(hapticsProvider)->error(), QStringLiteral("admin image review"));
        if (screen)
            showSnackBar(screen, {.text = failureText(e), .error = true});
    }
    if (screen)
        done(id);
}

// A filled button has `colour` as its background, with text and icon in the theme's background
// colour; otherwise the button is outlined and `colour` goes to text, border and icon. The icon
// gets its colour here because a style sheet's `color` does not tint it.
QPushButton* reviewButton(const QString& text, const QString& key, Icon icon, QColor colour, bool filled,
                          QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(key);
    button->setAccessibleName(accessibleWords(text));
    button->setIcon(makeIcon(icon, filled ? theme::color(theme::Role::Background) : colour, 18));
    if (filled)
        button->setStyleSheet(QStringLiteral("background: %1; color: %2;")
                                  .arg(colour.name(), theme::color(theme::Role::Background).name()));
    else {
        theme::setVariant(*button, QStringLiteral("outlined"));
        button->setStyleSheet(QStringLiteral("color: %1; border-color: %1;").arg(colour.name()));
    }
    return button;
}

} // namespace

// The default fetch holds the container by reference, so the container must outlive this screen,
// as m_container already requires.
AdminImagesScreen::AdminImagesScreen(ProviderContainer& container, QWidget* parent)
    : AdminImagesScreen(
          container, [&container](QString url) { return vaultCoverBytes(container, std::move(url)); },
          parent) {}

AdminImagesScreen::AdminImagesScreen(ProviderContainer& container, CoverFetch fetch, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_fetch(std::move(fetch)) {
    setObjectName(QStringLiteral("AdminImagesScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The body is made by a callback, so m_host, m_list, m_tiles and m_thumbnails stay null until
    // AdminPage asks for it.
    column->addWidget(new AdminPage(
        container, QStringLiteral("Images"), [this](QWidget* p) { return buildContent(p); }, this));
}

QWidget* AdminImagesScreen::buildContent(QWidget* parent) {
    ProviderContainer* const c = &m_container;
    const AdminCardList list = adminCardList(
        QStringLiteral("adminImagesScroll"), [c] { c->invalidate(adminImagesProvider); }, parent);
    m_host = list.host;
    m_list = list.column;
    const qreal ratio = devicePixelRatioF();
    m_thumbnails = new KnifeThumbnails(m_fetch, QSize(kThumbnailBox, kThumbnailBox) * ratio, m_host);
    m_tiles = new AdminImageTilesModel(*m_thumbnails, m_host);
    // m_host, m_list and m_tiles have to be set before this call, since the immediate firing can
    // run render at once. The listener drops its arguments because render reads the provider
    // itself, which also lets busyChanged call it without a new value.
    m_container.listen(m_host, adminImagesProvider, [this](const auto&, const auto&) { render(); },
                       {.fireImmediately = true});
    render();
    return list.scroll;
}

void AdminImagesScreen::render() {
    // The grid survives redraws: it is taken out before the column is emptied.
    if (m_grid)
        m_list->removeWidget(m_grid);
    adminClearLayout(*m_list);
    const AsyncValue<AdminImagesResult> state = m_container.read(adminImagesProvider);
    // An error takes the page over when the state is an error, or when there is no value to show
    // beside it. A state that merely carries an error next to a value still shows its photos.
    if (state.isError() || (!state.hasValue() && state.hasError())) {
        m_list->addWidget(adminFailureLine(failureText(state.error()), m_host));
    } else if (!state.hasValue()) {
        m_list->addWidget(adminLoadingSpinner(m_host));
    } else {
        const AdminImagesResult& result = state.value();
        const std::vector<AdminImage> pending = result.pending();
        // Not const, because the vector is moved into the model further down; the figures card
        // needs its size before that move.
        std::vector<AdminImage> approved = result.approved();
        m_list->addWidget(adminStatsCard(
            QStringLiteral("adminImagesFigures"),
            [&](QWidget* card) {
                return adminStatLine(
                    {adminStat(QStringLiteral("Pending"), std::int64_t(pending.size()),
                               QStringLiteral("adminImagesPending"), std::nullopt, card),
                     adminStat(QStringLiteral("Approved"), std::int64_t(approved.size()),
                               QStringLiteral("adminImagesApprovedCount"), std::nullopt, card),
                     adminStat(QStringLiteral("Rejected"), result.rejected(),
                               QStringLiteral("adminImagesRejected"), QColor(kAdminAlertRed), card)});
            },
            m_host));
        if (!pending.empty()) {
            m_list->addWidget(new SectionLabel(QStringLiteral("Pending Review"), m_host));
            for (const AdminImage& image : pending)
                m_list->addWidget(pendingCard(image, m_host));
        }
        // An empty list is handed over too: rowCount() then gives 0, no heading is added, and a
        // grid made earlier is hidden for later use, not deleted.
        m_tiles->setImages(std::move(approved));
        m_tiles->setBusy(m_busy);
        if (m_tiles->rowCount() > 0) {
            m_list->addWidget(new SectionLabel(QStringLiteral("Approved"), m_host));
            // Made once, at the first approved photo. Creating it here and not on each redraw also
            // keeps the two signals below from being connected again.
            if (!m_grid) {
                auto* grid = new ApprovedGrid(m_host);
                grid->setItemDelegate(new AdminImageTileDelegate(kTileSpacing, grid));
                grid->setModel(m_tiles);
                connect(grid, &QListView::clicked, this, [this](const QModelIndex& index) {
                    if (!index.data(AdminImageTilesModel::BusyRole).toBool())
                        showOptions(index.row());
                });
                // Activation covers the keyboard, such as Enter on the current tile; a busy tile
                // ignores it as it ignores a click.
                connect(grid, &QListView::activated, this, [this](const QModelIndex& index) {
                    if (!index.data(AdminImageTilesModel::BusyRole).toBool())
                        showOptions(index.row());
                });
                m_grid = grid;
            }
            m_list->addWidget(m_grid);
            m_grid->show();
            // The number of photos may have changed while the width stayed the same, in which case
            // no resize event would refit the grid. The cast holds because m_grid is only ever set
            // to an ApprovedGrid, a type the header cannot name.
            static_cast<ApprovedGrid*>(m_grid)->fit();
        } else if (m_grid) {
            m_grid->hide();
        }
    }
    // The stretch takes the spare height, so a short list stays at the top.
    m_list->addStretch(1);
}

// Builds a fresh card at each redraw, so its look depends only on the image and on whether its id
// is in m_busy.
QWidget* AdminImagesScreen::pendingCard(const AdminImage& image, QWidget* parent) {
    auto* panel = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::lg}, parent);
    panel->setObjectName(QStringLiteral("adminImagePending:") + image.id());
    auto* body = new QWidget(panel);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    auto* photo = new OfflineImage(
        m_container,
        OfflineImageOptions{
            .url = image.imageUrl(), .height = 360.0, .fit = BoxFit::Cover, .mediaWidth = MediaWidth::Large},
        body);
    photo->setObjectName(QStringLiteral("adminImagePhoto"));
    photo->setAccessibleName(image.productTitle());
    column->addWidget(photo);
    auto* title = plainLabel(image.productTitle(), body, QStringLiteral("adminImageTitle"));
    title->setFont(theme::uiFont(15, QFont::Bold));
    column->addWidget(title);
    if (const std::optional<QString> handle = image.contributorHandle())
        column->addWidget(
            mutedNote(QStringLiteral("@") + *handle, body, QStringLiteral("adminImageContributor")));
    // Copied for the click handlers, which run long after `image`, an element of a vector local to
    // render, is gone.
    const QString id = image.id();
    // The spinner takes the place of both buttons, so a decision under way cannot be followed by
    // an opposite one.
    if (m_busy.contains(id)) {
        column->addWidget(adminLoadingSpinner(body));
    } else {
        auto* row = new QHBoxLayout;
        auto* reject = reviewButton(QStringLiteral("Reject"), QStringLiteral("adminImageReject"), Icon::Close,
                                    QColor(kAdminAlertRed), false, body);
        auto* approve = reviewButton(QStringLiteral("Approve"), QStringLiteral("adminImageApprove"),
                                     Icon::Check, QColor(kApproveGreen), true, body);
        connect(reject, &QPushButton::clicked, this, [this, id] {
            m_container.read(hapticsProvider)->selectionClick();
            review(id, QStringLiteral("reject"));
        });
        connect(approve, &QPushButton::clicked, this, [this, id] {
            m_container.read(hapticsProvider)->selectionClick();
            review(id, QStringLiteral("approve"));
        });
        row->addWidget(reject, 1);
        row->addWidget(approve, 1);
        column->addLayout(row);
    }
    panel->setChild(body);
    return panel;
}

void AdminImagesScreen::showOptions(int row) {
    m_container.read(hapticsProvider)->selectionClick();
    const AdminImage image = m_tiles->image(row);
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("adminImageOptions"));
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    auto* title = plainLabel(image.productTitle(), sheet, QStringLiteral("adminImageOptionsTitle"));
    title->setFont(theme::uiFont(16, QFont::Bold));
    column->addWidget(title);
    if (const std::optional<QString> handle = image.contributorHandle())
        column->addWidget(mutedNote(QStringLiteral("@") + *handle, sheet));
    // The handlers keep the id and not the row: a reload while the sheet is open can put another
    // photo in that row.
    const QString id = image.id();
    // Makes one sheet entry that closes the sheet and then starts `action`. The overlay is looked
    // up at the click because the sheet is handed to BottomSheet only after its buttons are built.
    const auto choice = [this, sheet, id](const QString& text, const QString& key, const QColor& colour,
                                          const QString& action) {
        auto* button = new QPushButton(text, sheet);
        button->setObjectName(key);
        button->setAccessibleName(accessibleWords(text));
        theme::setVariant(*button, QStringLiteral("text"));
        button->setStyleSheet(QStringLiteral("color: %1; text-align: left;").arg(colour.name()));
        connect(button, &QPushButton::clicked, this, [this, sheet, id, action] {
            if (ModalOverlay* overlay = ModalOverlay::of(sheet))
                overlay->finish(true);
            m_container.read(hapticsProvider)->selectionClick();
            review(id, action);
        });
        return button;
    };
    // The primary photo has nothing to gain from this entry, so its sheet offers Reject alone.
    if (!image.isPrimary())
        column->addWidget(choice(QStringLiteral("\u2606  Set as Primary"),
                                 QStringLiteral("adminImageSetPrimary"), theme::color(theme::Role::Text),
                                 QStringLiteral("primary")));
    column->addWidget(choice(QStringLiteral("\u2715  Reject"), QStringLiteral("adminImageOptionReject"),
                             QColor(kAdminAlertRed), QStringLiteral("reject")));
    (void)BottomSheet::open(this, sheet);
}

// Single entry for the actions "approve", "reject" and "primary". The busy set allows one request
// per photo: a second call for the same id returns at once, while other photos can be reviewed in
// parallel.
void AdminImagesScreen::review(const QString& id, const QString& action) {
    if (m_busy.contains(id))
        return;
    // Marked and redrawn before the request starts, so the buttons are gone while it runs.
    m_busy.insert(id);
    busyChanged();
    QPointer<AdminImagesScreen> self(this);
    runDetached(reviewWith(this, &m_container, id, action,
                           [self](const QString& done) {
                               if (!self)
                                   return;
                               // Runs after a failure as well, which brings the buttons back for
                               // another try.
                               self->m_busy.remove(done);
                               self->busyChanged();
                           }),
                QStringLiteral("admin image review"));
}

void AdminImagesScreen::busyChanged() {
    // Tiles repaint in place; the pending cards are drawn again.
    m_tiles->setBusy(m_busy);
    render();
}

} // namespace dadav
