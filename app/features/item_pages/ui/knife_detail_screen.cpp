// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/item_pages/ui/knife_detail_screen.h"

#include "core/api/api_exception.h"
#include "core/async/detached.h"
#include "core/errors/failure_text.h"
#include "core/errors/ui_error_log.h"
#include "core/media/member_media.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/item_pages/knife_detail.h"
#include "features/item_pages/ui/knife_detail_page.h"
#include "features/labels/labels_providers.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_refresh_providers.h"
#include "features/vault/widgets/ui/vault_page_parts.h"
#include "shared/ambient_glow.h"
#include "shared/bottom_sheet.h"
#include "shared/dadav_dialog.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"
#include "shared/share_link_dialog.h"
#include "shared/snack_bar.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <chrono>
#include <cmath>

namespace dadav {

namespace {

using namespace std::chrono_literals;

const QColor kDetailMuted(0x8A, 0x90, 0x9C);
const QColor kDetailAmber(0xFF, 0xAB, 0x00);
// How far a drag or a sideways scroll goes before the page turns.
constexpr qreal kDragTurn = 0.2; // of the pager's width
constexpr int kWheelTurn = 120;  // one notch, or a trackpad swipe's worth

const QString kFavouriteFailed = QStringLiteral("Toggle favourite failed");
const QString kShareFailed = QStringLiteral("Share failed: ");
const QString kMoveFailed = QStringLiteral("Move failed: ");
const QString kMovedTo = QStringLiteral("Moved to ");
const QString kCollectionName = QStringLiteral("Collection");
const QString kDeleteTitle = QStringLiteral("Delete this piece?");
const QString kDeleteLabel = QStringLiteral("Delete");
const QString kDeleteFailed = QStringLiteral("Delete failed: ");
const QString kVaultLocation = QStringLiteral("/vault");
const QString kReceiptFailed = QStringLiteral("Could not open receipt: ");
const QString kRatingFailed = QStringLiteral("Couldn't save rating: ");
const QString kSubVaultColumn = QStringLiteral("sub_vault_id");

// The visible text of these buttons is a symbol set later by the caller, so the tooltip doubles as
// the accessible name that a screen reader speaks.
QToolButton* appBarButton(const QString& key, const QString& tooltip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(key);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setFont(theme::uiFont(18));
    return button;
}

// Ids go into query strings through this, since a raw "&", "=" or "#" would end the value early:
// "a&b" becomes "a%26b".
QString encoded(const QString& text) {
    return QString::fromUtf8(QUrl::toPercentEncoding(text));
}

// The key is always present. An empty target writes an explicit null, which tells the collection
// apart from an update that leaves the column out.
Json moveChanges(const std::optional<QString>& target) {
    Json changes = Json::object();
    changes[kSubVaultColumn.toStdString()] = target ? Json(target->toStdString()) : Json(nullptr);
    return changes;
}

bool isWebAddress(const QUrl& address) {
    return address.scheme() == QStringLiteral("https") || address.scheme() == QStringLiteral("http");
}

QString errorText(const std::exception_ptr& error) {
    return describeUiError(error);
}

// "<prefix><error>", made outside the coroutines: GCC 12 mishandles string-builder temporaries
// inside them.
QString prefixedFailure(const QString& prefix, const std::exception_ptr& error) {
    return QString(prefix + errorText(error));
}

QString movedText(const QString& name) {
    return QString(kMovedTo + name + u'.');
}

// The text of an ApiException alone, or none for any other failure.
std::optional<QString> apiMessage(const std::exception_ptr& error) {
    // Rethrowing is the way to learn the type behind an exception_ptr. The pointer must not be
    // null, so the caller checks that a failure was caught first.
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        return e.message();
    } catch (...) {
    }
    return std::nullopt;
}

// The move sheet: "Collection" and each sub-vault, the item's own place ticked; a row finishes
// the sheet with the collection marker or the sub-vault's id.
QWidget* buildMoveSheet(const Knife& item, const std::vector<SubVault>& subVaults) {
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("detailMoveSheet"));
    auto* column = new QVBoxLayout(sheet);
    column->setSpacing(theme::spacing::xs);
    auto* title = new QLabel(QStringLiteral("Move to sub-vault"), sheet);
    title->setFont(theme::uiFont(18, QFont::DemiBold));
    column->addWidget(title);
    // The row helper captures by reference because it runs only within this function. The click
    // handler below outlives it and therefore copies the sheet pointer and the answer.
    const auto row = [&](const QString& key, const QString& name, const QString& answer, bool current) {
        auto* button = new QPushButton(
            (current ? QStringLiteral("\u2713   ") : QStringLiteral("\u2610   ")) + name, sheet);
        button->setObjectName(key);
        button->setAccessibleName(name);
        button->setCursor(Qt::PointingHandCursor);
        theme::setSeeThrough(*button);
        button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; "
                                             "color: #E6E9EF; padding: 10px 4px; font-size: 14px; } "
                                             "QPushButton:focus, QPushButton:hover { color: #00E5FF; }"));
        QObject::connect(button, &QPushButton::clicked, sheet, [sheet, answer] {
            // The sheet has no parent while it is being built, so its overlay is looked up at
            // click time, once the sheet is being shown.
            if (ModalOverlay* overlay = ModalOverlay::of(sheet))
                overlay->finish(answer);
        });
        column->addWidget(button);
    };
    // An item without a sub-vault ticks this row. In the loop below an empty subVaultId equals no
    // id, so no second row is ticked; an id that is absent from the list leaves every row
    // unticked.
    row(QStringLiteral("detailMove-collection"), QStringLiteral("Collection"), kCollectionMarker,
        !item.subVaultId);
    for (const SubVault& subVault : subVaults)
        row(QStringLiteral("detailMove-") + subVault.id, subVault.name, subVault.id,
            item.subVaultId == subVault.id);
    return sheet;
}

} // namespace

