// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/item_pages/ui/knife_photos_screen.h"

#include "core/async/detached.h"
#include "core/platform/connectivity_providers.h"
#include "core/platform/haptics.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "desktop/files/ui/desktop_drop_zone.h"
#include "desktop/files/ui/qt_file_dialogs.h"
#include "features/item_pages/knife_detail.h"
#include "features/item_pages/ui/paste_cover_dialog.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_refresh_providers.h"
#include "features/vault/widgets/ui/vault_page_parts.h"
#include "features/vault/widgets/ui/vault_refresh_view.h"
#include "shared/ambient_glow.h"
#include "shared/bottom_sheet.h"
#include "shared/dadav_dialog.h"
#include "shared/error_state.h"
#include "shared/frosted_app_bar.h"
#include "shared/offline_image.h"
#include "shared/page_parts.h"
#include "shared/pull_to_refresh.h"
#include "shared/snack_bar.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Builds one item's photo page and runs the flows its controls start. Item, photo rows and
// connectivity come from the provider container; a change in one of them, or the controller's
// changed signal, runs render(), which replaces the scroll area's whole content. Taps start
// coroutines that show a sheet or dialog, wait for the answer and hand the upload, cover change or
// removal to the controller. A wait can outlast the page, so these flows hold a QPointer to it and
// test it before going on. The controller's busy flag stops a second flow from starting over a
// running one.
constexpr int kPhotosMaxWidth = 760;
constexpr int kGridSpacing = theme::spacing::sm;
constexpr int kGridColumns = 3;
constexpr int kTileRadius = 10;
const QColor kPhotosMuted(0x8A, 0x90, 0x9C);
const QColor kPhotosCyan(0x00, 0xE5, 0xFF);
const QColor kPhotosRed(0xFF, 0x52, 0x52);
const QColor kPhotosBorder(0x27, 0x2C, 0x38);
const QColor kTileFill(0x12, 0x14, 0x1A);

// One row of a choice sheet.
struct SheetRow {
    // Callers fill rows by position (key, title, subtitle, answer, enabled, destructive), so
    // reordering the fields changes the meaning of every sheet in this file.
    QString key;
    QString title;
    QString subtitle;
    // Handed to the overlay when the row is clicked. It must not be empty, because an empty answer
    // is how callers recognise a dismissed sheet.
    QString answer;
    bool enabled = true;
    bool destructive = false;
};

// Builds the sheet without a parent; the caller passes it to showModalBottomSheet. An empty title
// leaves the heading out.
QWidget* choiceSheet(const QString& key, const QString& title, const std::vector<SheetRow>& rows) {
    auto* sheet = new QWidget;
    sheet->setObjectName(key);
    auto* column = new QVBoxLayout(sheet);
    column->setSpacing(theme::spacing::xs);
    if (!title.isEmpty()) {
        auto* heading = new QLabel(title, sheet);
        heading->setFont(theme::uiFont(18, QFont::DemiBold));
        column->addWidget(heading);
    }
    for (const SheetRow& row : rows) {
        const QString text = row.subtitle.isEmpty() ? row.title : row.title + u'\n' + row.subtitle;
        auto* button = new QPushButton(text, sheet);
        button->setObjectName(row.key);
        // Names the button by its title alone, so a screen reader isn't given the subtitle that
        // the visible text carries on its second line.
        button->setAccessibleName(row.title);
        button->setEnabled(row.enabled);
        button->setCursor(Qt::PointingHandCursor);
        theme::setSeeThrough(*button);
        // Sets the resting colour only. The disabled and the focus or hover colours in the style
        // below are the same for destructive rows.
        const QString colour = row.destructive ? kPhotosRed.name() : QStringLiteral("#E6E9EF");
        button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; "
                                             "border: none; color: %1; padding: 10px 4px; font-size: 14px; } "
                                             "QPushButton:disabled { color: #8A909C; } "
                                             "QPushButton:focus, QPushButton:hover { color: #00E5FF; }")
                                  .arg(colour));
        const QString answer = row.answer;
        // The overlay is looked up at the click, since the sheet isn't inside one while it is
        // being built. Finishing it with the answer resumes the coroutine that awaits the sheet.
        QObject::connect(button, &QPushButton::clicked, sheet, [sheet, answer] {
            if (ModalOverlay* overlay = ModalOverlay::of(sheet))
                overlay->finish(answer);
        });
        column->addWidget(button);
    }
    return sheet;
}

