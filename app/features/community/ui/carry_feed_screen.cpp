// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/community/ui/carry_feed_screen.h"

#include "core/async/detached.h"
#include "core/async/future.h"
#include "core/config/app_config.h"
#include "core/media/media_providers.h"
#include "core/media/member_media.h"
#include "core/platform/haptics.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/async_value.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/community/carry_feed_providers.h"
#include "features/community/ui/carry_interactions.h"
#include "features/community/ui/carry_post_sheet.h"
#include "features/messages/thread_picture_bytes.h"
#include "features/vault/widgets/ui/knife_thumbnails.h"
#include "shared/ambient_glow.h"
#include "shared/cover_resize_image.h"
#include "shared/error_state.h"
#include "shared/flow_layout.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/icons.h"
#include "shared/page_parts.h"
#include "shared/pull_to_refresh.h"
#include "util/format.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace dadav {

namespace {

// Shows shared carries as a column of cards below two buttons, one for posting and one for finding
// people. The screen listens to the feed provider and hands its values to render(), which chooses
// between loading, failure and list; placeCards() then matches the list to existing cards by
// member and date, so a refresh keeps them. A card passes its entry on to the avatar, the piece
// strip and the interactions through setEntry(), both when it is built and on later values. Covers
// come from one loader shared by the cards, whose signal makes a strip repaint, while each avatar
// fetches its own picture.
constexpr int kCoverDecodeWidth = 300;
constexpr int kCardMargin = 14;
constexpr int kCardGap = 12;
constexpr int kEmptyTopSpace = 100;
const QColor kFeedSurface(0x12, 0x14, 0x1A);
const QString kFeedScreenPath = QStringLiteral("/carry-feed");

// Wrapping is switched off so that the username and the date stay on one line.
QLabel* smallMono(const QString& text, QWidget* parent, const QString& key) {
    QLabel* label = plainLabel(text, parent, key, QStringLiteral("muted"));
    label->setWordWrap(false);
    label->setFont(theme::monoFont(10));
    return label;
}

// The body is loading afresh (nothing to show yet), failed (also while a retry after a failure
// runs), or has a list to show.
enum class FeedBody { Loading, Failed, List };

// Failure is asked first, so it wins even while an earlier list is still held, and a retry keeps
// the error panel up instead of switching to the loading bar.
FeedBody feedBody(const AsyncValue<std::vector<CarryFeedEntry>>& feed) {
    if (feed.isError() || (feed.isLoading() && feed.hasError()))
        return FeedBody::Failed;
    // A reload that still holds its earlier list and has no error counts as List, so the cards
    // stay in place during a pull.
    return feed.hasValue() ? FeedBody::List : FeedBody::Loading;
}

} // namespace

// The loader is kept by reference and has to outlive the strip; the screen owns it for all its
// cards.
CarryPieceStrip::CarryPieceStrip(KnifeThumbnails& covers, QWidget* parent)
    : QWidget(parent)
    , m_covers(covers) {
    setObjectName(QStringLiteral("carryFeedPieces"));
    setFixedHeight(kHeight);
    // The loader serves every card, so the signal also comes for covers of other strips. An item
    // without an address never equals the url.
    connect(&covers, &KnifeThumbnails::coverReady, this, [this](const QString& url) {
        for (const CarryFeedItem& item : m_items)
            if (item.coverImageUrl == url) {
                // One update() covers the whole strip, so a second piece with the same cover needs
                // no further call.
                update();
                return;
            }
    });
}

// A refresh often brings the same pieces again; equal lists return early and cost no new layout or
// repaint.
void CarryPieceStrip::setItems(std::vector<CarryFeedItem> items) {
    if (items == m_items)
        return;
    m_items = std::move(items);
    QStringList names;
    for (const CarryFeedItem& item : m_items)
        names << item.brand + u' ' + item.model;
    // The pieces are painted and not widgets, so this name is what a screen reader gets, for
    // example "Spyderco Para 3, Olight i3T".
    setAccessibleName(names.join(QStringLiteral(", ")));
    // Each piece brings a gap and the last one is taken off again: three pieces give three widths
    // and two gaps. An empty list would give minus one gap, hence the lower limit of zero.
    setFixedWidth(std::max(0, int(m_items.size()) * (kPieceWidth + kGap) - kGap));
    updateGeometry();
    update();
}