// --- the pager -------------------------------------------------------------------------------------

DetailPager::DetailPager(int count, int index, Factory factory, QWidget* parent)
    : QWidget(parent)
    , m_count(count)
    , m_index(std::clamp(index, 0, std::max(0, count - 1)))
    , m_factory(std::move(factory)) {
    // The shown page is built inside this constructor, so the factory must be ready to run before
    // the pager object is complete. No currentChanged is emitted for the starting index. With a
    // count of 0 the index stays 0 and build() refuses it, which leaves the pager empty.
    setObjectName(QStringLiteral("detailPager"));
    setAccessibleName(QStringLiteral("Pieces"));
    setFocusPolicy(Qt::StrongFocus);
    rebuild();
}

// Out-of-range requests are clamped: with 5 pages, 9 becomes 4. Asking for the shown page only
// puts it back in place after a drag. Otherwise the signal goes out last, when the new page is
// already built and placed.
void DetailPager::setCurrentIndex(int index) {
    index = std::clamp(index, 0, std::max(0, m_count - 1));
    m_drag = 0;
    if (index == m_index) {
        place();
        return;
    }
    m_index = index;
    rebuild();
    Q_EMIT currentChanged(m_index);
}

// Returns false when the step would leave the range, so that a caller can pass the key on or let a
// dragged page spring back.
bool DetailPager::turn(int step) {
    const int target = std::clamp(m_index + step, 0, std::max(0, m_count - 1));
    if (target == m_index)
        return false;
    setCurrentIndex(target);
    return true;
}

