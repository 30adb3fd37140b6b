// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/social/ui/public_profile_screen.h"

#include "core/async/detached.h"
#include "core/media/media_providers.h"
#include "core/media/member_media.h"
#include "core/platform/haptics.h"
#include "core/router/route_location.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/moderation/moderation_repository.h"
#include "features/moderation/ui/report_sheet.h"
#include "features/social/member_avatars.h"
#include "features/social/social_providers.h"
#include "features/social/ui/social_avatar.h"
#include "features/social/ui/social_ui_parts.h"
#include "shared/ambient_glow.h"
#include "shared/category_icon.h"
#include "shared/error_state.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/hero_card.h"
#include "shared/icons.h"
#include "shared/knife_doodle.h"
#include "shared/offline_image.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"
#include "shared/snack_bar.h"
#include "util/format.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>

#include <cmath>

namespace dadav {

namespace {

// Shows a member's public page, looked up by handle: a loading view, an error, a not-found note,
// or the profile with its actions, for-sale strip and showcase grid. Four providers feed it
// (profile, showcase, blocked ids and viewer id), and a change in one of them runs render, which
// reads the values again and rebuilds page and menu. m_profile holds the profile now on screen;
// message, addFriend and compare act on it and do nothing while it is empty. Item photos appear
// only when isShareSafeImageUrl accepts them. The actions are coroutines that may outlive the
// page, so what they need after an await is copied or guarded beforehand.
constexpr int kProfileAvatarRadius = 44;
constexpr int kForSaleStripHeight = 238;
constexpr int kForSaleTileWidth = 180;
constexpr int kTileGap = 12;
constexpr double kShowcaseTileRatio = 0.85;

// The header's avatar: a circle inside a two-pixel cyan-blue-violet ring.
class ProfileAvatar final : public QWidget {
public:
    // Keeps a reference to the picture store, so the store must outlive this widget.
    ProfileAvatar(AvatarPictures& pictures, std::optional<QString> url, QString initial, QWidget* parent)
        : QWidget(parent)
        , m_pictures(pictures)
        , m_url(std::move(url))
        , m_initial(std::move(initial)) {
        setObjectName(QStringLiteral("publicProfileAvatar"));
        // 2 * 44 + 8 gives 96 pixels: the 88-pixel face and 4 pixels on each side for the ring and
        // the gap inside it.
        setFixedSize(2 * kProfileAvatarRadius + 8, 2 * kProfileAvatarRadius + 8);
        // The picture may arrive after the first paint. The signal only asks for a repaint, and
        // paintEvent then looks the picture up again.
        connect(&pictures, &AvatarPictures::arrived, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A two-pixel pen is centred on its path, so half of it would fall outside the widget.
        // Insetting by 1 puts the path from 1 to 95 and the ring's outer edge at the border of the
        // 96 pixels.
        const QRectF ring = QRectF(rect()).adjusted(1, 1, -1, -1);
        QLinearGradient gradient(ring.topLeft(), ring.bottomRight());
        gradient.setColorAt(0, theme::color(theme::Role::Accent));
        gradient.setColorAt(0.5, QColor(0x29, 0x79, 0xFF));
        gradient.setColorAt(1, QColor(0x8B, 0x5C, 0xF6));
        painter.setPen(QPen(QBrush(gradient), 2));
        painter.drawEllipse(ring);
        // QRect's integer centre of a 96-pixel side is 47, half a pixel short. With the 1 added
        // the face starts at 47 - 44 + 1 = 4 and ends at 92, leaving 4 pixels on both sides.
        const QRectF face(rect().center().x() - kProfileAvatarRadius + 1,
                          rect().center().y() - kProfileAvatarRadius + 1, 2 * kProfileAvatarRadius,
                          2 * kProfileAvatarRadius);
        paintAvatar(painter, face, m_pictures.picture(m_url, devicePixelRatioF()), m_initial);
    }

private:
    AvatarPictures& m_pictures;
    std::optional<QString> m_url;
    QString m_initial;
};

// A tile's picture area: the share-safe photo, else the doodle (knives) or the category's glyph.
QWidget* tilePicture(ProviderContainer& container, const ShowcaseItem& item, bool shareSafe,
                     QWidget* parent) {
    // shareSafe may be true only for an item that has a cover URL, because the URL is dereferenced
    // without a check. One caller passes the result of isShareSafeImageUrl, the other an item that
    // already passed it.
    if (shareSafe) {
        OfflineImageOptions options;
        options.url = *item.coverImageUrl();
        options.fit = BoxFit::Contain;
        options.mediaWidth = MediaWidth::Card;
        auto* image = new OfflineImage(container, std::move(options), parent);
        image->setObjectName(QStringLiteral("publicProfileTilePhoto"));
        image->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        return image;
    }
    if (item.category() == QStringLiteral("knife")) {
        auto* doodle = new KnifeDoodle(item.id(), parent);
        doodle->setObjectName(QStringLiteral("publicProfileTileDoodle"));
        doodle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        return doodle;
    }
    auto* glyph = new QLabel(categoryGlyph(item.category()), parent);
    glyph->setObjectName(QStringLiteral("publicProfileTileGlyph"));
    glyph->setAlignment(Qt::AlignCenter);
    glyph->setFont(theme::uiFont(40));
    glyph->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Fades the glyph through an effect, so the text colour can stay the theme's own. The label
    // takes ownership of the effect.
    auto* faded = new QGraphicsOpacityEffect(glyph);
    faded->setOpacity(0.35);
    glyph->setGraphicsEffect(faded);
    return glyph;
}

// A grid tile whose height follows its width.
class ShowcaseTile final : public GlassPanel {
public:
    using GlassPanel::GlassPanel;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    // The ratio is width to height, so the tile is taller than wide: 170 pixels wide gives 170 /
    // 0.85 = 200 high, and 200 wide gives 235 after rounding.
    [[nodiscard]] int heightForWidth(int width) const override {
        return int(std::lround(width / kShowcaseTileRatio));
    }
};

QString itemTitle(const ShowcaseItem& item) {
    // A missing brand or model leaves a stray blank at one end, which the trim removes: no brand
    // and model "X" gives "X". With both missing the title is empty.
    const QString title = item.brand().value_or(QString()) + u' ' + item.model().value_or(QString());
    return title.trimmed();
}

} // namespace

// Keeps the order of the listing but leaves out an item altogether when its photo may not be
// shown. The showcase grid differs: there such an item stays and gets a doodle or glyph.
std::vector<ForSaleItem> shownForSale(const Showcase& showcase, const QUrl& backendOrigin) {
    std::vector<ForSaleItem> shown;
    for (const ForSaleItem& item : showcase.forSale()) {
        if (isShareSafeImageUrl(item.coverImageUrl(), backendOrigin))
            shown.push_back(item);
    }
    return shown;
}

bool showcaseHidesPhotos(const Showcase& showcase, const QUrl& backendOrigin) {
    for (const ShowcaseItem& item : showcase.items()) {
        const std::optional<QString> cover = item.coverImageUrl();
        if (cover && !cover->isEmpty() && !isShareSafeImageUrl(cover, backendOrigin))
            return true;
    }
    return false;
}

// An unset kind compares unequal to the strings below, so it ends at AVAILABLE together with kinds
// not listed here.
QString forSaleAskLabel(const std::optional<QString>& askKind) {
    if (askKind == QStringLiteral("sell"))
        return QStringLiteral("SELL");
    if (askKind == QStringLiteral("trade"))
        return QStringLiteral("TRADE");
    if (askKind == QStringLiteral("both"))
        return QStringLiteral("SELL / TRADE");
    return QStringLiteral("AVAILABLE");
}

// Builds the fixed parts once: the stack of two pages, the menu button and the floating bar.
// render replaces only what lies inside the second page and the menu, so it must run after these
// parts exist.
PublicProfileScreen::PublicProfileScreen(ProviderContainer& container, QString handle, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_handle(std::move(handle))
    , m_haptics(socialHaptics(container)) {
    setObjectName(QStringLiteral("publicProfileScreen"));
    // Belongs to the screen and not to the page, so it outlives the avatar widgets that render
    // replaces. The size passed is the 88-pixel diameter of the face.
    m_avatars = new AvatarPictures(container, 2 * kProfileAvatarRadius, this);
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *this);

    m_pages = new QStackedWidget(this);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(m_pages);

    auto* loading = new QWidget(m_pages);
    auto* loadingColumn = new QVBoxLayout(loading);
    addCentredLoading(*loadingColumn, loading, QStringLiteral("publicProfileLoading"));
    // Becomes index 0 of the stack and the body below becomes index 1; render selects them by
    // these numbers, so the order of the two addWidget calls matters.
    m_pages->addWidget(loading);

    auto* body = new QWidget(m_pages);
    m_host = new QVBoxLayout(body);
    m_host->setContentsMargins(0, 0, 0, 0);
    m_pages->addWidget(body);

    m_menuButton = new QToolButton(this);
    m_menuButton->setObjectName(QStringLiteral("publicProfileMenu"));
    m_menuButton->setToolTip(QStringLiteral("Profile options"));
    m_menuButton->setAccessibleName(QStringLiteral("Profile options"));
    m_menuButton->setText(QStringLiteral("\u22EE"));
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    theme::setOwnStyleSheet(*m_menuButton,
                            QStringLiteral("QToolButton { font-size: 20px; padding: 0 10px; } "
                                           "QToolButton::menu-indicator { image: none; width: 0; }"));
    // The menu object is kept for the life of the button; renderMenu only swaps its actions.
    m_menu = new QMenu(m_menuButton);
    m_menu->setObjectName(QStringLiteral("publicProfileMenuList"));
    m_menuButton->setMenu(m_menu);
    // The bar is not put into the layout. resizeEvent gives it its place, and the pages reserve
    // room at their top with kTopBarInset.
    m_bar = new FrostedAppBar(u'@' + m_handle, FrostedAppBar::Options{.actions = {m_menuButton}}, this);
    connect(m_bar, &FrostedAppBar::backRequested, this, &PublicProfileScreen::leave);
    m_bar->raise();

    // Ignores the values passed in, because render reads the current ones itself. It therefore
    // makes no difference in which order the providers report.
    const auto rerender = [this](const auto&, const auto&) { render(); };
    container.listen(this, profileProvider(m_handle), rerender);
    container.listen(this, showcaseProvider(m_handle), rerender);
    container.listen(this, blockedUserIdsProvider, rerender);
    container.listen(this, socialViewerIdProvider, rerender);
    // The listeners above are not asked to fire at once, so the first view has to be drawn here.
    render();
}

PublicProfileScreen::~PublicProfileScreen() = default;

void PublicProfileScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The bar floats over the page, which runs beneath it.
    m_bar->setGeometry(0, 0, width(), FrostedAppBar::kHeight);
    m_bar->raise();
}

// A signed-out viewer has no id and so never counts as the owner; the page then shows the Message
// and Add buttons.
bool PublicProfileScreen::ownPage(const PublicProfile& profile) const {
    const auto member = readOr(m_container, socialViewerIdProvider, std::optional<QString>());
    return member && *member == profile.id();
}

// Picks one of four views from the profile's state, then fills the menu to match. The showcase
// does not hold the page back: buildProfile adds it if it has loaded, and its arrival later
// triggers another render.
void PublicProfileScreen::render() {
    const AsyncValue<std::optional<PublicProfile>> profile = m_container.read(profileProvider(m_handle));
    // Runs in every state, loading included, so nothing of the former view stays behind. The
    // branches below only fill the new column.
    QVBoxLayout* column = replacePageContent(m_content, *m_host, this);
    // Emptied before the state is examined, so that actions find no member to act on unless the
    // branch for a found profile sets one again.
    m_profile.reset();
    // Asked before hasValue, so a failed load shows the error panel even if a value were held
    // beside the error.
    if (profile.isError()) {
        // The page runs beneath the floating bar, so content that does not scroll has to start
        // below it.
        column->addSpacing(kTopBarInset(*this));
        ErrorStateOptions options;
        options.error = profile.error();
        options.message = kProfileLoadFailed;
        const QString handle = m_handle;
        // Makes the provider load again. The listener from the constructor then draws the outcome,
        // so nothing needs to be redrawn here.
        options.onRetry = [this, handle] { m_container.invalidate(profileProvider(handle)); };
        addErrorPanel(*column, m_container, std::move(options), QStringLiteral("publicProfileError"),
                      m_content);
        m_pages->setCurrentIndex(1);
    } else if (profile.hasValue() && *profile.valueOrNull()) {
        // Two layers are involved: the outer value says the load has finished, the inner optional
        // whether a profile was found. Only with both is there a profile to keep.
        m_profile = *profile.valueOrNull();
        m_pages->setCurrentIndex(1);
        buildProfile(*m_profile);
    } else if (profile.hasValue()) {
        // The load finished without finding a profile. This is an answer and not a failure, so
        // there is a note and no retry.
        column->addSpacing(kTopBarInset(*this));
        column->addStretch(1);
        QLabel* none = mutedNote(kProfileNotFound, m_content, QStringLiteral("publicProfileNotFound"));
        none->setAlignment(Qt::AlignCenter);
        column->addWidget(none);
        column->addStretch(1);
        m_pages->setCurrentIndex(1);
    } else {
        // Neither a value nor an error yet, so the loading page stays in front of the empty body.
        m_pages->setCurrentIndex(0);
    }
    // Has to come after the branches, as it depends on whether one of them set m_profile.
    renderMenu(m_profile);
    m_bar->raise();
}

void PublicProfileScreen::renderMenu(const std::optional<PublicProfile>& profile) {
    // Clearing deletes the menu's own actions, and with them the handlers that hold the previous
    // id and block state.
    m_menu->clear();
    m_menuButton->setVisible(profile.has_value());
    if (!profile)
        return;
    // Id and name are copied into the handlers, so an action still applies to the member it was
    // offered for after render has reset m_profile.
    const QString id = profile->id();
    const QString name = profile->name();
    QAction* reportAction = m_menu->addAction(QStringLiteral("Report user"));
    reportAction->setObjectName(QStringLiteral("publicProfileReport"));
    connect(reportAction, &QAction::triggered, this,
            [this, id] { runDetached(report(id), QStringLiteral("Public profile report")); });
    // A block list that has not loaded counts as empty, so the menu offers Block until it arrives
    // and render runs again. The value is captured below, which keeps the label and the action in
    // agreement.
    const bool blocked = blockedUserIdsOrEmpty(m_container.read(blockedUserIdsProvider)).contains(id);
    QAction* blockAction =
        m_menu->addAction(blocked ? QStringLiteral("Unblock user") : QStringLiteral("Block user"));
    blockAction->setObjectName(blocked ? QStringLiteral("publicProfileUnblock")
                                       : QStringLiteral("publicProfileBlock"));
    connect(blockAction, &QAction::triggered, this, [this, name, id, blocked] {
        runDetached(blocked ? unblock(name, id) : block(name, id), QStringLiteral("Public profile block"));
    });
}

// Builds the page from the top down: hero card, action buttons, then the showcase if loaded. It
// expects render to have created m_content just before, and parents the scroll area there.
void PublicProfileScreen::buildProfile(const PublicProfile& profile) {
    auto* scroll = new QScrollArea(m_content);
    scroll->setObjectName(QStringLiteral("publicProfileScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Without this the scroll area and its page would paint their own background over the ambient
    // glow.
    theme::setSeeThrough(*scroll);
    m_content->layout()->addWidget(scroll);
    auto* page = new QWidget(scroll);
    theme::setSeeThrough(*page);
    scroll->setWidget(page);
    auto* column = new QVBoxLayout(page);
    // The bar inset is part of the scrolled content and not of the frame around it, so the hero
    // starts below the bar but slides beneath it on scrolling.
    column->setContentsMargins(theme::spacing::lg, kTopBarInset(*this) + theme::spacing::lg,
                               theme::spacing::lg, theme::spacing::xxl);
    column->setSpacing(theme::spacing::lg);

    auto* heroFrame = new HeroCard(page);
    auto* hero = new QWidget(heroFrame);
    auto* heroColumn = new QVBoxLayout(hero);
    heroColumn->setContentsMargins(0, 0, 0, 0);
    heroColumn->setAlignment(Qt::AlignHCenter);
    heroColumn->setSpacing(theme::spacing::sm);
    heroColumn->addWidget(new ProfileAvatar(*m_avatars, profile.avatarUrl(),
                                            publicProfileInitial(profile.name(), profile.handle()), hero),
                          0, Qt::AlignHCenter);
    QLabel* name = plainLabel(profile.name(), hero, QStringLiteral("publicProfileName"));
    name->setFont(theme::uiFont(24, QFont::Bold));
    name->setAlignment(Qt::AlignHCenter);
    heroColumn->addWidget(name);
    QLabel* handle =
        plainLabel(u'@' + m_handle, hero, QStringLiteral("publicProfileHandle"), QStringLiteral("muted"));
    handle->setFont(theme::monoFont(12));
    handle->setAlignment(Qt::AlignHCenter);
    heroColumn->addWidget(handle);
    const AsyncValue<std::optional<Showcase>> showcase = m_container.read(showcaseProvider(m_handle));
    // Points into the local value above, which must stay in scope as long as loaded is used. It is
    // null while the showcase loads, after it failed, and when there is none; the profile is shown
    // regardless.
    const Showcase* loaded = showcase.isData() && showcase.value() ? &*showcase.value() : nullptr;
    if (loaded && loaded->recognition()) {
        auto* chip = new QFrame(hero);
        chip->setObjectName(QStringLiteral("publicProfileRecognition"));
        // The selector names the object because QLabel derives from QFrame: a bare QFrame rule
        // would also draw a border around the icon and the text inside the chip.
        theme::setOwnStyleSheet(
            *chip, QStringLiteral("QFrame#publicProfileRecognition { border: 1px solid %1; "
                                  "border-radius: 8px; background: %2; }")
                       .arg(theme::color(theme::Role::Line).name(), theme::color(theme::Role::Field).name()));
        auto* chipRow = new QHBoxLayout(chip);
        chipRow->setContentsMargins(theme::spacing::sm, theme::spacing::xs, theme::spacing::sm,
                                    theme::spacing::xs);
        auto* icon = new QLabel(chip);
        icon->setPixmap(
            iconPixmap(Icon::People, theme::color(theme::Role::SecondAccent), 16, devicePixelRatioF()));
        chipRow->addWidget(icon);
        QLabel* text = plainLabel(*loaded->recognition(), chip);
        text->setFont(theme::monoFont(12));
        chipRow->addWidget(text);
        chip->setAccessibleName(*loaded->recognition());
        heroColumn->addWidget(chip, 0, Qt::AlignHCenter);
    }
    // An empty bio is treated like a missing one, so it leaves no gap in the card.
    if (const auto bio = profile.bio(); bio && !bio->isEmpty()) {
        heroColumn->addSpacing(theme::spacing::sm);
        QLabel* bioLabel = plainLabel(*bio, hero, QStringLiteral("publicProfileBio"));
        bioLabel->setAlignment(Qt::AlignHCenter);
        heroColumn->addWidget(bioLabel);
    }
    heroFrame->setChild(hero);
    column->addWidget(heroFrame);

    // Members do not get to message, befriend or compare with themselves. The viewer id is one of
    // the providers listened to, so signing in to this account removes the buttons.
    if (!ownPage(profile)) {
        auto* actions = new QHBoxLayout;
        actions->setSpacing(theme::spacing::md);
        auto* messageButton =
            new QPushButton(makeIcon(Icon::Message, theme::color(theme::Role::Background), 18),
                            QStringLiteral("Message"), page);
        messageButton->setObjectName(QStringLiteral("publicProfileMessage"));
        auto* addButton = new QPushButton(makeIcon(Icon::PersonAdd, theme::color(theme::Role::Text), 18),
                                          QStringLiteral("Add"), page);
        addButton->setObjectName(QStringLiteral("publicProfileAdd"));
        addButton->setAccessibleName(QStringLiteral("Add friend"));
        theme::setVariant(*addButton, QStringLiteral("outlined"));
        actions->addWidget(messageButton, 1);
        actions->addWidget(addButton, 1);
        column->addLayout(actions);
        connect(messageButton, &QPushButton::clicked, this,
                [this] { runDetached(message(), QStringLiteral("Public profile message")); });
        connect(addButton, &QPushButton::clicked, this,
                [this] { runDetached(addFriend(), QStringLiteral("Public profile friend request")); });
        // The comparison's location is made from the profile's own handle, so without one there is
        // no button. compare checks again, since the profile may have changed by the time of the
        // click.
        if (profile.handle()) {
            auto* compareButton =
                new QPushButton(makeIcon(Icon::CompareArrows, theme::color(theme::Role::Text), 18),
                                QStringLiteral("Compare vaults"), page);
            compareButton->setObjectName(QStringLiteral("publicProfileCompare"));
            theme::setVariant(*compareButton, QStringLiteral("outlined"));
            column->addWidget(compareButton);
            connect(compareButton, &QPushButton::clicked, this, &PublicProfileScreen::compare);
        }
    }
    if (loaded)
        addShowcase(*column);
    column->addStretch(1);
}

// Adds the for-sale strip, the showcase grid and the photo note to the column. Call it only when
// the showcase has loaded with a value, because both layers are dereferenced without a check.
void PublicProfileScreen::addShowcase(QVBoxLayout& column) {
    // Takes its own copy, so the loops below do not hang on the lifetime of what read returns.
    const Showcase showcase = *m_container.read(showcaseProvider(m_handle)).value();
    const QUrl origin = readOr(m_container, memberMediaProjectProvider, QUrl());
    QWidget* page = column.parentWidget();

    // If no listing has a photo that may be shown, the whole section is dropped, heading included.
    const std::vector<ForSaleItem> forSale = shownForSale(showcase, origin);
    if (!forSale.empty()) {
        column.addWidget(
            new SectionLabel(QStringLiteral("FOR SALE"), theme::color(theme::Role::Accent), page));
        auto* strip = new QScrollArea(page);
        strip->setObjectName(QStringLiteral("publicProfileForSale"));
        strip->setFixedHeight(kForSaleStripHeight);
        strip->setFrameShape(QFrame::NoFrame);
        strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        strip->setWidgetResizable(true);
        theme::setSeeThrough(*strip);
        auto* row = new QWidget(strip);
        theme::setSeeThrough(*row);
        auto* tiles = new QHBoxLayout(row);
        tiles->setContentsMargins(0, 0, 0, 0);
        tiles->setSpacing(kTileGap);
        for (const ForSaleItem& item : forSale) {
            auto* tile = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::sm, .radius = 16}, row);
            tile->setObjectName(QStringLiteral("publicProfileForSaleTile"));
            tile->setFixedSize(kForSaleTileWidth, kForSaleStripHeight - theme::spacing::sm);
            tile->setAccessibleName(itemTitle(item));
            auto* body = new QWidget(tile);
            auto* tileColumn = new QVBoxLayout(body);
            tileColumn->setContentsMargins(0, 0, 0, 0);
            tileColumn->setSpacing(theme::spacing::xs);
            // Passing true is right here because shownForSale has already removed the items whose
            // cover was refused.
            tileColumn->addWidget(tilePicture(m_container, item, true, body), 1);
            tileColumn->addWidget(new ElidedLine(item.brand().value_or(QString()), theme::monoFont(11),
                                                 theme::color(theme::Role::MutedText), body));
            tileColumn->addWidget(new ElidedLine(item.model().value_or(QString()), theme::uiFont(14),
                                                 theme::color(theme::Role::Text), body));
            auto* ask = new QHBoxLayout;
            QLabel* kind =
                plainLabel(forSaleAskLabel(item.askKind()), body, QStringLiteral("publicProfileAskKind"));
            kind->setWordWrap(false);
            kind->setFont(theme::monoFont(11, QFont::DemiBold));
            ask->addWidget(kind);
            ask->addStretch(1);
            // The price is optional while the kind is not: a listing without a price shows its
            // label alone.
            if (item.askPrice()) {
                QLabel* price = plainLabel(money(item.askPrice(), item.askCurrency()), body,
                                           QStringLiteral("publicProfileAskPrice"));
                price->setWordWrap(false);
                price->setFont(theme::monoFont(12, QFont::DemiBold));
                ask->addWidget(price);
            }
            tileColumn->addLayout(ask);
            tile->setChild(body);
            if (item.shareToken()) {
                // The token is copied for the handler, as item refers to a vector that is gone
                // once this function returns. A tile without a token gets no handler and so leads
                // nowhere.
                const auto token = item.shareToken();
                tile->setTapHandler([this, token] { openShared(token); });
            }
            tiles->addWidget(tile);
        }
        // Takes up the spare width, so one or two tiles stay at the left instead of spreading over
        // the strip.
        tiles->addStretch(1);
        strip->setWidget(row);
        column.addWidget(strip);
    }

    // Ends the page here, without the grid or the photo note. A for-sale strip may still stand
    // above, since listings and showcased items are separate lists.
    if (showcase.items().empty()) {
        column.addWidget(mutedNote(QStringLiteral("Nothing showcased yet \u2014 @") + m_handle +
                                       QStringLiteral(" hasn't starred any favorites to share."),
                                   page, QStringLiteral("publicProfileNothingShowcased")));
        return;
    }
    column.addWidget(new SectionLabel(showcase.label(), theme::color(theme::Role::Accent), page));
    auto* grid = new QWidget(page);
    grid->setObjectName(QStringLiteral("publicProfileShowcase"));
    theme::setSeeThrough(*grid);
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(kTileGap);
    int index = 0;
    for (const ShowcaseItem& item : showcase.items()) {
        auto* tile = new ShowcaseTile(GlassPanel::Options{.margin = theme::spacing::sm}, grid);
        tile->setObjectName(QStringLiteral("publicProfileShowcaseTile"));
        tile->setAccessibleName(itemTitle(item));
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Marks the height as depending on the width, in step with ShowcaseTile's overrides, so
        // that rows follow the width the grid gives them.
        policy.setHeightForWidth(true);
        tile->setSizePolicy(policy);
        auto* body = new QWidget(tile);
        auto* tileColumn = new QVBoxLayout(body);
        tileColumn->setContentsMargins(0, 0, 0, 0);
        tileColumn->setSpacing(theme::spacing::xs);
        tileColumn->addWidget(
            tilePicture(m_container, item, isShareSafeImageUrl(item.coverImageUrl(), origin), body), 1);
        tileColumn->addWidget(new ElidedLine(item.brand().value_or(QString()), theme::monoFont(11),
                                             theme::color(theme::Role::MutedText), body));
        tileColumn->addWidget(new ElidedLine(item.model().value_or(QString()), theme::uiFont(14),
                                             theme::color(theme::Role::Text), body));
        tile->setChild(body);
        if (item.shareToken()) {
            const auto token = item.shareToken();
            tile->setTapHandler([this, token] { openShared(token); });
        }
        // Fills two columns row by row: index 0 and 1 make the first row, and index 3 lands in row
        // 1, column 1.
        cells->addWidget(tile, index / 2, index % 2);
        ++index;
    }
    // With three tiles the second one already occupies column 1, so only a single tile needs this
    // filler.
    if (index == 1)
        cells->addWidget(new QWidget(grid), 0, 1); // the lone tile keeps half the width
    cells->setColumnStretch(0, 1);
    cells->setColumnStretch(1, 1);
    column.addWidget(grid);
    if (showcaseHidesPhotos(showcase, origin)) {
        column.addWidget(
            mutedNote(QStringLiteral("Why can't I see every photo? Legal requirements \u2014 we can "
                                     "only show photos the owner took themselves."),
                      page, QStringLiteral("publicProfilePhotoNote")));
    }
}

// Opens the shared item's page from a tile. The location is built before the haptic, so a token
// that yields no location gives neither feedback nor navigation.
void PublicProfileScreen::openShared(const std::optional<QString>& token) {
    if (!token)
        return;
    const auto location = segmentLocation(QStringLiteral("/k/"), *token);
    if (!location)
        return;
    if (m_haptics)
        m_haptics->selectionClick();
    socialNavigate(m_container, *location, true);
}

// Serves both the back button and a completed block. If there is no page to go back to, for
// instance when this one was opened directly, it goes to /messages.
void PublicProfileScreen::leave() {
    const auto router = readOr(m_container, routerProvider, std::shared_ptr<Router>());
    if (router)
        router->popOrGo(QStringLiteral("/messages"));
}

// Takes the handle from the loaded profile and not from m_handle, so it does nothing while the
// page is loading or shows an error.
void PublicProfileScreen::compare() {
    if (!m_profile || !m_profile->handle())
        return;
    const auto location = segmentLocation(QStringLiteral("/compare/"), *m_profile->handle());
    if (!location)
        return;
    if (m_haptics)
        m_haptics->selectionClick();
    socialNavigate(m_container, *location, false);
}

// Leaves the whole exchange to messageMember, which gets a guarded pointer to the page because the
// page may close before the conversation has started.
QCoro::Task<void> PublicProfileScreen::message() {
    if (!m_profile)
        co_return;
    co_await messageMember(QPointer<QWidget>(this), m_container, m_haptics, m_profile->id(),
                           QStringLiteral("Start public-profile conversation failed"));
}

// Sends a friend request and reports the outcome. The friends list is refreshed only after
// success.
QCoro::Task<void> PublicProfileScreen::addFriend() {
    if (!m_profile)
        co_return;
    // The page may be destroyed during the await, so everything needed afterwards is taken into
    // locals here and no member is touched later. The container is held by reference and has to
    // outlive the request.
    const QPointer<QWidget> self(this);
    ProviderContainer& container = m_container;
    const auto haptics = m_haptics;
    if (haptics)
        haptics->selectionClick();
    // Copied because a render during the request can reset m_profile.
    const QString id = m_profile->id();
    // Carries the exception out of the handler, so that reporting and the early return happen
    // after it has ended.
    std::exception_ptr failure;
    try {
        const auto social = container.read(socialRepositoryProvider);
        co_await social->request(id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        reportSocialFailure(self, haptics, QStringLiteral("Public-profile friend request failed"), failure,
                            kFriendRequestFailed);
        co_return;
    }
    // Done before the page is checked, so the friends list is refreshed even if the viewer has
    // already left. Only the snack bar needs the page.
    container.invalidate(friendsProvider);
    if (self)
        showSnackBar(self.data(), SnackBarRequest{.text = kFriendRequestSent});
}

// Takes the id by value, since the coroutine runs on after the menu handler that started it has
// returned. The member is reported by id, while the title shows the handle.
QCoro::Task<void> PublicProfileScreen::report(QString id) {
    QString title = QStringLiteral("Report @") + m_handle;
    auto reporting =
        showReportSheet(this, m_container, std::move(id), QStringLiteral("profile"), std::move(title));
    (void)co_await std::move(reporting);
}

QCoro::Task<void> PublicProfileScreen::block(QString name, QString id) {
    // The confirmation waits for the viewer, and the page can close meanwhile. The guarded pointer
    // is what makes the later call to leave possible.
    QPointer<PublicProfileScreen> self(this);
    auto blocking = confirmBlock(this, m_container, std::move(name), std::move(id));
    const bool blocked = co_await std::move(blocking);
    // A cancelled or failed block leaves the viewer on the page; only a completed one closes it.
    if (blocked && self)
        self->leave();
}

// Stays on the page, unlike block. The result is not needed here: when the block list changes, its
// listener runs render and the menu offers Block again.
QCoro::Task<void> PublicProfileScreen::unblock(QString name, QString id) {
    auto unblocking = unblockUser(this, m_container, std::move(name), std::move(id));
    (void)co_await std::move(unblocking);
}

} // namespace dadav