// Turns a dismissed sheet, which has no result, into an empty string, so callers compare one
// string instead of testing two cases.
QString sheetAnswer(const ModalResult& result) {
    return result ? result->toString() : QString();
}

// The grid of square tiles, three across, as tall as its rows.
class PhotoGrid final : public QWidget {
public:
    // The size policy has to announce height-for-width as well as the override below, because the
    // enclosing layout consults the policy before it asks for a height.
    explicit PhotoGrid(QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("photosGrid"));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // Only records the tile. The caller makes it a child of the grid, and it gets its place at the
    // next resize, so tiles are added before the grid is laid out.
    void add(QWidget* tile) { m_tiles.push_back(tile); }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override {
        // Rounds up so that a partly filled row counts: 4 tiles give (4 + 2) / 3 = 2 rows, 3 tiles
        // give 1, and no tiles give 0.
        const int rows = (int(m_tiles.size()) + kGridColumns - 1) / kGridColumns;
        // There is one gap fewer than there are rows; the max keeps an empty grid at height 0
        // instead of a negative one.
        return rows * cell(width) + std::max(0, rows - 1) * kGridSpacing;
    }
    [[nodiscard]] QSize sizeHint() const override {
        return {kPhotosMaxWidth, heightForWidth(kPhotosMaxWidth)};
    }

protected:
    // Places the tiles by hand, as no layout manages them. Index 4 has column 4 % 3 = 1 and row 4
    // / 3 = 1, so it sits in the middle of the second row.
    void resizeEvent(QResizeEvent*) override {
        const int size = cell(width());
        for (int i = 0; i < int(m_tiles.size()); ++i)
            m_tiles[std::size_t(i)]->setGeometry((i % kGridColumns) * (size + kGridSpacing),
                                                 (i / kGridColumns) * (size + kGridSpacing), size, size);
    }

private:
    // The side of a square tile once the two gaps are taken off. The division drops the remainder:
    // with 302 pixels left for tiles the side is 100, and 2 pixels stay empty at the right. The
    // lower bound of 1 keeps a very narrow grid from yielding a zero or negative size.
    [[nodiscard]] static int cell(int width) {
        return std::max(1, (width - (kGridColumns - 1) * kGridSpacing) / kGridColumns);
    }
    // Plain pointers in reading order; the tiles belong to the grid through Qt's parent relation,
    // not through this list.
    std::vector<QWidget*> m_tiles;
};

} // namespace

// --- the tile --------------------------------------------------------------------------------------

PhotoTile::PhotoTile(ProviderContainer& container, PhotoTileView view, std::function<void()> onTap,
                     QWidget* parent)
    : QWidget(parent)
    , m_view(std::move(view))
    , m_onTap(std::move(onTap)) {
    setAccessibleName(m_view.isCover ? QStringLiteral("Cover photo") : QStringLiteral("Gallery photo"));
    // Focus and cursor are settled once from the view. A tile isn't updated later: when the
    // enabled state changes, render() builds new tiles.
    setFocusPolicy(m_view.enabled ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(m_view.enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    OfflineImageOptions image;
    image.url = m_view.url;
    image.fit = BoxFit::Cover;
    image.offline = true;
    image.mediaWidth = MediaWidth::Thumb;
    auto* picture = new OfflineImage(container, std::move(image), this);
    // The picture fills nearly the whole tile, so it has to let the mouse through for the release
    // to reach the tile's own handler.
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_image = picture;
    if (m_view.isCover) {
        // Created for a cover alone, so m_badge stays null on other tiles and must be tested
        // before use.
        m_badge = new QLabel(QStringLiteral("COVER"), this);
        m_badge->setObjectName(QStringLiteral("photoCoverBadge"));
        m_badge->setFont(theme::monoFont(9, QFont::Bold));
        m_badge->setStyleSheet(QStringLiteral("color: #00E5FF; background: rgba(10, 11, 14, 217); "
                                              "border-radius: 4px; padding: 2px 6px;"));
        m_badge->adjustSize();
    }
}

void PhotoTile::resizeEvent(QResizeEvent*) {
    // Matches the border width that paintEvent uses, 2 for a cover and 1 otherwise. A smaller
    // inset would let the picture hide the border, since a child is painted over its parent.
    const int inset = m_view.isCover ? 2 : 1;
    m_image->setGeometry(rect().adjusted(inset, inset, -inset, -inset));
    if (m_badge) {
        m_badge->adjustSize();
        // Pins the badge 6 pixels from the left and bottom edges. Its height has to be current for
        // this, hence the adjustSize before it.
        m_badge->move(6, height() - 6 - m_badge->height());
        m_badge->raise();
    }
}

void PhotoTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal width = m_view.isCover ? 2 : 1;
    painter.setPen(QPen(m_view.isCover ? kPhotosCyan : kPhotosBorder, width));
    painter.setBrush(kTileFill);
    // A pen is centred on its path, so the rectangle shrinks by half the width on each side: the
    // cover's 2 pixel border moves in by 1 and isn't clipped at the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2),
                            kTileRadius, kTileRadius);
    if (hasFocus()) {
        painter.setPen(QPen(kPhotosCyan, 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), kTileRadius, kTileRadius);
    }
}