void DetailPager::rebuild() {
    // Pages beyond the neighbours go; the shown page is built at once when missing, its neighbours
    // on the next turn, so that a turn's frame only moves pages that exist already.
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        // Going from page 2 to 3 destroys page 1, keeps 2 and 3, and leaves 4 to the queued call
        // below. A single step keeps the page just left as a neighbour, so a page whose own wheel
        // or key event caused the turn is not deleted while that event is still being handled.
        if (std::abs(it->first - m_index) > 1) {
            delete it->second;
            it = m_pages.erase(it);
        } else {
            ++it;
        }
    }
    build(m_index);
    place();
    // With this as the context object, the call is dropped if the pager is destroyed first. After
    // quick turns from 1 to 2 to 3, the call queued for 2 sees the changed index and returns.
    // After turning away and back, two calls may both match; the second finds the pages already in
    // the map and builds nothing.
    QMetaObject::invokeMethod(
        this,
        [this, around = m_index] {
            if (around != m_index)
                return; // a later turn schedules its own
            build(m_index - 1);
            build(m_index + 1);
            place();
        },
        Qt::QueuedConnection);
}

void DetailPager::build(int index) {
    // Callers may ask for either neighbour without checking: an index past an end, or one already
    // built, is ignored here.
    if (index < 0 || index >= m_count || m_pages.contains(index))
        return;
    QWidget* page = m_factory(index, this);
    m_pages.emplace(index, page);
    // Watching starts as soon as the factory returns. Children that exist by then are found
    // directly, and later ones are reported through ChildAdded.
    watch(*page);
    // A child created under an already visible parent stays hidden until shown. Both callers run
    // place() straight afterwards, which hides the neighbours again before anything is painted.
    page->show();
}

// Each page sits a whole pager width from the next, shifted by the drag. At width 400 with page 2
// shown and a drag of -100, page 2 lands at -100, page 3 at 300 and page 1 at -500. Run it after
// any change to the index, the drag, the size or the set of pages.
void DetailPager::place() {
    for (const auto& [i, page] : m_pages) {
        const int x = (i - m_index) * width() + int(m_drag);
        page->setGeometry(x, 0, width(), height());
        // Neighbours wait off screen, unpainted until a drag brings them in.
        page->setVisible(i == m_index || m_drag != 0);
    }
}

// Event filters see only the object they are installed on, so the widget and all its descendants
// get one. Watching a widget twice does no harm: Qt moves an installed filter to the front instead
// of adding it again.
void DetailPager::watch(QWidget& widget) {
    widget.installEventFilter(this);
    for (QWidget* child : widget.findChildren<QWidget*>())
        child->installEventFilter(this);
}

void DetailPager::resizeEvent(QResizeEvent*) {
    place();
}

// At the first or last page turn() returns false and the key goes on to QWidget, which ignores it
// so that a parent may use it. The event filter differs: it swallows the arrows at the ends too.
void DetailPager::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Left && turn(-1))
        return;
    if (event->key() == Qt::Key_Right && turn(1))
        return;
    QWidget::keyPressEvent(event);
}

// Child widgets get the press first; it arrives here only if they leave it unaccepted. The
// position is relative to the pager, so the pages moving under the pointer do not disturb the
// drag.
void DetailPager::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_pressAt = event->position();
}

void DetailPager::mouseMoveEvent(QMouseEvent* event) {
    // An empty m_pressAt means that no left-button drag is running, so moves without one leave the
    // pages alone.
    if (!m_pressAt)
        return;
    // The drag is measured from the press point each time and not summed up, so clamping it at an
    // edge loses nothing when the pointer comes back. With a single page both edge tests apply and
    // the page never moves.
    m_drag = event->position().x() - m_pressAt->x();
    // The first and last page hold firm at their outer edge.
    if ((m_index == 0 && m_drag > 0) || (m_index == m_count - 1 && m_drag < 0))
        m_drag = 0;
    place();
}