// Has to stay the same sum as the fixed width in setItems().
QSize CarryPieceStrip::sizeHint() const {
    return {std::max(0, int(m_items.size()) * (kPieceWidth + kGap) - kGap), kHeight};
}

// A null image tells the callers to use the glyph: the piece has no address, an empty one, or a
// cover that the loader cannot hand out now.
QImage CarryPieceStrip::coverOf(const CarryFeedItem& item) {
    return item.coverImageUrl && !item.coverImageUrl->isEmpty() ? m_covers.cover(*item.coverImageUrl)
                                                                : QImage();
}

// Uses the same test as paintEvent(), so it names the pieces that would be painted with a glyph at
// this moment; painted glyphs leave no child widgets to look for.
QStringList CarryPieceStrip::glyphKeys() {
    QStringList keys;
    for (const CarryFeedItem& item : m_items)
        if (coverOf(item).isNull())
            keys << QStringLiteral("carry-glyph-") + item.id;
    return keys;
}

void CarryPieceStrip::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect dirty = event->rect();
    const QFont glyphFont = theme::uiFont(31);
    const QFont brandFont = theme::monoFont(8);
    const QFont modelFont = theme::uiFont(10, QFont::DemiBold);
    const QFontMetrics brandMetrics(brandFont);
    const QFontMetrics modelMetrics(modelFont);
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const int left = int(i) * (kPieceWidth + kGap);
        // Pieces outside the area to repaint are skipped before their cover is asked for, so
        // painting requests a cover only once its piece comes into view.
        if (left > dirty.right() || left + kPieceWidth < dirty.left())
            continue;
        const CarryFeedItem& item = m_items[i];
        const QRectF box(left, 0, kPieceWidth, kBoxHeight);
        QPainterPath clip;
        clip.addRoundedRect(box, 9, 9);
        // Filled before the cover is looked up, so it lies behind the glyph and behind transparent
        // parts of a picture.
        painter.fillPath(clip, kFeedSurface);
        const QImage cover = coverOf(item);
        if (!cover.isNull()) {
            // The clip has to end with this picture; without save and restore the labels below and
            // the next pieces would be cut to this box.
            painter.save();
            painter.setClipPath(clip);
            // Scales until both sides are covered, and the clip cuts the rest. In a square box of
            // 90, a 300 by 150 cover becomes 180 by 90 and loses 45 at each side.
            const QSizeF size = QSizeF(cover.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
            painter.drawImage(QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size),
                              cover);
            painter.restore();
        } else {
            painter.setFont(glyphFont);
            painter.setPen(theme::color(theme::Role::Text));
            painter.drawText(box, Qt::AlignCenter, item.glyph());
        }
        // The strip's height is fixed, so kHeight must have room for the box, this gap of 3 and
        // both text lines. A larger font here needs a larger kHeight.
        int top = kBoxHeight + 3;
        painter.setFont(brandFont);
        painter.setPen(theme::color(theme::Role::MutedText));
        painter.drawText(QRect(left, top, kPieceWidth, brandMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         brandMetrics.elidedText(item.brand, Qt::ElideRight, kPieceWidth));
        top += brandMetrics.height();
        painter.setFont(modelFont);
        painter.setPen(theme::color(theme::Role::Text));
        painter.drawText(QRect(left, top, kPieceWidth, modelMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         modelMetrics.elidedText(item.model, Qt::ElideRight, kPieceWidth));
    }
}

CarryAvatar::CarryAvatar(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("carryFeedAvatar"));
    setFixedSize(kSize, kSize);
}

// Safe to call again with the same owner: an unchanged address keeps the picture and starts no new
// fetch, also when the last fetch failed.
void CarryAvatar::setOwner(const QString& name, const std::optional<QString>& url) {
    m_initial = nameInitial(name);
    if (url != m_url) {
        m_url = url;
        // Dropped before the new fetch, so the former picture never stands beside the new name;
        // the initial fills the time between.
        m_picture = QImage();
        const QUrl project = readOr(m_container, memberMediaProjectProvider, QUrl());
        // Another member's address is fetched only from the backend's public storage or Gravatar.
        if (url && isAvatarSafeUrl(url, project, AppConfig::current().gravatarUrl))
            runDetached(load(*url), QStringLiteral("carry feed avatar"));
    }
    // Needed even with an unchanged address, because the initial may be another one.
    update();
}

