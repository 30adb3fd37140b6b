// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/market/ui/drops_screen.h"

#include "core/async/clock.h"
#include "core/async/detached.h"
#include "core/config/app_config.h"
#include "core/errors/ui_error_log.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/market/market_images.h"
#include "features/market/market_providers.h"
#include "features/market/market_rules.h"
#include "shared/ambient_glow.h"
#include "shared/dadav_browser.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/icons.h"
#include "shared/link_card.h"
#include "shared/offline_image_sizing.h"
#include "shared/pull_to_refresh.h"
#include "shared/section_label.h"
#include "util/relative_time.h"

#include <QFuture>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace dadav {

namespace {

// Shows the live feed of drops as painted cards, each with an optional picture, price and store
// button. render() turns the loaded events into ready-to-paint cards and gives them to the model,
// so the delegate does no lookups of brands, stores or times. Pictures follow separately: each
// address is fetched and decoded in the background, then stored in the model, which has the
// affected rows painted again. Store names are loaded on their own too, and the cards are built
// again when they change.
constexpr int kThumb = 60;
// More than three times the thumbnail's 60 pixels, which leaves detail for high-density screens
// while keeping decoded pictures small in memory.
constexpr int kDecodeWidth = 200;
const QString kViewAtStore = QStringLiteral("View at store");

} // namespace

// Settles the fallbacks once, so that paint() just has to test whether a field is empty.
DropCard dropCard(const DropEvent& drop, const StoreLabels& labels, Timestamp now) {
    DropCard card;
    card.pill = drop.kindLabel();
    card.pillColour = marketColour(dropKindColour(drop.kind()));
    // The time is passed in rather than read here, so cards built in one pass are measured against
    // the same moment.
    card.age = relativeTime(drop.createdAt(), now);
    // The brand wins over the store's label. With neither, the source stays empty and paint()
    // leaves its line out.
    if (const auto brand = drop.brand())
        card.source = *brand;
    else if (const auto store = drop.storeId())
        card.source = labels.value(*store);
    card.title = drop.title().value_or(QStringLiteral("Untitled drop"));
    if (const auto price = drop.price())
        card.price = marketMoney(price);
    card.image = drop.image();
    // The store is set from what webAddress() returns, so an address it doesn't accept leaves the
    // card without a store button.
    if (const auto url = drop.url())
        card.store = webAddress(*url);
    return card;
}

// A full reset, so indexes held from before are no longer valid. The pictures are kept apart, by
// address, and survive it: a refreshed card has its picture at once.
void DropsModel::setCards(std::vector<DropCard> cards) {
    beginResetModel();
    m_cards = std::move(cards);
    endResetModel();
}

// A flat list: asked for the children of a row, it answers 0, as Qt expects from a list model.
int DropsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_cards.size());
}

QVariant DropsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const DropCard& c = card(index.row());
    // The spoken text is the pill, the title and, when there is one, the price. Without a price
    // the last comma goes too.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return QString(c.pill + QStringLiteral(", ") + c.title +
                       (c.price.isEmpty() ? QString() : QString(QStringLiteral(", ") + c.price)));
    return {};
}

// Pictures are stored by address, not by row, because rows may have moved or gone while the
// picture was loading.
void DropsModel::setPicture(const QString& url, const QImage& picture) {
    m_pictures.insert(url, picture);
    for (int row = 0; row < rowCount(); ++row) {
        // The loop goes on after a match, since several drops can share one picture. A card
        // without an image doesn't match.
        if (m_cards[std::size_t(row)].image == url) {
            const QModelIndex at = index(row);
            Q_EMIT dataChanged(at, at);
        }
    }
}

// The button is 36 wide and starts 52 before the right edge, which leaves a margin of 16: in a row
// 400 wide it covers 348 to 384.
QRect DropCardDelegate::storeButton(QSize size) {
    return {size.width() - 52, (size.height() - theme::spacing::sm) / 2 - 18, 36, 36};
}

QSize DropCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kHeight + theme::spacing::sm};
}