void DetailPager::mouseReleaseEvent(QMouseEvent*) {
    if (!m_pressAt)
        return;
    m_pressAt.reset();
    // The distance is kept aside and m_drag cleared first, because place() needs a zero drag to
    // line the pages up and hide the neighbours.
    const qreal drag = m_drag;
    m_drag = 0;
    // At a width of 400 the page turns from 80 pixels on; dragging left, a negative distance,
    // brings the next page. A shorter drag, or one that turn() refuses, falls through to place()
    // and springs back.
    if (std::abs(drag) >= width() * kDragTurn && turn(drag < 0 ? 1 : -1))
        return;
    place();
}

bool DetailPager::eventFilter(QObject* watched, QEvent* event) {
    // ChildAdded is sent while the child is still being constructed, before its own children
    // exist. The queued call watches it when it is complete, and the QPointer covers a child
    // deleted in the meantime.
    if (event->type() == QEvent::ChildAdded) {
        // Widgets a page adds later (its body once the item arrives) are watched too.
        if (auto* added = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            QMetaObject::invokeMethod(
                this,
                [this, pointer = QPointer<QWidget>(added)] {
                    if (pointer)
                        watch(*pointer);
                },
                Qt::QueuedConnection);
    } else if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint delta = wheel->angleDelta();
        // Only a mostly horizontal wheel belongs to the pager. Vertical and evenly diagonal ones
        // pass on to the page's scroll area.
        if (std::abs(delta.x()) > std::abs(delta.y())) {
            // Trackpads send many small deltas, so they add up across events: 50, 50 and 30 make
            // 130, which turns one page. The sum then restarts at 0 and the surplus 10 is dropped,
            // so one large event also turns a single page.
            m_wheel += delta.x();
            if (std::abs(m_wheel) >= kWheelTurn) {
                const int step = m_wheel < 0 ? 1 : -1;
                m_wheel = 0;
                turn(step);
            }
            // Consumed even when no page turned, so that the scroll area underneath does not act
            // on a sideways scroll as well.
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Arrow keys in a text field move its cursor; elsewhere they turn the page.
        const bool inText = watched->inherits("QLineEdit") || watched->inherits("QTextEdit") ||
                            watched->inherits("QPlainTextEdit");
        // The result is true whether or not turn() moved, so at the first and last page the arrow
        // does not reach the focused child and move something there.
        if (!inText && key->modifiers() == Qt::NoModifier &&
            (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right))
            return turn(key->key() == Qt::Key_Right ? 1 : -1) || true;
    }
    return QWidget::eventFilter(watched, event);
}

// --- the screen ------------------------------------------------------------------------------------

QScrollArea* detailPageScroll(QWidget& page, const QString& key) {
    // The layout installs itself on the page, so the page must not have one yet. The page then
    // owns both the layout and the scroll area.
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(&page);
    scroll->setObjectName(key);
    scroll->setFrameShape(QFrame::NoFrame);
    // The body is resized to the viewport's width, so its content has to wrap or shrink to fit:
    // with the horizontal bar off, no bar leads to anything wider.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(scroll);
    return scroll;
}

KnifeDetailScreen::KnifeDetailScreen(ProviderContainer& container, QString id,
                                     std::optional<QStringList> siblings, KnifeDetailOptions options,
                                     QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_options(std::move(options))
    , m_haptics(readOr(container, hapticsProvider, std::shared_ptr<Haptics>())) {
    setObjectName(QStringLiteral("knifeDetailScreen"));
    // The ids and the start index must be set before the pager is created below, because its
    // constructor calls the factory, which reads m_ids.
    const DetailPagerStart start = detailPagerStart(id, siblings);
    m_ids = start.ids;
    m_index = start.index;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *this);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("detailPageTitle"));
    m_title->setFont(theme::monoFont(12, QFont::Normal, true));
    m_title->setStyleSheet(QStringLiteral("color: #8A909C;"));
    m_favorite = appBarButton(QStringLiteral("detailFavorite"), QStringLiteral("Favourite"), this);
    m_edit = appBarButton(QStringLiteral("detailEdit"), QStringLiteral("Edit"), this);
    m_edit->setText(QStringLiteral("\u270E"));
    m_photos = appBarButton(QStringLiteral("detailPhotos"), QStringLiteral("Photos"), this);
    m_photos->setText(QStringLiteral("\U0001F5BC"));
    m_menu = appBarButton(QStringLiteral("detailMenu"), QStringLiteral("More"), this);
    m_menu->setText(QStringLiteral("\u22EE"));
    // The item is looked up at click time, so this one connection serves whichever page is shown.
    // The coroutine gets its own copy and runs detached, since a slot cannot await it.
    connect(m_favorite, &QToolButton::clicked, this, [this] {
        if (const auto item = currentItem())
            runDetached(toggleFavorite(*item), QStringLiteral("favourite"));
    });
    connect(m_edit, &QToolButton::clicked, this,
            [this] { go(vaultItemLocation(currentId()) + QStringLiteral("/edit")); });
    connect(m_photos, &QToolButton::clicked, this,
            [this] { push(vaultItemLocation(currentId()) + QStringLiteral("/photos")); });
    connect(m_menu, &QToolButton::clicked, this, &KnifeDetailScreen::openMenu);
    m_appBar = new FrostedAppBar(QString(), {.actions = {m_favorite, m_edit, m_photos, m_menu}}, this);
    m_appBar->setObjectName(QStringLiteral("detailAppBar"));
    connect(m_appBar, &FrostedAppBar::backRequested, this,
            [this] { pageBack(m_container, m_options.back, QStringLiteral("/vault")); });
    // The bar creates its back button under its own key; it is renamed here to the key by which
    // this screen's button is found.
    if (auto* back = m_appBar->findChild<QToolButton*>(QStringLiteral("appBarBack")))
        back->setObjectName(QStringLiteral("detailBack"));
    outer->addWidget(m_appBar);
    // The page count sits under the bar's own title line, small and grey.
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(theme::spacing::xxl, 0, theme::spacing::xxl, 0);
    titleRow->addWidget(m_title);
    outer->addLayout(titleRow);

    // The factory runs for the first page before m_pager is assigned, so a page's constructor must
    // not call pager(). The at() lookup stays in range because the pager asks only for indices
    // below the count it is given here.
    m_pager = new DetailPager(
        int(m_ids.size()), m_index,
        [this](int index, QWidget* parent) -> QWidget* {
            return new KnifeDetailPage(*this, m_ids.at(index), parent);
        },
        this);
    // The pager emits nothing while it is constructed, so followCurrent() is called by hand at the
    // end for the first page, after the title and the buttons it updates exist.
    connect(m_pager, &DetailPager::currentChanged, this, &KnifeDetailScreen::pageChanged);
    outer->addWidget(m_pager, 1);
    setTabOrder(m_favorite, m_edit);
    setTabOrder(m_edit, m_photos);
    setTabOrder(m_photos, m_menu);
    setTabOrder(m_menu, m_pager);
    followCurrent();
}

