// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/tutorials/ui/tutorials_screen.h"

#include "core/async/detached.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/tutorials/tutorial_hosts.h"
#include "features/tutorials/tutorial_providers.h"
#include "features/tutorials/ui/tutorial_cards.h"
#include "shared/ambient_glow.h"
#include "shared/chip.h"
#include "shared/flow_layout.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"
#include "shared/page_parts.h"
#include "shared/pull_to_refresh.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Shows the tutorial library, a page of video cards with search, device and topic filters, and
// stacks a player over it. A change of the catalogue provider runs render(), which rebuilds the
// content as a loading, failure or library view. The search box and the chips end in refilter(),
// which hands the matching videos to the card model, whose reset makes the grid fit its height
// anew. Pressing a card calls play(), and closePlayer() returns to the library. The card model and
// the filter keys belong to the screen and outlast the content widgets, which each render
// replaces.
constexpr int kPageMaxWidth = 1040;
// The width from which fit() counts the columns; the cards are then stretched to fill the row.
constexpr int kCardWidth = 320;
// In logical pixels, for a 480 x 270 picture. The constructor multiplies by the screen's pixel
// ratio, so a ratio of 2 asks for 960 x 540.
constexpr int kThumbnailWidth = 480;
constexpr int kArtworkMaxWidth = 560;

// The header picture at 2:1 with rounded corners; the graduation-cap panel when it cannot be had.
class ArtworkView final : public QWidget {
public:
    // Starts the fetch at once; until it ends, paintEvent() draws the icon panel.
    ArtworkView(CoverFetch fetch, QString url, QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("tutorialsArtwork"));
        setAccessibleName(QStringLiteral("DADAV Tutorials graduation-cap logo"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        runDetached(load(this, std::move(fetch), std::move(url)), QStringLiteral("tutorials artwork"));
    }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override { return width / 2; }
    [[nodiscard]] QSize sizeHint() const override { return {kArtworkMaxWidth, kArtworkMaxWidth / 2}; }
    [[nodiscard]] bool failed() const { return m_failed; }

protected:
    // The clip cuts the picture to the rounded shape as well as the background, so it must be set
    // before either is drawn.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(0, 0, width(), height());
        QPainterPath shape;
        shape.addRoundedRect(box, theme::radius::hero, theme::radius::hero);
        p.setClipPath(shape);
        p.fillPath(shape, theme::color(theme::Role::Surface));
        if (!m_picture.isNull()) {
            // Scales the picture to cover the box and centres it; the clip cuts off what sticks
            // out. A 600 x 400 picture in a 560 x 280 box becomes about 560 x 373, losing some 47
            // pixels at the top and at the bottom.
            const QSizeF scaled = QSizeF(m_picture.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRectF(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2,
                               scaled.width(), scaled.height()),
                        m_picture);
            return;
        }
        // Reached while the picture is loading as well as after a failure. The icon takes a third
        // of the height, about 93 pixels in a box 280 high.
        const qreal mark = box.height() / 3;
        paintIcon(p, Icon::MenuBookOutlined,
                  QRectF(box.center().x() - mark / 2, box.center().y() - mark / 2, mark, mark),
                  theme::color(theme::Role::Accent));
    }

private:
    // Static with a QPointer, because the view may be destroyed during the fetch; self is tested
    // after the wait and before any member is touched. The fetch and the address are held by value
    // for the same wait.
    static QCoro::Task<void> load(QPointer<ArtworkView> self, CoverFetch fetch, QString url) {
        QImage picture;
        try {
            // A fetch that throws and bytes that are no image both leave the picture null, so both
            // end in the icon panel.
            picture = QImage::fromData(co_await fetch(url));
        } catch (const std::exception&) {
        }
        if (!self)
            co_return;
        self->m_picture = picture;
        self->m_failed = picture.isNull();
        self->update();
    }

    QImage m_picture;
    // Stays false while loading; load() sets it when the fetch has ended without a usable picture.
    bool m_failed = false;
};