// Acts on release, not on press, and only if the pointer is still over the tile, so dragging off
// it before letting go cancels the tap.
void PhotoTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_view.enabled &&
        m_onTap)
        m_onTap();
}

// Return, Enter and Space do what a click does. Other keys, and these three on a disabled tile, go
// to the base class so that an ancestor can still handle them.
void PhotoTile::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        m_view.enabled && m_onTap) {
        m_onTap();
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- the screen ------------------------------------------------------------------------------------

KnifePhotosScreen::KnifePhotosScreen(ProviderContainer& container, QString id, KnifePhotosOptions options,
                                     QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_id(std::move(id))
    , m_options(std::move(options)) {
    setObjectName(QStringLiteral("knifePhotosScreen"));
    // Given services replace the whole default set, but an empty dialogs or snack member is still
    // filled in below, so a caller may leave those two out.
    KnifePhotosServices services =
        m_options.services ? *m_options.services : knifePhotosServices(container, m_id);
    if (!services.dialogs)
        services.dialogs = readOr(container, fileDialogsProvider, std::shared_ptr<FileDialogs>());
    if (!services.snack) {
        // The controller keeps this callback and may report from work that finishes late, so the
        // callback checks that the page still exists before it shows anything.
        QPointer<KnifePhotosScreen> self(this);
        services.snack = [self](QString text, std::chrono::milliseconds duration) {
            if (self)
                showSnackBar(self, SnackBarRequest{.text = text, .duration = duration});
        };
    }
    // Services are complete by now and are moved away here. The controller has to exist before the
    // first render(), which asks it for the busy state and progress label.
    m_controller = new KnifePhotosController(m_id, std::move(services), this);
    connect(m_controller, &KnifePhotosController::changed, this, &KnifePhotosScreen::render);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *this);
    m_appBar = new FrostedAppBar(QStringLiteral("Photos"), this);
    m_appBar->setObjectName(QStringLiteral("photosAppBar"));
    if (auto* back = m_appBar->findChild<QToolButton*>(QStringLiteral("appBarBack")))
        back->setObjectName(QStringLiteral("photosBack"));
    // A supplied back handler replaces navigation altogether. Without one the router pops, or goes
    // to the item's own page; if no router can be read, the press does nothing.
    connect(m_appBar, &FrostedAppBar::backRequested, this, [this] {
        if (m_options.back) {
            m_options.back();
            return;
        }
        const auto router = readOr(m_container, routerProvider, std::shared_ptr<Router>());
        if (router)
            router->popOrGo(vaultItemLocation(m_id));
    });
    outer->addWidget(m_appBar);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("photosScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Stretches the content to the viewport's width, from which the grid works out its tile size.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always scrollable, so that a pull refreshes in every state.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll, 1);
    QPointer<KnifePhotosScreen> self(this);
    // The answer is dropped because refreshPhotos() has already shown a failure by the time it
    // returns.
    new PullToRefresh(*m_scroll, [self]() -> QCoro::Task<void> {
        if (self)
            (void)co_await self->refreshPhotos();
    });

    // Both values handed to the listener are ignored: render() reads all three providers afresh,
    // so one callback serves them all.
    const auto rerender = [this](const auto&, const auto&) { render(); };
    // Listening comes after the controller and scroll area are set up, because an immediate call
    // runs render() inside this constructor and uses both. The listeners are tied to this widget.
    container.listen(this, knifeProvider(m_id), rerender, {.fireImmediately = true});
    container.listen(this, knifePhotoRowsProvider(m_id), rerender, {.fireImmediately = true});
    container.listen(this, isOnlineProvider, rerender, {.fireImmediately = true});
    render();
}

// Reads the cover at the moment of the call, so a flow that calls it after a sheet closes sees the
// present value and not the one from when the sheet opened. An item without a cover, one still
// loading and one that can't be read all answer nullopt.
std::optional<QString> KnifePhotosScreen::currentCover() const {
    try {
        const AsyncValue<Knife> item = m_container.read(knifeProvider(m_id));
        if (item.hasValue())
            return item.valueOrNull()->coverImageUrl;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

QCoro::Task<bool> KnifePhotosScreen::refreshPhotos() {
    QPointer<KnifePhotosScreen> self(this);
    // Takes the caller's refresh if there is one, else the provider's. Members are read before the
    // wait; after it the coroutine uses only its local result and the guarded pointer.
    auto refreshing = m_options.refresh ? m_options.refresh(m_id)
                                        : m_container.read(knifePhotosRefreshProvider)(m_container, m_id);
    const bool refreshed = co_await std::move(refreshing);
    // The failure notice needs a live page, but the result is returned either way.
    if (!refreshed && self)
        showVaultRefreshFailure(QPointer<QWidget>(self.data()));
    co_return refreshed;
}

// Rebuilds the content from scratch in one of four forms: item error, rows error, loading or the
// full body. Nothing inside the content survives a call, so state that must last belongs to the
// controller or the providers.
void KnifePhotosScreen::render() {
    AsyncValue<Knife> item;
    AsyncValue<std::vector<KnifePhoto>> rows;
    try {
        item = m_container.read(knifeProvider(m_id));
    } catch (...) {
        // A read that throws is turned into an error value, so it ends in the same error panel as
        // a provider that reports failure.
        item = AsyncValue<Knife>::error(std::current_exception());
    }
    try {
        rows = m_container.read(knifePhotoRowsProvider(m_id));
    } catch (...) {
        rows = AsyncValue<std::vector<KnifePhoto>>::error(std::current_exception());
    }
    // When connectivity can't be read the page assumes it is online and leaves its controls
    // usable.
    const bool online = readOr(m_container, isOnlineProvider, true);
    QWidget* content = nullptr;
    // The retry handlers capture the container and a copy of the id instead of the page, so they
    // don't reach through it when they run.
    ProviderContainer& container = m_container;
    const QString id = m_id;
    const auto errorPage = [&container](ErrorStateOptions options) {
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        column->addWidget(new ErrorState(container, std::move(options), page), 0, Qt::AlignCenter);
        return page;
    };
    // The item comes first, so if both loads fail its message is the one shown. An error that
    // still carries an earlier value doesn't count here: the body is drawn from that value, which
    // keeps a failed refresh from emptying the page.
    if (item.isError() && !item.hasValue()) {
        content = errorPage({.error = item.error(),
                             .onRetry = [&container, id] { container.invalidate(knifeProvider(id)); },
                             .message = photos_text::kItemFailed});
    } else if (rows.isError() && !rows.hasValue()) {
        content =
            errorPage({.error = rows.error(),
                       .onRetry = [&container, id] { container.invalidate(knifePhotoRowsProvider(id)); },
                       .message = photos_text::kRowsFailed});
    } else if (!item.hasValue() || !rows.hasValue()) {
        content = new QWidget;
        auto* column = new QVBoxLayout(content);
        auto* spinner = busyBar(content, QStringLiteral("photosLoading"), QStringLiteral("Loading photos"));
        spinner->setFixedWidth(160);
        column->addWidget(spinner, 0, Qt::AlignCenter);
    } else {
        // Both values are known to be present here, because the branches above have taken every
        // case in which either is missing.
        content = buildBody(*rows.valueOrNull(), item.valueOrNull()->coverImageUrl, online);
    }
    // The old content goes before the new one is installed. The first call deletes null, which is
    // harmless, and the QPointer clears itself if the scroll area has already destroyed the
    // widget.
    delete m_content.data();
    m_content = content;
    m_scroll->setWidget(content);
    // Must follow setWidget, because QScrollArea switches auto-fill on for the widget it receives,
    // and that would paint over the glow behind the page.
    content->setAutoFillBackground(false);
}

QWidget* KnifePhotosScreen::buildBody(const std::vector<KnifePhoto>& rows,
                                      const std::optional<QString>& cover, bool online) {
    // Captions, limits, enabled states and tile order are all decided by this call; the rest of
    // the method only turns them into widgets.
    const KnifePhotosView view =
        knifePhotosView(rows, cover, online, m_controller->busy(), m_controller->progressLabel());
    const auto [list, body, column] = vaultPageColumn(
        QStringLiteral("photosBody"), kPhotosMaxWidth,
        QMargins(theme::spacing::xxl, theme::spacing::lg, theme::spacing::xxl, theme::spacing::xxxl));

    auto* header = new QHBoxLayout;
    header->addWidget(vaultPageText(QStringLiteral("photosCaption"), view.caption,
                                    theme::spaced(theme::monoFont(11), 1), kPhotosCyan, body),
                      1);
    // The plus sign is left out while an upload runs, since the label then reports progress. The
    // accessible name below leaves it out in both cases.
    auto* add =
        new QPushButton(view.addBusy ? view.addLabel : QStringLiteral("\u2795  ") + view.addLabel, body);
    add->setObjectName(QStringLiteral("photosAdd"));
    add->setAccessibleName(view.addLabel);
    add->setEnabled(view.addEnabled);
    add->setCursor(Qt::PointingHandCursor);
    theme::setVariant(*add, QStringLiteral("outlined"));
    // Copied into the click and drop handlers because the view is local to this method. A change
    // in the rows rebuilds the body, and with it the handlers and their count.
    const int count = view.count;
    connect(add, &QPushButton::clicked, this,
            [this, count] { runDetached(pickPhoto(count), QStringLiteral("Add photos")); });
    header->addWidget(add);
    column->addLayout(header);
    column->addWidget(
        vaultPageText(QStringLiteral("photosNote"),
                      QStringLiteral("The cover is your knife\u2019s main image. Gallery photos add "
                                     "extra angles and details."),
                      theme::uiFont(11), kPhotosMuted, body));
    if (!online)
        column->addWidget(vaultPageText(QStringLiteral("photosOffline"), photos_text::kOffline,
                                        theme::uiFont(11), kPhotosCyan, body));
    if (view.tiles.empty()) {
        auto* empty = vaultPageText(QStringLiteral("photosEmpty"), photos_text::kEmpty, theme::uiFont(13),
                                    kPhotosMuted, body);
        empty->setAlignment(Qt::AlignCenter);
        empty->setMinimumHeight(160);
        column->addWidget(empty);
    } else {
        auto* grid = new PhotoGrid(body);
        for (int i = 0; i < int(view.tiles.size()); ++i) {
            const PhotoTileView& tileView = view.tiles[std::size_t(i)];
            std::function<void()> tap;
            // A tile without a photo is a cover that isn't among the gallery rows. There is no row
            // to remove or promote, so it gets the sheet that can only change the cover.
            if (tileView.photo) {
                // Copied out because the tap runs long after the view it points into is gone.
                const KnifePhoto photo = *tileView.photo;
                const bool isCover = tileView.isCover;
                tap = [this, photo, isCover] {
                    runDetached(showPhotoActions(photo, isCover), QStringLiteral("Photo actions"));
                };
            } else {
                tap = [this] { runDetached(showStandaloneCoverActions(), QStringLiteral("Cover actions")); };
            }
            auto* tile = new PhotoTile(m_container, tileView, std::move(tap), grid);
            // The key follows the tile's position, not the photo's id. A standalone cover at the
            // front moves the gallery along: its first photo is then photoTile-1.
            tile->setObjectName(QStringLiteral("photoTile-%1").arg(i));
            grid->add(tile);
        }
        column->addWidget(grid);
    }
    // Takes up the spare height, so that a short page keeps its content at the top.
    column->addStretch(1);

    DesktopDropZoneOptions drop;
    drop.hint = view.dropHint;
    drop.confirmMessage = photos_text::kDropConfirm;
    drop.confirmLabel = photos_text::kAddPhotos;
    drop.extensions = kGalleryExtensions;
    drop.enabled = view.dropEnabled;
    // A full gallery can leave no places, and the limit is then held at 1. Whether files are
    // accepted at all is settled by the enabled flag, not by this number.
    drop.maxFiles = std::max(1, view.dropMax);
    drop.maxBytes = kGalleryReadCap;
    QPointer<KnifePhotosController> controller(m_controller);
    drop.onFiles = [controller, count](std::vector<DesktopFileBytes> files) -> QCoro::Task<void> {
        if (controller)
            co_await controller->addPhotoData(count, std::move(files));
    };
    // The zone wraps the whole page column and is what the method returns, so files can be dropped
    // anywhere on the content and not just on the grid.
    auto* zone = new DesktopDropZone(list, std::move(drop));
    zone->setObjectName(QStringLiteral("photosDropZone"));
    return zone;
}

// Feedback is optional: when no haptics can be read, the flow carries on without it.
void KnifePhotosScreen::selectionClick() {
    if (const auto haptics = readOr(m_container, hapticsProvider, std::shared_ptr<Haptics>()))
        haptics->selectionClick();
}

QCoro::Task<void> KnifePhotosScreen::pickPhoto(int existing) {
    // Repeats what the disabled button already prevents, because the method is public and can be
    // called without the button.
    if (m_controller->busy() || existing >= kGalleryLimit)
        co_return;
    QPointer<KnifePhotosScreen> self(this);
    selectionClick();
    const QString gallery = QStringLiteral("Select several at once");
    QWidget* sheet =
        choiceSheet(QStringLiteral("photosSourceSheet"), photos_text::kAddPhotos,
                    {{QStringLiteral("photosSource-camera"), QStringLiteral("Camera"),
                      QStringLiteral("Crop, rotate, filter, and adjust"), QStringLiteral("camera")},
                     {QStringLiteral("photosSource-library"), QStringLiteral("Photo library"), gallery,
                      QStringLiteral("library")},
                     {QStringLiteral("photosSource-files"), QStringLiteral("Choose from Files"), gallery,
                      QStringLiteral("files")}});
    const ModalResult chosen = co_await showModalBottomSheet(this, sheet);
    // Every source is the system file picker on this edition.
    if (!chosen || !self)
        co_return;
    co_await m_controller->pickPhotos(existing);
}

// The photo arrives by value, so the coroutine keeps its own copy while a re-render deletes the
// tile that started it.
QCoro::Task<void> KnifePhotosScreen::showPhotoActions(KnifePhoto photo, bool isCover) {
    if (m_controller->busy())
        co_return;
    QPointer<KnifePhotosScreen> self(this);
    selectionClick();
    // The fifth value of a row is its enabled flag, so the present cover gets a row that can't be
    // clicked; the sixth marks removal as destructive.
    QWidget* sheet =
        choiceSheet(QStringLiteral("photoActionsSheet"), QString(),
                    {{QStringLiteral("photoAction-cover"),
                      isCover ? QStringLiteral("Current cover") : QStringLiteral("\u2606  Set as cover"),
                      QString(), QStringLiteral("cover"), !isCover},
                     {QStringLiteral("photoAction-remove"), QStringLiteral("\U0001F5D1  Remove photo"),
                      QString(), QStringLiteral("remove"), true, true}});
    const QString answer = sheetAnswer(co_await showModalBottomSheet(this, sheet));
    if (!self)
        co_return;
    if (answer == u"cover") {
        co_await m_controller->setCover(photo, currentCover());
    } else if (answer == u"remove") {
        const bool confirmed =
            co_await confirmDialog(this, QStringLiteral("Remove this photo?"),
                                   QStringLiteral("It will be removed from this knife\u2019s gallery."),
                                   QStringLiteral("Remove"), true);
        // Everything is tested again after the dialog: the page may have closed, or another
        // change, such as a drop, may have made the controller busy while the question was open.
        if (confirmed && self && !m_controller->busy())
            co_await m_controller->removePhoto(photo);
    }
}

QCoro::Task<void> KnifePhotosScreen::showStandaloneCoverActions() {
    if (m_controller->busy())
        co_return;
    QPointer<KnifePhotosScreen> self(this);
    selectionClick();
    QWidget* sheet = choiceSheet(QStringLiteral("coverActionsSheet"), QString(),
                                 {{QStringLiteral("coverAction-change"), QStringLiteral("Change cover"),
                                   QString(), QStringLiteral("change")}});
    const QString answer = sheetAnswer(co_await showModalBottomSheet(this, sheet));
    // A dismissed sheet gives an empty answer, which fails this comparison and ends the flow.
    if (answer == u"change" && self)
        co_await changeCover();
}

// Has no busy check of its own; showStandaloneCoverActions() makes one before it gets here.
QCoro::Task<void> KnifePhotosScreen::changeCover() {
    QPointer<KnifePhotosScreen> self(this);
    QWidget* sheet = choiceSheet(
        QStringLiteral("changeCoverSheet"), QStringLiteral("Change cover image"),
        {{QStringLiteral("changeCover-camera"), QStringLiteral("Camera"),
          QStringLiteral("Crop, rotate, filter, and adjust"), QStringLiteral("camera")},
         {QStringLiteral("changeCover-library"), QStringLiteral("Photo library"), QString(),
          QStringLiteral("library")},
         {QStringLiteral("changeCover-files"), QStringLiteral("Choose from Files"), QString(),
          QStringLiteral("files")},
         {QStringLiteral("changeCover-url"), QStringLiteral("Paste URL"), QString(), QStringLiteral("url")}});
    const QString answer = sheetAnswer(co_await showModalBottomSheet(this, sheet));
    if (answer.isEmpty() || !self)
        co_return;
    // A pasted address is the one choice handled apart. The three other rows fall through to the
    // same picker call at the end.
    if (answer == u"url") {
        // Nullopt means the paste dialog was cancelled, and the cover is then left as it is.
        const std::optional<QString> address = co_await pasteCoverUrl();
        if (address && self)
            co_await m_controller->pasteCover(*address, currentCover());
        co_return;
    }
    co_await m_controller->pickCover(currentCover());
}

// Asks until an address is accepted or the user gives up. Text and error live outside the loop, so
// each new dialog opens with what was typed before and the reason it was refused.
QCoro::Task<std::optional<QString>> KnifePhotosScreen::pasteCoverUrl() {
    QPointer<KnifePhotosScreen> self(this);
    QString text;
    QString error;
    // A refused address shows its error under the field and the dialog stays, holding the text.
    for (;;) {
        QLineEdit* field = nullptr;
        DialogContent content = pasteCoverDialog(text, error, &field);
        // The result is read after the dialog has closed, when the field may already be gone, so
        // the text is mirrored into shared storage. It starts from the current text because
        // textChanged doesn't report what the field already holds: saving without an edit must
        // still return it.
        auto typed = std::make_shared<QString>(text);
        connect(field, &QLineEdit::textChanged, field, [typed](const QString& now) { *typed = now; });
        DadavDialog* dialog = DadavDialog::open(this, std::move(content));
        if (!dialog)
            co_return std::nullopt;
        // Focus is set after opening, once the field is part of a shown dialog.
        field->setFocus();
        const ModalResult result = co_await dialog->result();
        // A closed page, a dismissed dialog and a result that converts to false all count as
        // cancelling.
        if (!self || !result || !result->toBool())
            co_return std::nullopt;
        text = *typed;
        // The accepted form is returned, not the raw text. The raw text stays in the variable, so
        // a refused entry comes back exactly as it was typed.
        if (const std::optional<QString> accepted = acceptedCoverUrl(text))
            co_return accepted;
        error = photos_text::kInvalidUrl;
    }
}

} // namespace dadav