KnifeDetailScreen::~KnifeDetailScreen() = default;

// m_index must change before followCurrent(), since currentId() and everything that depends on it
// read that index.
void KnifeDetailScreen::pageChanged(int index) {
    selectionClick();
    m_index = index;
    followCurrent();
}

void KnifeDetailScreen::followCurrent() {
    const std::optional<QString> title = detailPageTitle({m_ids, m_index});
    m_title->setText(title.value_or(QString()));
    m_title->setVisible(title.has_value());
    // Deleting the old subscription stops updates from the item just left. Without it each turn
    // would add another listener.
    if (m_currentItem)
        delete m_currentItem.data();
    // The callback may run during this call, before m_currentItem is assigned. That works because
    // renderActions() reads the provider itself and not the subscription.
    m_currentItem =
        m_container.listen(this, knifeProvider(currentId()),
                           [this](const auto&, const auto&) { renderActions(); }, {.fireImmediately = true});
    renderActions();
}

// Gives the item only when its value can be acted on: loaded, or still held during a refresh. A
// value held during any other kind of loading counts as none, and so does a read that throws.
std::optional<Knife> KnifeDetailScreen::currentItem() const {
    try {
        const AsyncValue<Knife> item = m_container.read(knifeProvider(currentId()));
        if (item.hasValue() && !item.isLoading())
            return *item.valueOrNull();
        if (item.hasValue() && item.isRefreshing())
            return *item.valueOrNull();
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// While there is no usable item the four actions are hidden and the back button remains. The star
// shows the stored state, so it changes when the provider delivers the item again and not at the
// click.
void KnifeDetailScreen::renderActions() {
    const std::optional<Knife> item = currentItem();
    for (QToolButton* button : {m_favorite, m_edit, m_photos, m_menu})
        button->setVisible(item.has_value());
    if (!item)
        return;
    m_favorite->setText(item->isFavorite ? QStringLiteral("\u2605") : QStringLiteral("\u2606"));
    m_favorite->setStyleSheet(
        QStringLiteral("color: %1;").arg(item->isFavorite ? kDetailAmber.name() : kDetailMuted.name()));
    m_favorite->setAccessibleName(item->isFavorite ? QStringLiteral("Remove from favourites")
                                                   : QStringLiteral("Add to favourites"));
}

void KnifeDetailScreen::go(const QString& location) {
    pageGo(m_container, m_options.go, location);
}

void KnifeDetailScreen::push(const QString& location) {
    pagePush(m_container, m_options.push, location);
}

void KnifeDetailScreen::selectionClick() {
    if (m_haptics)
        m_haptics->selectionClick();
}

QCoro::Task<bool> KnifeDetailScreen::refresh(QString id) {
    if (m_options.refresh)
        co_return co_await m_options.refresh(id);
    // The task is held in a local before it is awaited. It may refer to id, which lives in this
    // coroutine's frame until the refresh has finished.
    auto refreshing = m_container.read(knifeDetailRefreshProvider)(m_container, id);
    co_return co_await std::move(refreshing);
}

QStringList KnifeDetailScreen::menuValues() const {
    QStringList values;
    if (const auto item = currentItem()) {
        std::optional<QString> member;
        try {
            // Reading the member can throw. The entries are then computed without a member id,
            // just as openMenu() does, so both give the same list.
            member = m_container.read(vaultRepositoryProvider)->memberId();
        } catch (const std::exception&) {
        }
        for (const DetailMenuEntry& entry : detailMenuEntries(*item, member))
            values << entry.value;
    }
    return values;
}

void KnifeDetailScreen::openMenu() {
    const auto item = currentItem();
    if (!item)
        return;
    std::optional<QString> member;
    try {
        member = m_container.read(vaultRepositoryProvider)->memberId();
    } catch (const std::exception&) {
    }
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("detailMenuPopup"));
    // Every opening builds a new menu from the current item, and closing it frees it. popup()
    // returns at once, so the handlers below copy the entry's value instead of referring to the
    // loop variable.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const DetailMenuEntry& entry : detailMenuEntries(*item, member)) {
        QAction* action = menu->addAction(entry.label);
        action->setObjectName(QStringLiteral("detailMenu-") + entry.value);
        const QString value = entry.value;
        connect(action, &QAction::triggered, this, [this, value] { runMenuAction(value); });
    }
    menu->popup(m_menu->mapToGlobal(QPoint(0, m_menu->height())));
}