// The buttons are painted, not real widgets, so their tooltip has to be worked out from the
// pointer's position.
bool DropCardDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                 const QStyleOptionViewItem& option, const QModelIndex& index) {
    const auto* model = static_cast<const DropsModel*>(index.model());
    // storeButton() answers relative to the row's corner, while the event's position is in the
    // view, so the rectangle is moved to the row first. Cards without a store have no button and
    // fall through to the default handling.
    if (event->type() == QEvent::ToolTip && model->card(index.row()).store &&
        storeButton(option.rect.size()).translated(option.rect.topLeft()).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), kViewAtStore, view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// Lays the card out from left to right, then from top to bottom: x moves past the picture if there
// is one, and y moves down by each line that is drawn, so missing parts leave no holes.
void DropCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const auto* model = static_cast<const DropsModel*>(index.model());
    const DropCard& c = model->card(index.row());
    const QRect card = option.rect.adjusted(0, 0, 0, -theme::spacing::sm);
    paintGlassCard(*painter, card);
    painter->save();
    // From here on, coordinates count from the card's corner. The glass background is painted
    // before this because it uses the view's coordinates.
    painter->translate(card.topLeft());
    painter->setRenderHint(QPainter::Antialiasing);
    int x = theme::spacing::lg;
    // The space is taken as soon as the card has an image address, with a dark tile until the
    // picture arrives, so the text doesn't jump sideways later.
    if (c.image) {
        const QRectF thumb(x, (card.height() - kThumb) / 2.0, kThumb, kThumb);
        QPainterPath shape;
        shape.addRoundedRect(thumb, 10, 10);
        painter->fillPath(shape, QColor(0x12, 0x14, 0x1A));
        const QImage picture = model->picture(*c.image);
        if (!picture.isNull()) {
            painter->setClipPath(shape);
            // The whole picture is fitted into the square without cropping: 200 by 100 becomes 60
            // by 30, centred with 15 of the dark tile showing above and below.
            const QSizeF fitted = QSizeF(picture.size()).scaled(thumb.size(), Qt::KeepAspectRatio);
            const QRectF target(thumb.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
            painter->drawImage(target, picture);
            // Without this, the text drawn next would be cut off at the thumbnail's outline.
            painter->setClipping(false);
        }
        x += kThumb + theme::spacing::md;
    }
    // The text ends before the store button if there is one, otherwise at the card's normal
    // padding.
    const int right =
        c.store ? storeButton(card.size()).left() - theme::spacing::sm : card.width() - theme::spacing::lg;
    const int width = right - x;
    int y = 14;
    const QFont pillFont = marketPillFont();
    const QSize pill = marketPillSize(c.pill, pillFont);
    paintMarketPill(*painter, QRectF(x, y, pill.width(), pill.height()), c.pill, c.pillColour, pillFont);
    const QFont small = theme::monoFont(11);
    painter->setFont(small);
    painter->setPen(theme::color(theme::Role::MutedText));
    painter->drawText(QRect(x + pill.width() + theme::spacing::sm, y, width - pill.width(), pill.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, c.age);
    y += pill.height() + 4;
    // The pen isn't set here: the source line keeps the muted colour chosen for the age above.
    // Without a source the title moves up by 18.
    if (!c.source.isEmpty()) {
        const QFont sourceFont = theme::spaced(theme::monoFont(11, QFont::DemiBold), 1.6);
        painter->setFont(sourceFont);
        painter->drawText(QRect(x, y, width, 16), Qt::AlignLeft | Qt::AlignVCenter,
                          elided(c.source.toUpper(), sourceFont, width));
        y += 18;
    }
    const QFont titleFont = theme::uiFont(15, QFont::Bold);
    painter->setFont(titleFont);
    painter->setPen(theme::color(theme::Role::Text));
    painter->drawText(QRect(x, y, width, 22), Qt::AlignLeft | Qt::AlignVCenter,
                      elided(c.title, titleFont, width));
    y += 22;
    // The price likewise keeps the title's text colour, so the order of these blocks matters.
    if (!c.price.isEmpty()) {
        painter->setFont(theme::monoFont(14, QFont::Bold, true));
        painter->drawText(QRect(x, y, width, 20), Qt::AlignLeft | Qt::AlignVCenter, c.price);
    }
    if (c.store) {
        const QRect button = storeButton(card.size());
        // The state belongs to the row, so the circle appears when the pointer is anywhere on the
        // card, not just on the button.
        if (option.state & QStyle::State_MouseOver) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(theme::color(theme::Role::Accent, 0.10));
            painter->drawEllipse(button);
        }
        paintIcon(*painter, Icon::OpenInNew, QRectF(button).adjusted(8, 8, -8, -8),
                  theme::color(theme::Role::Accent));
    }
    // Undoes the shift to the card's corner as well as the font, pen and brush, so the next row
    // starts from the view's coordinates.
    painter->restore();
}

DropsScreen::DropsScreen(ProviderContainer& container, DropsOptions options, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_options(std::move(options)) {
    setObjectName(QStringLiteral("dropsScreen"));
    auto* bar = new FrostedAppBar(QStringLiteral("Drops"), {.automaticallyImplyLeading = false}, this);
    QVBoxLayout* body =
        marketPage(*this, bar, marketColour(market_colour::kAmber), marketColour(market_colour::kCyan));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, theme::spacing::xxl);
    column->setSpacing(theme::spacing::md);
    auto* discord =
        new LinkCard({.title = QStringLiteral("Get it the second it lands."),
                      .subtitle = QStringLiteral("Every drop here is posted live to the DADAV Discord."),
                      .link = QUrl(AppConfig::current().siteUrl + QStringLiteral("/discord"))},
                     readOr(container, hapticsProvider, {}), content);
    discord->setObjectName(QStringLiteral("dropsDiscord"));
    column->addWidget(discord);
    column->addWidget(new SectionLabel(QStringLiteral("Live Drop Feed"), content));
    m_model = new DropsModel(this);
    m_list = new MarketList(QStringLiteral("dropList"), QStringLiteral("Live Drop Feed"), content);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new DropCardDelegate(m_list));
    column->addWidget(m_list, 1);
    // Invalidates the drops but not the store labels. The task ends at once, and the new drops
    // come in through the listener.
    new PullToRefresh(*m_list, [this]() -> QCoro::Task<void> {
        m_container.invalidate(dropsProvider);
        co_return;
    });
    m_body = new MarketLoadStates(container, QStringLiteral("dropsBody"), content, this);
    body->addWidget(m_body, 1);
    connect(m_list, &MarketList::rowActivated, this, [this](int row) {
        // Only the store button reacts; Enter on a row is the same button.
        const QRect button = DropCardDelegate::storeButton(m_list->visualRect(m_model->index(row)).size());
        if (m_list->underMouse() && !button.contains(m_list->lastClick()))
            return;
        openStore(row);
    });
    container.listen(this, dropsProvider, [this](const auto&, const auto&) { render(); },
                     {.fireImmediately = true});
    // The labels can arrive after the drops. Rendering again then fills in the store names on
    // cards that were built without them.
    container.listen(this, storeLabelsProvider, [this](const auto&, const auto&) { render(); },
                     {.fireImmediately = true});
    render();
}