// The cards in a grid as tall as its rows: the page scrolls, not the grid.
class CardGrid final : public QListView {
public:
    explicit CardGrid(QWidget* parent)
        : QListView(parent) {
        setObjectName(QStringLiteral("tutorialsList"));
        setAccessibleName(QStringLiteral("Tutorials"));
        setViewMode(QListView::IconMode);
        setMovement(QListView::Static);
        setResizeMode(QListView::Adjust);
        setUniformItemSizes(true);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setFrameShape(QFrame::NoFrame);
        // No scroll bars are needed because fit() makes the grid as tall as all its rows.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
        setMouseTracking(true);
    }
    // Works out the columns, the card size and the total height from the present width and row
    // count. At a width of 1040 with a gap of 16, 1056 / 336 gives 3 columns and 1056 / 3 - 16
    // gives cards 336 wide.
    void fit() {
        const int gap = TutorialCardDelegate::kGap;
        // The gap is added to the width because the last card in a row needs none after it. A grid
        // narrower than one card still gets one column.
        const int perRow = std::max(1, (width() + gap) / (kCardWidth + gap));
        // Shares the whole width among the columns, but a card never gets narrower than 200.
        const int card = std::max(200, (width() + gap) / perRow - gap);
        const int height = TutorialCardDelegate::cardHeight(card);
        setGridSize(QSize(card + gap, height + gap));
        setIconSize(QSize(card + gap, height + gap));
        // Rounds up so that a part-filled row counts: 7 cards in 3 columns make (7 + 2) / 3 = 3
        // rows. With no model or no cards the height becomes 0.
        const int rows = model() ? (model()->rowCount() + perRow - 1) / perRow : 0;
        setFixedHeight(rows * (height + gap));
    }

protected:
    // fit() changes the height and so causes another resize event; reacting to a new width alone
    // keeps that from repeating.
    void resizeEvent(QResizeEvent* event) override {
        QListView::resizeEvent(event);
        if (event->oldSize().width() != event->size().width())
            fit();
    }
};

// Ignores whether the address was opened. Both parameters are held by value, as the coroutine may
// outlast its caller.
QCoro::Task<void> openSite(QUrl address, UrlOpener opener) {
    (void)co_await openWebAddress(address.toString(), std::move(opener));
}

// Only 1 takes the singular, so an empty result reads "0 tutorials".
QString countText(std::size_t n) {
    return QString::number(n) + (n == 1 ? QStringLiteral(" tutorial") : QStringLiteral(" tutorials"));
}

// An empty variant leaves the button in its default look. The key becomes the object name, while
// the text also serves as the accessible name.
QPushButton* pageButton(const QString& text, const QString& key, const QString& variant, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(key);
    button->setAccessibleName(text);
    if (!variant.isEmpty())
        theme::setVariant(*button, variant);
    return button;
}

} // namespace

// Sets up what lasts as long as the screen: the page stack, the library with its bar, the
// thumbnails and the card model. The content below the bar is left to render().
TutorialsScreen::TutorialsScreen(ProviderContainer& container, Services services, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_services(std::move(services)) {
    setObjectName(QStringLiteral("TutorialsScreen"));
    m_pages = new QStackedLayout(this);
    m_pages->setContentsMargins(0, 0, 0, 0);
    m_library = new QWidget(this);
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *m_library);
    auto* column = new QVBoxLayout(m_library);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new FrostedAppBar(QStringLiteral("Tutorials"), m_library);
    if (m_services.back)
        connect(bar, &FrostedAppBar::backRequested, this, [this] { m_services.back(); });
    column->addWidget(bar);
    // A column of its own for the replaceable content, so that render() can swap it while the bar
    // stays.
    m_libraryColumn = new QVBoxLayout;
    m_libraryColumn->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_libraryColumn, 1);
    m_pages->addWidget(m_library);

    const qreal ratio = devicePixelRatioF();
    m_thumbnails = new KnifeThumbnails(m_services.images,
                                       QSize(kThumbnailWidth, kThumbnailWidth * 9 / 16) * ratio, this);
    // Has to exist before the listener below: that one fires immediately, and render() may hand
    // the model to a new grid.
    m_cards = new TutorialCardsModel(*m_thumbnails, this);
    // Watching the catalogue keeps it; leaving the screen drops it, so the next visit fetches anew.
    m_container.listen(this, tutorialCatalogProvider, [this](const auto&, const auto&) { render(); },
                       {.fireImmediately = true});
    render();
}