// The item is read again here because it may have changed or gone since the menu opened. An
// unknown value does nothing. Compare replaces the location, while the loan and label pages are
// pushed over this one.
void KnifeDetailScreen::runMenuAction(const QString& value) {
    const auto item = currentItem();
    if (!item)
        return;
    const QString id = item->id;
    if (value == u"share") {
        runDetached(share(*item), QStringLiteral("share"));
    } else if (value == u"compare") {
        go(QStringLiteral("/vault?select=") + encoded(id));
    } else if (value == u"loan") {
        push(QStringLiteral("/loans/new?knife=") + encoded(id));
    } else if (value == u"print-label") {
        push(QStringLiteral("/vault/labels?item=") + encoded(id));
    } else if (value == u"move") {
        runDetached(moveToSubVault(*item), QStringLiteral("move"));
    } else if (value == u"delete") {
        runDetached(deleteItem(*item), QStringLiteral("delete"));
    }
}

QCoro::Task<void> KnifeDetailScreen::toggleFavorite(Knife item) {
    if (m_haptics)
        m_haptics->mediumImpact();
    // The screen may be destroyed while the request runs. Everything used after the await is a
    // local, a parameter or a file constant, so no member is touched then.
    ProviderContainer& container = m_container;
    try {
        const auto repository = container.read(vaultRepositoryProvider);
        co_await repository->toggleFavorite(item);
        // Both are invalidated only after the write succeeded, so that the item and the list are
        // read again with the new state.
        container.invalidate(knifeProvider(item.id));
        container.invalidate(vaultListProvider);
    } catch (...) {
        // No message: the star keeps its state.
        logUiError(kFavouriteFailed, std::current_exception());
    }
}