// The address is taken by value since the coroutine outlives the call that started it and a
// reference could dangle after the first wait.
QCoro::Task<void> CarryAvatar::load(QString url) {
    // Becomes null when the avatar is deleted during the fetch, as happens when its card leaves
    // the feed.
    const QPointer<CarryAvatar> self(this);
    // Worked out before the wait, while the avatar surely exists. Rounding up keeps the picture
    // from falling short: a size of 42 at a ratio of 1.25 is 52.5 and becomes 53.
    const int pixels = int(std::ceil(kSize * devicePixelRatioF()));
    QByteArray bytes;
    try {
        auto fetching = avatarPictureBytes(m_container, url, AppConfig::current().gravatarUrl);
        bytes = co_await std::move(fetching);
    } catch (const std::exception&) {
        co_return; // the initial stays
    }
    // The second condition drops a late answer for an earlier address, which would otherwise
    // replace the picture of the current one.
    if (!self || self->m_url != url)
        co_return;
    // Should the decoded image be null, paintEvent() goes on drawing the initial.
    self->m_picture = CoverResizeImage(QSize(pixels, pixels)).decode(bytes);
    self->update();
}

void CarryAvatar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 0, kSize, kSize);
    QPainterPath circle;
    circle.addEllipse(box);
    painter.fillPath(circle, kFeedSurface);
    if (!m_picture.isNull()) {
        painter.setClipPath(circle);
        // Never enlarged: a smaller picture is drawn at its own size in the middle.
        const qreal ratio = devicePixelRatioF();
        // Turns picture pixels into widget units: 80 pixels at a ratio of 2 fill 40 units.
        QSizeF size = QSizeF(m_picture.size()) / ratio;
        // In a box of 40, a picture of 120 by 80 shrinks to 60 by 40 and the circle cuts its
        // sides. One of 20 by 30 is first raised to 40 by 60, and the bound brings it back to 20
        // by 30.
        size = size.scaled(box.size(), Qt::KeepAspectRatioByExpanding)
                   .boundedTo(QSizeF(m_picture.size()) / ratio);
        if (size.width() < box.width() && size.height() < box.height())
            size = QSizeF(m_picture.size()) / ratio;
        painter.drawImage(QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size),
                          m_picture);
        // Leaves before the initial is drawn, so a picture never has a letter on top.
        return;
    }
    painter.setPen(theme::color(theme::Role::Accent));
    painter.setFont(theme::uiFont(16, QFont::DemiBold));
    painter.drawText(box, Qt::AlignCenter, m_initial);
}

// Member and day together identify a carry, so one that was edited during the day keeps its card.
// The same key names the widget and indexes the screen's cards.
QString CarryFeedCard::keyOf(const CarryFeedEntry& entry) {
    return entry.userId + u':' + entry.carryDate;
}