// Replaces the whole content according to the provider's present state. Clearing m_catalog first
// makes refilter() do nothing while the loading or failure view is up.
void TutorialsScreen::render() {
    const AsyncValue<TutorialCatalog> state = m_container.read(tutorialCatalogProvider);
    QVBoxLayout* content = replacePageContent(m_content, *m_libraryColumn, m_library);
    m_catalog.reset();
    // A state with an error and no value counts as a failure even when isError() is false, so it
    // does not fall through to the loading view.
    if (state.isError() || (!state.hasValue() && state.hasError())) {
        content->addWidget(failurePanel(m_content));
    } else if (!state.hasValue()) {
        addCentredLoading(*content, m_content, QStringLiteral("tutorialsLoading"));
    } else {
        // The catalogue is stored first because refilter() reads it, and the page is built before
        // refilter(), which fills its count, chips, footer and cards.
        m_catalog = state.value();
        content->addWidget(libraryPage(*m_catalog, m_content), 1);
        refilter();
    }
}

// Builds the message with its two ways out: trying again and opening the website.
QWidget* TutorialsScreen::failurePanel(QWidget* parent) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("tutorialsFailure"));
    auto* column = new QVBoxLayout(panel);
    column->setSpacing(theme::spacing::md);
    column->addStretch(1);
    auto* icon = new QLabel(panel);
    icon->setPixmap(
        iconPixmap(Icon::MenuBookOutlined, theme::color(theme::Role::MutedText), 56, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    QLabel* text =
        plainLabel(QStringLiteral("Could not load tutorials. Check your connection and try again."), panel,
                   QStringLiteral("tutorialsFailureText"));
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* retry =
        pageButton(QStringLiteral("Try again"), QStringLiteral("tutorialsRetry"), QString(), panel);
    // Only invalidates the provider; the listener set up in the constructor then renders the new
    // state.
    connect(retry, &QPushButton::clicked, this, [this] { m_container.invalidate(tutorialCatalogProvider); });
    QPushButton* website = pageButton(QStringLiteral("Open tutorial website"),
                                      QStringLiteral("tutorialsWebsite"), QStringLiteral("outlined"), panel);
    connect(website, &QPushButton::clicked, this, [this] {
        runDetached(openSite(tutorialSiteAddress(QStringLiteral("/tutorials")), m_services.opener),
                    QStringLiteral("tutorials website"));
    });
    buttons->addWidget(retry);
    buttons->addWidget(website);
    buttons->addStretch(1);
    column->addLayout(buttons);
    // Twice the stretch used above, so the panel sits higher than the middle: of 300 spare pixels,
    // 100 go above and 200 below.
    column->addStretch(2);
    return panel;
}

// Builds the page from top to bottom and points the screen's members at the new widgets. The
// count, the chip selection and the footer are not set here, so refilter() has to follow.
QWidget* TutorialsScreen::libraryPage(const TutorialCatalog& catalog, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("tutorialsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* viewport = new QWidget(scroll);
    theme::setSeeThrough(*viewport);
    auto* centring = new QHBoxLayout(viewport);
    centring->setContentsMargins(theme::spacing::xxl, theme::spacing::lg, theme::spacing::xxl,
                                 theme::spacing::xxl);
    auto* page = new QWidget(viewport);
    page->setMaximumWidth(kPageMaxWidth);
    centring->addWidget(page);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::md);
    scroll->setWidget(viewport);
    scroll->viewport()->setAutoFillBackground(false);
    new PullToRefresh(*scroll, [this]() -> QCoro::Task<void> {
        // Waits for the fresh catalogue; a failure then shows the failure panel.
        m_container.invalidate(tutorialCatalogProvider);
        try {
            (void)co_await m_container.future(tutorialCatalogProvider);
        } catch (const std::exception&) {
        }
    });

    // Each render makes a new view and so starts a new fetch of the picture.
    auto* artwork =
        new ArtworkView(m_services.images, tutorialSiteAddress(catalog.artwork()).toString(), page);
    artwork->setMaximumWidth(kArtworkMaxWidth);
    column->addWidget(artwork, 0, Qt::AlignHCenter);
    auto* heading = plainLabel(QStringLiteral("Learn DADAV, one task at a time."), page,
                               QStringLiteral("tutorialsHeading"));
    heading->setFont(theme::uiFont(24, QFont::Bold));
    column->addWidget(heading);
    column->addWidget(plainLabel(QStringLiteral("Pick a topic, choose your device, and follow along."), page,
                                 QStringLiteral("tutorialsLead"), QStringLiteral("muted")));

    // Reads the earlier search box, if there still is one, before m_search is pointed at its
    // successor, so that typed text can carry over to the rebuilt page.
    const QString typed = m_search ? m_search->text() : QString();
    m_search = new QLineEdit(typed, page);
    m_search->setObjectName(QStringLiteral("tutorialsSearch"));
    m_search->setAccessibleName(QStringLiteral("Search tutorials"));
    m_search->setPlaceholderText(QStringLiteral("Labels, sub-vaults, wheel\u2026"));
    m_search->addAction(makeIcon(Icon::Search, theme::color(theme::Role::MutedText), 18),
                        QLineEdit::LeadingPosition);
    QAction* clear = m_search->addAction(makeIcon(Icon::Close, theme::color(theme::Role::MutedText), 18),
                                         QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("tutorialsSearchClear"));
    clear->setToolTip(QStringLiteral("Clear search"));
    // Set by hand because the carried-over text is put in before textChanged is connected below.
    clear->setVisible(!typed.isEmpty());
    connect(clear, &QAction::triggered, m_search, &QLineEdit::clear);
    // Runs for typing and for the clear action alike, so the cards follow every change of the
    // text.
    connect(m_search, &QLineEdit::textChanged, this, [this, clear](const QString& text) {
        clear->setVisible(!text.isEmpty());
        refilter();
    });
    column->addWidget(m_search);

    auto* devices = new QHBoxLayout;
    devices->setSpacing(theme::spacing::sm);
    m_platformChips.clear();
    // Pairs of label and key. The filter and m_platform work with the key, which can differ from
    // the label, as "Phone" does.
    for (const auto& [label, key] :
         std::vector<std::pair<QString, QString>>{{QStringLiteral("All devices"), QStringLiteral("all")},
                                                  {QStringLiteral("Web"), QStringLiteral("web")},
                                                  {QStringLiteral("Phone"), QStringLiteral("iphone")}}) {
        auto* chip = new Chip(label, QStringLiteral("tutorialsDevice_") + key, page);
        // refilter() reads this property back to find the chip that matches m_platform.
        chip->setProperty("key", key);
        // The key is copied into the handler because the list it comes from ends with the loop.
        connect(chip, &Chip::clicked, this, [this, k = key] { setPlatform(k); });
        m_platformChips.push_back(chip);
        devices->addWidget(chip);
    }
    devices->addStretch(1);
    column->addLayout(devices);

    auto* topicScroll = new QScrollArea(page);
    topicScroll->setObjectName(QStringLiteral("tutorialsTopics"));
    topicScroll->setFrameShape(QFrame::NoFrame);
    topicScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    topicScroll->setWidgetResizable(true);
    auto* topicLine = new QWidget(topicScroll);
    theme::setSeeThrough(*topicLine);
    auto* topics = new QHBoxLayout(topicLine);
    topics->setContentsMargins(0, 0, 0, 0);
    topics->setSpacing(theme::spacing::sm);
    m_categoryChips.clear();
    // "all" comes first and is the key that showAll() goes back to; the catalogue's topics follow
    // in their own order.
    std::vector<std::pair<QString, QString>> topicList{{QStringLiteral("all"), QStringLiteral("All topics")}};
    for (const auto& entry : catalog.categories())
        topicList.push_back(entry);
    for (const auto& [key, label] : topicList) {
        auto* chip = new Chip(label, QStringLiteral("tutorialsTopic_") + key, topicLine);
        connect(chip, &Chip::clicked, this, [this, k = key] { setCategory(k); });
        m_categoryChips.emplace_back(key, chip);
        topics->addWidget(chip);
    }
    topics->addStretch(1);
    topicScroll->setWidget(topicLine);
    topicScroll->viewport()->setAutoFillBackground(false);
    // Measured after the chips are in, as the height comes from the line's size hint.
    topicScroll->setFixedHeight(topicLine->sizeHint().height() + theme::spacing::sm);
    column->addWidget(topicScroll);

    m_count = plainLabel(QString(), page, QStringLiteral("tutorialsCount"), QStringLiteral("muted"));
    column->addWidget(m_count);

    auto* grid = new CardGrid(page);
    // The row is looked up in m_cards at the moment of the press, so it refers to the filtered
    // list then on show. YouTube opens the watch page outside; any other part that is reported
    // plays the video here.
    grid->setItemDelegate(new TutorialCardDelegate(
        [this](int row, TutorialCardDelegate::Part part) {
            if (part == TutorialCardDelegate::Part::YouTube)
                runDetached(openTutorialVideo(this, m_cards->video(row).youtubeUri(), m_services.opener),
                            QStringLiteral("tutorials"));
            else
                play(row);
        },
        grid));
    grid->setModel(m_cards);
    // A new filter can change the number of rows without changing the width, and then
    // resizeEvent() would not refit the grid. With the grid as context, the connection ends when a
    // later render drops it.
    connect(m_cards, &QAbstractItemModel::modelReset, grid, [grid] { grid->fit(); });
    m_list = grid;
    column->addWidget(grid);

    m_emptyFooter = new QWidget(page);
    m_emptyFooter->setObjectName(QStringLiteral("tutorialsEmpty"));
    auto* empty = new QVBoxLayout(m_emptyFooter);
    empty->setContentsMargins(0, 0, 0, 0);
    QLabel* none = plainLabel(QStringLiteral("No tutorials match those filters."), m_emptyFooter,
                              QStringLiteral("tutorialsEmptyText"));
    none->setAlignment(Qt::AlignCenter);
    empty->addWidget(none);
    QPushButton* all = pageButton(QStringLiteral("Show all tutorials"), QStringLiteral("tutorialsShowAll"),
                                  QStringLiteral("text"), m_emptyFooter);
    connect(all, &QPushButton::clicked, this, &TutorialsScreen::showAll);
    empty->addWidget(all, 0, Qt::AlignCenter);
    column->addWidget(m_emptyFooter);

    QLabel* more = plainLabel(QStringLiteral("More guides are on the way."), page,
                              QStringLiteral("tutorialsMore"), QStringLiteral("muted"));
    more->setAlignment(Qt::AlignCenter);
    column->addWidget(more);
    QPushButton* suggest = pageButton(QStringLiteral("Suggest a tutorial"),
                                      QStringLiteral("tutorialsSuggest"), QStringLiteral("outlined"), page);
    // The callback is optional and is tested at the click; without one the button does nothing.
    connect(suggest, &QPushButton::clicked, this, [this] {
        if (m_services.suggest)
            m_services.suggest();
    });
    column->addWidget(suggest, 0, Qt::AlignCenter);
    column->addStretch(1);
    return scroll;
}

// Applies the search text, device and topic together and brings the count, footer, chips and cards
// into line. Returns early when no catalogue is loaded or the page has not been built.
void TutorialsScreen::refilter() {
    if (!m_catalog || !m_count)
        return;
    std::vector<TutorialVideo> visible = m_catalog->filter(m_search->text(), m_platform, m_category);
    m_count->setText(countText(visible.size()));
    m_emptyFooter->setVisible(visible.empty());
    for (Chip* chip : m_platformChips)
        chip->setSelected(chip->property("key").toString() == m_platform);
    for (const auto& [key, chip] : m_categoryChips)
        chip->setSelected(key == m_category);
    // Comes last because it moves the list away, after the count and the footer have read it.
    m_cards->setVideos(std::move(visible), m_catalog->categories());
}

// The key is kept in the screen, not in the chip, so the choice survives a rebuilt page.
void TutorialsScreen::setPlatform(const QString& key) {
    m_platform = key;
    refilter();
}

void TutorialsScreen::setCategory(const QString& key) {
    m_category = key;
    refilter();
}

// The keys are reset before the box is cleared because clearing it runs refilter() through
// textChanged. The call at the end is still needed: a box that is already empty sends no signal.
void TutorialsScreen::showAll() {
    m_platform = QStringLiteral("all");
    m_category = QStringLiteral("all");
    m_search->clear();
    refilter();
}

// One player at a time: a press while one is open is ignored. The player takes its own copy of the
// video, so a later change of the filter or catalogue does not affect it.
void TutorialsScreen::play(int row) {
    if (m_player)
        return;
    // Copied, so that the screen's own set stays whole for the next player.
    TutorialPlayerScreen::Services services = m_services.player;
    services.opener = m_services.opener;
    m_player = new TutorialPlayerScreen(m_cards->video(row), std::move(services), this);
    connect(m_player, &TutorialPlayerScreen::closeRequested, this, &TutorialsScreen::closePlayer);
    m_pages->addWidget(m_player);
    m_pages->setCurrentWidget(m_player);
}

// The player is told it is hidden first, while its web view still exists. deleteLater() is needed
// because this runs from the player's own closeRequested signal, and deleting it at once would
// destroy the sender in the middle of its call. Clearing m_player lets play() open the next one.
void TutorialsScreen::closePlayer() {
    if (!m_player)
        return;
    m_player->closePlayer();
    m_pages->setCurrentWidget(m_library);
    m_pages->removeWidget(m_player);
    m_player->deleteLater();
    m_player = nullptr;
}

} // namespace dadav