QCoro::Task<void> KnifeDetailScreen::share(Knife item) {
    QPointer<KnifeDetailScreen> self(this);
    selectionClick();
    ProviderContainer& container = m_container;
    std::exception_ptr failure;
    try {
        const auto repository = container.read(vaultRepositoryProvider);
        const QString link = co_await repository->shareUrl(item.id);
        // After each await the screen may be gone, and members such as width() and mapToGlobal()
        // may be used only once self has been checked.
        if (!self)
            co_return;
        // The share service gets the screen's rectangle in global coordinates, or a 1 by 1
        // rectangle while the screen has no size yet.
        const QRect anchor =
            width() > 0 && height() > 0 ? QRect(mapToGlobal(QPoint(0, 0)), size()) : QRect(0, 0, 1, 1);
        const auto service = container.read(shareServiceProvider);
        // Built before the await: GCC 12 mishandles aggregate temporaries inside co_await.
        ShareRequest request{link, item.title(), anchor};
        co_await service->share(this, std::move(request));
        if (self && item.coverImageUrl && !item.coverImageUrl->isEmpty() &&
            !isShareSafeImageUrl(item.coverImageUrl, backendOrigin(*repository)))
            showSnackBar(self, SnackBarRequest{.text = kDetailImportedPhotoNotice, .duration = 5s});
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self) {
        // An ApiException's message is shown as it stands. Any other failure gets the "Share
        // failed: " prefix and the described error.
        const auto message = apiMessage(failure);
        showSnackBar(self,
                     SnackBarRequest{.text = message ? *message : prefixedFailure(kShareFailed, failure)});
    }
}