// Builds the widgets with empty texts and leaves the filling to setEntry(), so that a new card and
// a refreshed one take the same path.
CarryFeedCard::CarryFeedCard(ProviderContainer& container, KnifeThumbnails& covers,
                             const CarryFeedEntry& entry, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_entry(entry) {
    setObjectName(QStringLiteral("carryFeedCard-") + keyOf(entry));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new GlassPanel(
        {.margin = kCardMargin, .radius = theme::radius::card, .border = theme::color(theme::Role::Line)},
        this);
    outer->addWidget(panel);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_owner = new QWidget(content);
    m_owner->setObjectName(QStringLiteral("carryFeedOwner"));
    m_owner->setCursor(Qt::PointingHandCursor);
    // The header is a plain widget acting as a button: strong focus lets Tab and clicks reach it,
    // and the event filter supplies the rest.
    m_owner->setFocusPolicy(Qt::StrongFocus);
    m_owner->installEventFilter(this);
    auto* header = new QHBoxLayout(m_owner);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(theme::spacing::md);
    m_avatar = new CarryAvatar(container, m_owner);
    header->addWidget(m_avatar);
    auto* names = new QVBoxLayout;
    names->setSpacing(theme::spacing::xxs);
    m_name = plainLabel(QString(), m_owner, QStringLiteral("carryFeedName"));
    m_name->setWordWrap(false);
    m_name->setFont(theme::uiFont(15, QFont::DemiBold));
    // A label that does not wrap asks for the full width of its text; the small minimum lets a
    // long name give way instead of widening the card.
    m_name->setMinimumWidth(1);
    names->addWidget(m_name);
    m_handle = smallMono(QString(), m_owner, QStringLiteral("carryFeedHandle"));
    names->addWidget(m_handle);
    header->addLayout(names, 1);
    m_date = smallMono(QString(), m_owner, QStringLiteral("carryFeedDate"));
    header->addWidget(m_date, 0, Qt::AlignTop);
    column->addWidget(m_owner);

    m_caption = plainLabel(QString(), content, QStringLiteral("carryFeedCaption"));
    m_caption->setContentsMargins(0, theme::spacing::md, 0, 0);
    column->addWidget(m_caption);

    auto* strip = new QScrollArea(content);
    strip->setObjectName(QStringLiteral("carryFeedStrip"));
    strip->setFrameShape(QFrame::NoFrame);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The strip keeps the width it set itself, and whatever does not fit is reached by scrolling
    // sideways.
    strip->setWidgetResizable(false);
    strip->viewport()->setAutoFillBackground(false);
    // Room for the scroll bar is always set aside, so the pieces are not covered and the card does
    // not change its height when the bar appears.
    strip->setFixedHeight(CarryPieceStrip::kHeight + strip->horizontalScrollBar()->sizeHint().height());
    m_pieces = new CarryPieceStrip(covers);
    // setWidget() takes ownership of the strip and switches its background filling on, so the call
    // that turns it off has to come after.
    strip->setWidget(m_pieces);
    // The scroll area fills its widget's background; the pieces lie on the card.
    m_pieces->setAutoFillBackground(false);
    column->addSpacing(theme::spacing::md);
    column->addWidget(strip);

    m_interactions = new CarryInteractions(container, entry, content);
    column->addWidget(m_interactions);
    panel->setChild(content);
    // Comes last because it writes to every child created above.
    setEntry(entry);
}

// Updates the card in place. The interactions widget is told of the new entry and not rebuilt,
// which is what lets its state outlast a refresh.
void CarryFeedCard::setEntry(const CarryFeedEntry& entry) {
    m_entry = entry;
    const QString name = entry.name();
    m_avatar->setOwner(name, entry.avatarUrl);
    QFontMetrics metrics(m_name->font());
    m_name->setText(name);
    m_name->setToolTip(name);
    m_handle->setText(u'@' + entry.handle);
    // The label is worked out from the clock at this moment and stays as it is until the next
    // entry is set.
    m_date->setText(carryFeedDateLabel(entry.carryDate, *m_container.read(carryPostNowProvider)));
    m_owner->setAccessibleName(name + QStringLiteral(", @") + entry.handle);
    // A missing caption and an empty one are treated alike: the label is hidden, and its top
    // margin takes no room.
    const bool captioned = entry.caption && !entry.caption->isEmpty();
    m_caption->setVisible(captioned);
    m_caption->setText(entry.caption.value_or(QString()));
    m_pieces->setItems(entry.items);
    m_interactions->setEntry(entry);
}

bool CarryFeedCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_owner) {
        // Acts on release and only inside the header, so a press that is dragged away before
        // letting go opens nothing.
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
            m_owner->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
            openOwner();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // The keys that press a button do the same here, so the profile can be opened without
            // a mouse.
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
                openOwner();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Haptics and router are both optional: without haptics the page still opens, without a router
// nothing does. Percent-encoding keeps a username such as "a/b" from adding a path level, since it
// becomes "a%2Fb".
void CarryFeedCard::openOwner() {
    if (const auto haptics = readOr(m_container, hapticsProvider, std::shared_ptr<Haptics>()))
        haptics->selectionClick();
    // The handle is one path segment, whatever it holds.
    if (const auto router = readOr(m_container, routerProvider, std::shared_ptr<Router>()))
        (void)router->push(QStringLiteral("/u/") +
                           QString::fromUtf8(QUrl::toPercentEncoding(m_entry.handle)));
}

// The order matters at the end: the feed listener calls render() right away, and that may build
// cards, so the cover loader and all the boxes have to exist before it.
CarryFeedScreen::CarryFeedScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_haptics(readOr(container, hapticsProvider, std::shared_ptr<Haptics>())) {
    setObjectName(QStringLiteral("carryFeedScreen"));
    // One loader for the whole screen, so carries that show the same address go through the same
    // place. The container is captured by reference and has to outlive the screen.
    m_covers = new KnifeThumbnails(
        [&container](QString url) {
            // A member-only cover goes through "/api/media"; a share-safe one straight; any other is
            // refused before a request, and the glyph shows.
            return threadPictureBytes(container, std::move(url), kFeedScreenPath, MediaWidth::Thumb);
        },
        QSize(kCoverDecodeWidth, 1), this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new FrostedAppBar(QStringLiteral("Rizaz Aviv"), this);
    connect(bar, &FrostedAppBar::backRequested, this, &CarryFeedScreen::goBack);
    outer->addWidget(bar);

    auto* body = new QWidget(this);
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *body);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    outer->addWidget(body, 1);

    auto* buttons = new QWidget(body);
    auto* flow = new FlowLayout(buttons, theme::spacing::sm);
    flow->setContentsMargins(theme::spacing::lg, theme::spacing::md, theme::spacing::lg, theme::spacing::md);
    QPushButton* post = keyedButton(QStringLiteral("Post your carry"), QStringLiteral("carryFeedPost"),
                                    QStringLiteral("filled"), buttons);
    post->setIcon(makeIcon(Icon::AddAPhoto, theme::color(theme::Role::Background), 18));
    QPushButton* people = keyedButton(QStringLiteral("Find people"), QStringLiteral("carryFeedFindPeople"),
                                      QStringLiteral("outlined"), buttons);
    people->setIcon(makeIcon(Icon::PersonSearch, theme::color(theme::Role::Accent), 18));
    flow->addWidget(post);
    flow->addWidget(people);
    column->addWidget(buttons);
    connect(post, &QPushButton::clicked, this, [this] {
        // A click handler cannot wait for the sheet's task, so it is left to run by itself.
        runDetached(showCarryPostSheet(m_container, this), QStringLiteral("carry post sheet"));
    });
    connect(people, &QPushButton::clicked, this, [this] {
        if (const auto router = readOr(m_container, routerProvider, std::shared_ptr<Router>()))
            (void)router->push(QStringLiteral("/community/people"));
    });

    m_scroll = new QScrollArea(body);
    m_scroll->setObjectName(QStringLiteral("carryFeedList"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The page follows the width of the viewport, so captions wrap inside the cards and nothing
    // scrolls sideways.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* page = new QWidget;
    // The scroll area fills the page it is given; the page lets the glow behind it show.
    theme::setSeeThrough(*page);
    auto* pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(theme::spacing::lg, 0, theme::spacing::lg, theme::spacing::xxl);
    pageColumn->setSpacing(0);
    m_loadingBox = new QWidget(page);
    auto* loading = new QVBoxLayout(m_loadingBox);
    loading->setContentsMargins(0, kEmptyTopSpace, 0, 0);
    m_loading = busyBar(m_loadingBox, QStringLiteral("carryFeedLoading"), QStringLiteral("Loading"));
    m_loading->setFixedSize(240, 4);
    loading->addWidget(m_loading, 0, Qt::AlignHCenter);
    pageColumn->addWidget(m_loadingBox);
    // Only a place in the column: the error panel itself is created on a failure and removed
    // afterwards, unlike the other boxes, which are merely shown and hidden.
    m_errorHost = new QVBoxLayout;
    pageColumn->addLayout(m_errorHost);
    m_empty = new QWidget(page);
    m_empty->setObjectName(QStringLiteral("carryFeedEmpty"));
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, kEmptyTopSpace, 0, 0);
    QLabel* emptyText =
        mutedNote(QStringLiteral("Nobody has shared their carry yet. Post yours to get things started."),
                  m_empty, QStringLiteral("carryFeedEmptyText"));
    emptyText->setAlignment(Qt::AlignCenter);
    empty->addWidget(emptyText);
    pageColumn->addWidget(m_empty);
    m_cardsBox = new QWidget(page);
    // Holds nothing but cards, because placeCards() uses the position in the feed as the index in
    // this layout.
    m_cardsColumn = new QVBoxLayout(m_cardsBox);
    m_cardsColumn->setContentsMargins(0, 0, 0, 0);
    m_cardsColumn->setSpacing(kCardGap);
    pageColumn->addWidget(m_cardsBox);
    // Takes up the spare height, so a few cards stay at the top and are not stretched.
    pageColumn->addStretch(1);
    m_scroll->setWidget(page);
    column->addWidget(m_scroll, 1);
    new PullToRefresh(*m_scroll, [this] { return refresh(); });

    setTabOrder(post, people);
    container.listen(this, carryFeedProvider, [this](const auto&, const auto& feed) { render(feed); },
                     {.fireImmediately = true});
}

CarryFeedScreen::~CarryFeedScreen() = default;

void CarryFeedScreen::goBack() {
    const auto router = readOr(m_container, routerProvider, std::shared_ptr<Router>());
    if (router)
        router->popOrGo(QStringLiteral("/community"));
}

// Invalidating comes first so that the future belongs to the new build; asked for earlier, it
// could be the finished one and the pull would end at once. Nothing of the screen is used after
// the wait.
QCoro::Task<void> CarryFeedScreen::refresh() {
    m_container.invalidate(carryFeedProvider);
    SharedFuture<std::vector<CarryFeedEntry>> next = m_container.future(carryFeedProvider);
    try {
        (void)co_await next;
    } catch (...) {
        // The failure shows in the panel; the pull only waits for it.
    }
}

// Shows exactly one of the loading bar, the error panel, the empty note and the cards for a given
// value.
void CarryFeedScreen::render(const AsyncValue<std::vector<CarryFeedEntry>>& feed) {
    const FeedBody body = feedBody(feed);
    m_loadingBox->setVisible(body == FeedBody::Loading);
    // The panel is made only when there is none, so it stays the same widget while a retry runs.
    if (body == FeedBody::Failed && !m_error) {
        auto* panel = new ErrorState(m_container,
                                     {.error = feed.error(),
                                      .onRetry = [this] { m_container.invalidate(carryFeedProvider); },
                                      .message = QStringLiteral("Couldn't load the Rizaz Aviv.")},
                                     m_scroll->widget());
        panel->setObjectName(QStringLiteral("carryFeedError"));
        m_errorHost->addWidget(panel);
        m_error = panel;
    } else if (body != FeedBody::Failed && m_error) {
        m_error->hide();
        // Deletion waits for the event loop, since one of the panel's own handlers may still be
        // running; hiding takes it off the page at once.
        m_error->deleteLater();
        // Cleared so that the next failure builds a new panel.
        m_error = nullptr;
    }
    // Null while loading or failed, which hides both the note and the cards. The cards themselves
    // are kept and come back with their state once a list arrives.
    const std::vector<CarryFeedEntry>* entries = body == FeedBody::List ? feed.valueOrNull() : nullptr;
    m_empty->setVisible(entries && entries->empty());
    m_cardsBox->setVisible(entries && !entries->empty());
    if (entries)
        placeCards(*entries);
}

// Moves matching cards over to a new map, so that those left in the old one are the carries that
// went. With cards A, B, C and a feed of C, A, D, the cards C and A are reused, D is built and B
// is removed.
void CarryFeedScreen::placeCards(const std::vector<CarryFeedEntry>& entries) {
    QHash<QString, CarryFeedCard*> kept;
    std::vector<CarryFeedCard*> order;
    order.reserve(entries.size());
    for (const CarryFeedEntry& entry : entries) {
        const QString key = CarryFeedCard::keyOf(entry);
        // Of two entries with the same key the first one counts, which also keeps the same card
        // from being placed twice.
        if (kept.contains(key))
            continue; // one card per carry
        // Takes the card out of the old map; a null result means that the carry is new to the
        // screen.
        CarryFeedCard* card = m_cards.take(key);
        if (card)
            card->setEntry(entry);
        else
            card = new CarryFeedCard(m_container, *m_covers, entry, m_cardsBox);
        kept.insert(key, card);
        order.push_back(card);
    }
    // Must run after the loop above, when only unclaimed cards are left in the map. They stay in
    // the layout until they are deleted, but hidden widgets take no room there.
    for (CarryFeedCard* gone : std::as_const(m_cards)) {
        gone->hide();
        gone->deleteLater();
    }
    m_cards = std::move(kept);
    // Reordered in place: a card keeps its widgets, and with them its comments and like state.
    for (int i = 0; i < int(order.size()); ++i) {
        // Continuing the example, the layout A, B, C becomes C, A, B; then A already stands at 1,
        // and D, whose index is -1, is inserted at 2 before the hidden B.
        if (m_cardsColumn->indexOf(order[std::size_t(i)]) != i) {
            m_cardsColumn->removeWidget(order[std::size_t(i)]);
            m_cardsColumn->insertWidget(i, order[std::size_t(i)]);
        }
        // A child created under a parent that is already visible starts hidden, so new cards have
        // to be shown.
        order[std::size_t(i)]->show();
    }
}

} // namespace dadav