void DropsScreen::openStore(int row) {
    // The row comes from a signal and is checked against the current cards before it is used as an
    // index.
    if (row < 0 || row >= m_model->rowCount())
        return;
    // A copy, so the address stays valid even if opening it leads to the cards being replaced.
    const auto store = m_model->card(row).store;
    if (!store)
        return;
    marketSelectionClick(m_container);
    // A handler given in the options takes the place of the browser.
    if (m_options.open) {
        m_options.open(*store);
        return;
    }
    // The address is passed as a parameter instead of being captured. The lambda is a temporary
    // and its captures would be gone when the coroutine resumes, whereas parameters are copied
    // into the coroutine's own frame.
    runDetached(
        [](QString address) -> QCoro::Task<void> {
            (void)co_await openWebAddress(std::move(address));
        }(store->toString()),
        QStringLiteral("Open drop store"));
}

void DropsScreen::render() {
    const auto drops = m_body->follow(dropsProvider, QStringLiteral("Couldn't load the drop feed."));
    if (!drops)
        return;
    if (drops->empty()) {
        m_body->showMessage(QStringLiteral("No drops detected yet."));
        return;
    }
    // The labels wait for nobody: while they load or after a failure the map is empty.
    const auto labelState = readMarketState(m_container, storeLabelsProvider);
    const StoreLabels labels = labelState.isData() ? labelState.value() : StoreLabels();
    // Read once for the whole feed. A clock from the options replaces the system's, which makes
    // the shown ages predictable.
    const Timestamp now = (m_options.clock ? *m_options.clock : Clock::system()).nowUtc();
    std::vector<DropCard> cards;
    cards.reserve(drops->size());
    for (const DropEvent& drop : *drops)
        cards.push_back(dropCard(drop, labels, now));
    m_model->setCards(std::move(cards));
    m_body->showContent();
    // Comes after setCards(), because it collects the addresses from the model's new cards.
    fetchPictures();
}

// Runs after each render with cards, but starts a load just for addresses that haven't been asked
// for yet.
void DropsScreen::fetchPictures() {
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const auto image = m_model->card(row).image;
        if (!image || m_asked.contains(*image) || !webAddress(*image))
            continue;
        // Marked before the load starts, so another row with the same picture, or a render in the
        // meantime, doesn't fetch it twice. The mark stays after a failure, so this screen doesn't
        // try that address again.
        m_asked.insert(*image);
        // The screen can be closed while a load is waiting. The guarded pointer then turns null,
        // where a plain one would dangle.
        QPointer<DropsScreen> self(this);
        // Captures nothing, for the coroutine outlives this loop pass: screen and address live on
        // as parameters. The container is just a reference and has to outlast the load.
        auto load = [](QPointer<DropsScreen> screen, ProviderContainer& container,
                       QString url) -> QCoro::Task<void> {
            try {
                QCoro::Task<QByteArray> fetch = dropImageBytes(container, url);
                const QByteArray bytes = co_await std::move(fetch);
                // The bytes are captured by value because the decoding runs on another thread and
                // needs its own hold on them.
                auto decode = [bytes] {
                    return decodeBounded(bytes,
                                         {ImageBounding::Kind::Width, QSize(kDecodeWidth, kDecodeWidth)});
                };
                // Decoding goes to the thread pool so that large pictures don't stall the
                // interface.
                QFuture<QImage> decoded = QtConcurrent::run(decode);
                const QImage picture = co_await decoded;
                // Checked after the last wait, as the screen may have gone during either one.
                // Bytes that give no picture leave the dark tile in place.
                if (screen && !picture.isNull())
                    screen->m_model->setPicture(url, picture);
            } catch (...) {
                // The empty thumbnail space stays.
                logUiError(QStringLiteral("Drop picture failed"), std::current_exception());
            }
        };
        // Started without waiting, so the loop moves on to the next card and several pictures can
        // load side by side.
        runDetached(load(self, m_container, *image), QStringLiteral("Drop picture"));
    }
}

} // namespace dadav