QCoro::Task<void> KnifeDetailScreen::moveToSubVault(Knife item) {
    QPointer<KnifeDetailScreen> self(this);
    ProviderContainer& container = m_container;
    const auto haptics = m_haptics;
    std::exception_ptr failure;
    try {
        const std::vector<SubVault> subVaults = co_await container.future(subVaultsProvider);
        if (!self)
            co_return;
        QWidget* sheet = buildMoveSheet(item, subVaults);
        const ModalResult chosen = co_await showModalBottomSheet(this, sheet);
        // Closing the sheet without a choice gives an empty result, and nothing is written.
        if (!chosen || !self)
            co_return;
        const QString answer = chosen->toString();
        // The marker stands for the collection itself and becomes an empty target, which
        // moveChanges() writes as null. The name then keeps its default, since the loop below
        // matches only a real sub-vault id.
        const std::optional<QString> target =
            answer == kCollectionMarker ? std::nullopt : std::optional<QString>(answer);
        QString name = kCollectionName;
        for (const SubVault& subVault : subVaults)
            if (target && subVault.id == *target)
                name = subVault.name;
        const auto repository = container.read(vaultRepositoryProvider);
        Json changes = moveChanges(target);
        co_await repository->update(item.id, std::move(changes));
        if (haptics)
            haptics->mediumImpact();
        // The write is done by now, so the providers are invalidated even if the screen has
        // closed; only the message needs the screen.
        container.invalidate(knifeProvider(item.id));
        container.invalidate(vaultListProvider);
        if (self)
            showSnackBar(self, SnackBarRequest{.text = movedText(name)});
    } catch (...) {
        // C++ does not allow co_await inside a catch handler, so the failure is carried out of it
        // and shown afterwards. The other actions that await buzzAndShow() follow the same
        // pattern.
        failure = std::current_exception();
    }
    if (failure)
        co_await buzzAndShow(self, haptics, prefixedFailure(kMoveFailed, failure));
}

QCoro::Task<void> KnifeDetailScreen::deleteItem(Knife item) {
    QPointer<KnifeDetailScreen> self(this);
    ProviderContainer& container = m_container;
    const auto haptics = m_haptics;
    const QString question = detailDeleteText(item);
    const bool confirmed = co_await confirmDialog(this, kDeleteTitle, question, kDeleteLabel);
    if (!confirmed || !self)
        co_return;
    std::exception_ptr failure;
    try {
        const auto repository = container.read(vaultRepositoryProvider);
        const int moved = co_await repository->remove(item.id);
        // A count of 0 means that nothing was removed although no exception was thrown. It is
        // reported like a failure: the list is not invalidated and the screen stays where it is.
        if (moved == 0) {
            co_await buzzAndShow(self, haptics, kDetailDeleteExpired);
            co_return;
        }
        if (haptics)
            haptics->heavyImpact();
        container.invalidate(vaultListProvider);
        // The list is invalidated first, so the collection opens without the removed piece. go()
        // uses members, hence the check of self.
        if (self)
            go(kVaultLocation);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_await buzzAndShow(self, haptics, prefixedFailure(kDeleteFailed, failure));
}

QCoro::Task<void> KnifeDetailScreen::openReceipt(QString path) {
    QPointer<KnifeDetailScreen> self(this);
    selectionClick();
    ProviderContainer& container = m_container;
    const auto haptics = m_haptics;
    // The opener is copied into the coroutine, so it can still be called if the screen and its
    // options are destroyed while the address is being signed.
    const UrlOpener opener = m_options.urlOpener ? m_options.urlOpener : systemUrlOpener();
    std::exception_ptr failure;
    try {
        const auto repository = container.read(vaultRepositoryProvider);
        const QUrl address = co_await signedReceiptUrl(*repository, path);
        // Only web addresses leave the app.
        const bool web = isWebAddress(address);
        bool opened = false;
        if (web)
            opened = co_await opener(address);
        // An address that is not a web address and an opener that answers false end here alike:
        // the exception goes to the handler below and is shown with the receipt prefix.
        if (!opened)
            throw std::runtime_error(kDetailNoReceiptApp.toStdString());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_await buzzAndShow(self, haptics, prefixedFailure(kReceiptFailed, failure));
}

QCoro::Task<void> KnifeDetailScreen::saveRating(QString id, QString column, Json value) {
    QPointer<KnifeDetailScreen> self(this);
    const auto haptics = m_haptics;
    std::exception_ptr failure;
    try {
        // The container is read before the coroutine first suspends, while the screen still
        // exists. A successful save shows nothing here; only a failure gives a message.
        co_await saveKnifeRating(m_container, id, column, std::move(value));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_await buzzAndShow(self, haptics, prefixedFailure(kRatingFailed, failure));
}

} // namespace dadav
