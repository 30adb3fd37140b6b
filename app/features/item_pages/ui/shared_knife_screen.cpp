// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/item_pages/ui/shared_knife_screen.h"

#include "core/api/api_exception.h"
#include "core/async/detached.h"
#include "core/errors/failure_text.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "data/edc_category.h"
#include "features/item_pages/knife_detail.h"
#include "features/item_pages/shared_knife.h"
#include "features/item_pages/ui/item_ratings_card.h"
#include "features/item_pages/ui/knife_detail_cards.h"
#include "features/moderation/moderation_repository.h"
#include "features/moderation/ui/report_sheet.h"
#include "features/vault/vault_providers.h"
#include "features/vault/widgets/ui/vault_page_parts.h"
#include "features/wishlist/wishlist_providers.h"
#include "shared/ambient_glow.h"
#include "shared/bottom_sheet.h"
#include "shared/error_state.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/hero_card.h"
#include "shared/modal_overlay.h"
#include "shared/offline_image.h"
#include "shared/page_parts.h"
#include "shared/section_label.h"
#include "shared/snack_bar.h"
#include "util/format.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Shows one knife that its owner shared by token, and lets the viewer add it to their own vault or
// to one of their wishlists. The provider for the token drives render(), which replaces the whole
// scrolled content for loading, error, gone or loaded. The add flows are coroutines that can
// outlast both that content and the screen, so they keep a guarded pointer and local copies across
// each wait. Their progress lives in m_busy and m_addedTo on the screen rather than in the
// widgets, which lets a rebuilt add bar pick up where the old one was.
const QColor kSharedMuted(0x8A, 0x90, 0x9C);
constexpr int kSharedMaxWidth = 720;

// The colour goes in through a style sheet, and QColor::name() yields only #rrggbb, so any alpha
// is lost: kSharedMuted becomes "color: #8a909c;". A later setStyleSheet on the returned label
// replaces this one, so such callers have to state the colour again.
QLabel* sharedText(const QString& key, const QString& text, const QFont& font, QColor colour,
                   QWidget* parent) {
    QLabel* label = plainLabel(text, parent, key);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    return label;
}

// Rethrows the stored exception to choose the wording by its type. An ApiException's message is
// shown as it is, while anything else gets the "Couldn’t add: " prefix in front of the general
// failure text. The error must not be null, since rethrowing a null exception_ptr is undefined.
QString addFailureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        return e.message();
    } catch (...) {
        return QStringLiteral("Couldn\u2019t add: ") + failureText(error);
    }
}

} // namespace

SharedKnifeScreen::SharedKnifeScreen(ProviderContainer& container, QString token, SharedKnifeOptions options,
                                     QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_token(std::move(token))
    , m_options(std::move(options))
    , m_haptics(readOr(container, hapticsProvider, std::shared_ptr<Haptics>())) {
    setObjectName(QStringLiteral("sharedKnifeScreen"));
    new AmbientGlow(AmbientGlow::defaultFirst(), AmbientGlow::defaultSecond(), *this);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("sharedScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // QScrollArea's viewport would otherwise paint an opaque background over whatever the screen
    // draws behind it; render() does the same for the content widget.
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* bar = new FrostedAppBar(QStringLiteral("Shared knife"), this);
    bar->setObjectName(QStringLiteral("sharedAppBar"));
    m_appBar = bar;
    connect(bar, &FrostedAppBar::backRequested, this,
            [this] { pageBack(m_container, m_options.back, QStringLiteral("/vault")); });
    // This comes last because fireImmediately runs render() during construction, and render()
    // needs m_scroll to exist. The callback ignores the values it is passed, as render() reads the
    // provider again itself.
    container.listen(this, sharedKnifeProvider(m_token), [this](const auto&, const auto&) { render(); },
                     {.fireImmediately = true});
}

// The screen has no layout, so both children are placed by hand on each resize. The scroll area
// takes the full rectangle and the bar overlaps its top, which is why the bar is raised afterwards
// to stay visible and clickable.
void SharedKnifeScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The body runs behind the translucent bar; its first line starts below it.
    m_scroll->setGeometry(rect());
    m_appBar->setGeometry(0, 0, width(), FrostedAppBar::kHeight);
    m_appBar->raise();
}

bool SharedKnifeScreen::signedIn() const {
    return sharedViewerSignedIn(m_container);
}

void SharedKnifeScreen::go(const QString& location) {
    pageGo(m_container, m_options.go, location);
}

// Maps the provider's value to one of four states and swaps in a freshly built content widget. It
// runs on each provider change, so everything built here must be able to vanish at the next call.
void SharedKnifeScreen::render() {
    AsyncValue<std::optional<Json>> row;
    try {
        row = m_container.read(sharedKnifeProvider(m_token));
    } catch (...) {
        // A read that throws is turned into an error value, so it ends in the same retry view as a
        // failed load.
        row = AsyncValue<std::optional<Json>>::error(std::current_exception());
    }
    // 0 is loading, 1 is error, 2 is loaded without a row and 3 is loaded with one. A value is
    // tested before an error, so if both are present the value wins. A loaded value holding
    // nullopt gives 2, the "gone" text.
    const int state = row.hasValue() ? (*row.valueOrNull() ? 3 : 2) : row.isError() ? 1 : 0;
    // Loading, error and gone look the same when repeated, so the existing widgets stay. State 3
    // is always rebuilt because the row's contents may have changed while the state number did
    // not.
    if (state == m_shownState && state != 3)
        return;
    m_shownState = state;
    delete m_content;
    // The add bar was a descendant of the content just deleted. Clearing the pointer makes
    // renderAddBar() return early until buildAddBar() creates a new one; otherwise a running add
    // would touch freed widgets.
    m_addBar = nullptr;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    if (state == 0) {
        auto* spinner =
            busyBar(content, QStringLiteral("sharedLoading"), QStringLiteral("Loading the shared knife"));
        spinner->setFixedWidth(160);
        column->addStretch(1);
        column->addWidget(spinner, 0, Qt::AlignCenter);
        column->addStretch(1);
    } else if (state == 1) {
        // The retry closure takes the container by reference and the token by copy, so it does not
        // reach through the screen when it runs. Invalidating the provider makes it load again,
        // and the listener then brings the result back to render().
        ProviderContainer& container = m_container;
        const QString token = m_token;
        column->addStretch(1);
        column->addWidget(
            new ErrorState(
                container,
                {.error = row.error(),
                 .onRetry = [&container, token] { container.invalidate(sharedKnifeProvider(token)); },
                 .message = kSharedLoadFailure},
                content),
            0, Qt::AlignCenter);
        column->addStretch(1);
    } else if (state == 2) {
        column->addStretch(1);
        auto* gone =
            sharedText(QStringLiteral("sharedGone"), kSharedGone, theme::uiFont(15), kSharedMuted, content);
        gone->setAlignment(Qt::AlignCenter);
        column->addWidget(gone);
        column->addStretch(1);
    } else {
        // Without a repository the origin is an empty QUrl, and the page is still built from the
        // row.
        const auto repository =
            readOr(m_container, vaultRepositoryProvider, std::shared_ptr<VaultRepository>());
        const QUrl origin = repository ? backendOrigin(*repository) : QUrl();
        column->addWidget(buildBody(sharedKnifeContent(**row.valueOrNull(), origin)));
    }
    m_content = content;
    m_scroll->setWidget(content);
    // Has to follow setWidget(), because QScrollArea turns autoFillBackground on for the widget it
    // is given; set earlier, it would be undone and the backdrop covered.
    content->setAutoFillBackground(false);
}

// Adds the sections from top to bottom, skipping those whose data is absent, and ends with the add
// bar and footnote, which are always there. `outer` is what the scroll area receives, `body` is
// the parent of the sections, and `column` is the layout that orders them.
QWidget* SharedKnifeScreen::buildBody(const SharedKnifeContent& c) {
    const auto [outer, body, column] = vaultPageColumn(
        QStringLiteral("sharedBody"), kSharedMaxWidth,
        QMargins(theme::spacing::lg, kTopBarInset(*this), theme::spacing::lg, theme::spacing::xxxl));
    const QColor accent = theme::color(theme::Role::Accent);

    // Only the owner label is upper-cased, as the suffix already is: "Blade fan" becomes "BLADE
    // FAN’S COLLECTION".
    column->addWidget(sharedText(QStringLiteral("sharedOwner"),
                                 c.ownerLabel.toUpper() + QStringLiteral("\u2019S COLLECTION"),
                                 theme::spaced(theme::monoFont(11), 1), accent, body));
    column->addWidget(
        sharedText(QStringLiteral("sharedBrand"), c.brand, theme::uiFont(12), kSharedMuted, body));
    column->addWidget(sharedText(QStringLiteral("sharedModel"), c.model, theme::uiFont(26, QFont::Bold),
                                 theme::color(theme::Role::Text), body));
    if (c.variant)
        column->addWidget(
            sharedText(QStringLiteral("sharedVariant"), *c.variant, theme::uiFont(14), kSharedMuted, body));

    if (c.photo) {
        auto* frame = new QWidget(body);
        frame->setObjectName(QStringLiteral("sharedPhotoFrame"));
        // The frame is fixed at the page's maximum width less both side margins, in a 16:10 shape.
        // Multiplying by 10 before dividing by 16 matters in integer arithmetic: a width of 640
        // gives 400, whereas 10 / 16 on its own would be 0.
        frame->setFixedSize(kSharedMaxWidth - 2 * theme::spacing::lg,
                            (kSharedMaxWidth - 2 * theme::spacing::lg) * 10 / 16);
        frame->setStyleSheet(
            QStringLiteral("#sharedPhotoFrame { background: #12141A; border-radius: 16px; }"));
        auto* image = new OfflineImage(m_container,
                                       OfflineImageOptions{.url = *c.photo,
                                                           .width = double(frame->width()),
                                                           .height = double(frame->height()),
                                                           .fit = BoxFit::Cover,
                                                           .decodeWidth = 1200},
                                       frame);
        image->setObjectName(QStringLiteral("sharedPhoto"));
        auto* report = new QToolButton(frame);
        report->setObjectName(QStringLiteral("sharedReportPhoto"));
        report->setAccessibleName(QStringLiteral("Report photo"));
        report->setToolTip(QStringLiteral("Report photo"));
        report->setText(QStringLiteral("\u2691"));
        // The radius of 18 in the style below is half this side, which makes the button a circle;
        // the 36 in the move() call is the same width and must change with it.
        report->setFixedSize(36, 36);
        report->setStyleSheet(QStringLiteral(
            "QToolButton { background: rgba(0,0,0,0.55); color: #E6E9EF; border-radius: 18px; }"));
        report->move(frame->width() - 36 - theme::spacing::sm, theme::spacing::sm);
        // Stays hidden until the lookup below yields an id, so no report is offered for a photo
        // that has none.
        report->hide();
        const QString url = *c.photo;
        // Loading, failure and a finished lookup without an id all leave the button hidden. Both
        // parts of the test are needed, since a loaded value can itself be nullopt.
        const auto follow = [this, report, url](const auto&, const auto&) {
            const auto id =
                readOr(m_container, reportablePooledImageProvider(url), AsyncValue<std::optional<QString>>());
            report->setVisible(id.hasValue() && id.valueOrNull()->has_value());
        };
        // The listener is registered on the button rather than the screen, because render() can
        // delete the button while the screen lives on, and the closure uses the button pointer.
        m_container.listen(report, reportablePooledImageProvider(url), follow, {.fireImmediately = true});
        connect(report, &QToolButton::clicked, this, [this, url] {
            // The id is read afresh at the click instead of being remembered from when the button
            // appeared, so a lookup that has since lost its value ends here without opening the
            // sheet.
            const auto id =
                readOr(m_container, reportablePooledImageProvider(url), AsyncValue<std::optional<QString>>());
            if (!id.hasValue() || !*id.valueOrNull())
                return;
            if (m_haptics)
                m_haptics->selectionClick();
            // The lambda takes its data as parameters, not captures. Parameters are kept in the
            // coroutine frame, while captures belong to the temporary lambda object, which is gone
            // by the time the coroutine resumes after a wait.
            runDetached(
                [](QWidget* context, ProviderContainer& container, QString target) -> QCoro::Task<void> {
                    (void)co_await showReportSheet(context, container, target,
                                                   QStringLiteral("product_image"),
                                                   QStringLiteral("Report photo"));
                }(this, m_container, **id.valueOrNull()),
                QStringLiteral("report photo"));
        });
        column->addWidget(frame, 0, Qt::AlignHCenter);
    } else {
        auto* glyph = sharedText(QStringLiteral("sharedGlyph"), edcCategory(c.category).glyph.toString(),
                                 theme::uiFont(58), kSharedMuted, body);
        glyph->setAlignment(Qt::AlignCenter);
        glyph->setFixedHeight(190);
        // Replaces the style sheet set by sharedText(), so the muted colour is repeated here along
        // with the background; the same holds for the photo note further down.
        glyph->setStyleSheet(QStringLiteral("color: #8A909C; background: #12141A; border-radius: 16px;"));
        column->addWidget(glyph);
    }
    // Checked apart from the photo branch above, so the note depends on this flag alone and not on
    // whether the glyph was drawn.
    if (c.photoWithheld) {
        auto* note = sharedText(
            QStringLiteral("sharedPhotoNote"),
            QStringLiteral(
                "Why no photo? Legal requirements \u2014 we can only show photos the owner took themselves."),
            theme::uiFont(11), kSharedMuted, body);
        note->setStyleSheet(
            QStringLiteral("color: #8A909C; border: 1px solid #272C38; border-radius: 10px; padding: 10px;"));
        column->addWidget(note);
    }
    if (c.currentValue) {
        auto* hero = new HeroCard(body);
        hero->setObjectName(QStringLiteral("sharedValue"));
        auto* inner = new QWidget(hero);
        hero->setChild(inner);
        auto* lines = new QVBoxLayout(inner);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->addWidget(new SectionLabel(QStringLiteral("Estimated value"), inner));
        lines->addWidget(sharedText(QStringLiteral("sharedValueAmount"), money(c.currentValue),
                                    theme::uiFont(30, QFont::Bold), theme::color(theme::Role::Text), inner));
        lines->addWidget(sharedText(QStringLiteral("sharedValueNote"),
                                    QStringLiteral("Estimate for information only \u2014 not an appraisal."),
                                    theme::uiFont(12), kSharedMuted, inner));
        column->addWidget(hero);
    }
    if (!c.specs.empty())
        column->addWidget(new DetailSpecTable(c.specs, body));
    if (c.ratingsShown)
        column->addWidget(new ItemRatingsCard(c.ratingPrice, c.ratingValue, c.ratingQuality, true, {}, {}, {},
                                              {}, QStringLiteral("Owner's take"), body));
    if (!c.journal.empty()) {
        auto* panel = new GlassPanel(body);
        panel->setObjectName(QStringLiteral("sharedJournal"));
        auto* inner = new QWidget(panel);
        panel->setChild(inner);
        auto* lines = new QVBoxLayout(inner);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->addWidget(new SectionLabel(QStringLiteral("FROM THE OWNER'S JOURNAL"), accent, inner));
        for (std::size_t i = 0; i < c.journal.size(); ++i) {
            // Dividers go between entries only, so three entries get two. The index also ends the
            // object names, starting at "sharedJournalDate-0".
            if (i > 0) {
                auto* divider = new QFrame(inner);
                theme::setVariant(*divider, QStringLiteral("divider"));
                lines->addWidget(divider);
            }
            const QString n = QString::number(i);
            lines->addWidget(sharedText(QStringLiteral("sharedJournalDate-") + n, c.journal[i].date,
                                        theme::monoFont(11), kSharedMuted, inner));
            lines->addWidget(sharedText(QStringLiteral("sharedJournalBody-") + n, c.journal[i].body,
                                        theme::uiFont(14), theme::color(theme::Role::Text), inner));
        }
        column->addWidget(panel);
    }
    column->addWidget(buildAddBar(body));
    auto* footnote =
        sharedText(QStringLiteral("sharedFootnote"),
                   QStringLiteral("Adds the specs to your collection \u2014 not the owner\u2019s price, "
                                  "photos, or notes."),
                   theme::uiFont(11), kSharedMuted, body);
    footnote->setAlignment(Qt::AlignCenter);
    column->addWidget(footnote);
    column->addStretch(1);
    return outer;
}

// Builds two alternative rows in one stack, the add buttons and the "Added to your …" line, and
// leaves it to renderAddBar() to show the right one. Since that reads m_busy and m_addedTo, a bar
// rebuilt in the middle of an add comes up disabled, and one rebuilt after success still shows the
// confirmation.
QWidget* SharedKnifeScreen::buildAddBar(QWidget* parent) {
    m_addBar = new QWidget(parent);
    m_addBar->setObjectName(QStringLiteral("sharedAddBar"));
    auto* stack = new QVBoxLayout(m_addBar);
    stack->setContentsMargins(0, theme::spacing::sm, 0, 0);
    auto* buttons = new QWidget(m_addBar);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    m_addVault = new QPushButton(QStringLiteral("+  Add to vault"), buttons);
    m_addVault->setObjectName(QStringLiteral("sharedAddVault"));
    m_addVault->setAccessibleName(QStringLiteral("Add to vault"));
    m_addWishlist = new QPushButton(QStringLiteral("\u2606  Wishlist"), buttons);
    m_addWishlist->setObjectName(QStringLiteral("sharedAddWishlist"));
    m_addWishlist->setAccessibleName(QStringLiteral("Wishlist"));
    theme::setVariant(*m_addWishlist, QStringLiteral("outlined"));
    row->addWidget(m_addVault, 1);
    row->addWidget(m_addWishlist, 1);
    stack->addWidget(buttons);
    m_added = new QWidget(m_addBar);
    auto* addedRow = new QHBoxLayout(m_added);
    addedRow->setContentsMargins(0, 0, 0, 0);
    addedRow->addWidget(sharedText(QStringLiteral("sharedAddedIcon"), QStringLiteral("\u2714"),
                                   theme::uiFont(16), theme::color(theme::Role::Accent), m_added));
    m_addedText = sharedText(QStringLiteral("sharedAddedText"), QString(), theme::uiFont(14),
                             theme::color(theme::Role::Text), m_added);
    addedRow->addWidget(m_addedText, 1);
    auto* open = new QPushButton(QStringLiteral("Open"), m_added);
    open->setObjectName(QStringLiteral("sharedAddedOpen"));
    theme::setVariant(*open, QStringLiteral("text"));
    addedRow->addWidget(open);
    stack->addWidget(m_added);
    connect(m_addVault, &QPushButton::clicked, this,
            [this] { runDetached(addToVault(), QStringLiteral("shared add to vault")); });
    connect(m_addWishlist, &QPushButton::clicked, this,
            [this] { runDetached(addToWishlist(), QStringLiteral("shared add to wishlist")); });
    connect(open, &QPushButton::clicked, this, [this] {
        // m_addedTo holds the place name set by finishAdding(), "vault" or "wishlist", and doubles
        // as the word in the confirmation text. Changing that wording would also change where Open
        // leads.
        go(m_addedTo == QStringLiteral("wishlist") ? QStringLiteral("/wishlist") : QStringLiteral("/vault"));
    });
    renderAddBar();
    return m_addBar;
}

// Brings the bar in line with m_busy and m_addedTo. It does nothing when no bar exists, which
// happens if an add finishes while the page shows loading, error or gone.
void SharedKnifeScreen::renderAddBar() {
    if (!m_addBar)
        return;
    // Hides the container of both add buttons at once, so the row takes no space beside the
    // confirmation.
    m_addVault->parentWidget()->setVisible(!m_addedTo);
    m_added->setVisible(m_addedTo.has_value());
    if (m_addedTo)
        m_addedText->setText(QStringLiteral("Added to your ") + *m_addedTo + u'.');
    m_addVault->setEnabled(!m_busy);
    m_addWishlist->setEnabled(!m_busy);
    m_addVault->setText(m_busy ? QStringLiteral("Adding\u2026") : QStringLiteral("+  Add to vault"));
}

void SharedKnifeScreen::setBusy(bool busy) {
    m_busy = busy;
    renderAddBar();
}

// Gate for both add flows. A running or completed add is refused silently, and a signed-out viewer
// is sent to the login page with nothing started, so the add has to be tapped again afterwards. It
// does not set the busy flag; the caller must do that before its first wait to keep a second tap
// out.
bool SharedKnifeScreen::startsAdding() {
    if (m_busy || m_addedTo)
        return false;
    if (!signedIn()) {
        go(QStringLiteral("/login"));
        return false;
    }
    return true;
}

// Common ending of both add flows. The screen may be destroyed during any wait, so it is reached
// only through `self`, and the other arguments are taken by value to live in the coroutine frame.
QCoro::Task<void> SharedKnifeScreen::finishAdding(QPointer<SharedKnifeScreen> self,
                                                  std::shared_ptr<Haptics> haptics,
                                                  std::exception_ptr failure, std::function<void()> refresh,
                                                  QString place) {
    if (failure) {
        co_await buzzAndShow(self, haptics, addFailureText(failure));
    } else {
        if (haptics)
            haptics->heavyImpact();
        // Runs whether or not the screen still exists, because the add has succeeded and the
        // cached lists are out of date either way.
        refresh();
        if (self)
            self->m_addedTo = std::move(place);
    }
    // Tested again since the failure branch may have waited in between. m_addedTo is set before
    // this point, so the redraw in setBusy() goes straight to the confirmation; after a failure it
    // is still empty and the buttons become usable again.
    if (self)
        self->setBusy(false);
}

// Adds the shared knife to the vault by token. Everything needed after the wait is copied into
// locals first, because `this` may be gone when the coroutine resumes.
QCoro::Task<void> SharedKnifeScreen::addToVault() {
    if (!startsAdding())
        co_return;
    QPointer<SharedKnifeScreen> self(this);
    ProviderContainer& container = m_container;
    const auto haptics = m_haptics;
    const QString token = m_token;
    setBusy(true);
    // C++ does not allow co_await inside a catch block, so the exception is stored here and dealt
    // with after the try.
    std::exception_ptr failure;
    try {
        const auto repository = container.read(vaultRepositoryProvider);
        (void)co_await repository->addShared(token);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await finishAdding(
        self, haptics, failure, [&container] { container.invalidate(vaultListProvider); },
        QStringLiteral("vault"));
}

// Runs in two stages: load the viewer's wishlists, then add to the one picked from a bottom sheet.
// The busy flag covers each request but is dropped while the sheet waits for a choice, so
// dismissing the sheet leaves the buttons usable.
QCoro::Task<void> SharedKnifeScreen::addToWishlist() {
    if (!startsAdding())
        co_return;
    QPointer<SharedKnifeScreen> self(this);
    ProviderContainer& container = m_container;
    const auto haptics = m_haptics;
    const QString token = m_token;
    setBusy(true);
    std::vector<Wishlist> lists;
    std::exception_ptr failure;
    try {
        const auto repository = container.read(wishlistRepositoryProvider);
        lists = co_await repository->lists();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (haptics)
            co_await haptics->error();
        // The haptic call above is a wait as well, so the screen is checked after it and not
        // before.
        if (self) {
            setBusy(false);
            showSnackBar(self, SnackBarRequest{.text = QStringLiteral("Couldn\u2019t load your wishlists: ") +
                                                       failureText(failure)});
        }
        co_return;
    }
    // From here to the sheet the code uses `this` directly without another wait, so one check is
    // enough.
    if (!self)
        co_return;
    setBusy(false);
    if (lists.empty()) {
        // Having no wishlists is not treated as an error: the message stays until dismissed and
        // its action leads to the wishlist page. The action tests `self` because it may be pressed
        // after the screen has gone.
        showSnackBar(this, SnackBarRequest{.text = kSharedNoWishlists,
                                           .duration = SnackBarRequest::kUntilDismissed,
                                           .actionLabel = QStringLiteral("Wishlist"),
                                           .onAction = [self] {
                                               if (self)
                                                   self->go(QStringLiteral("/wishlist"));
                                           }});
        co_return;
    }
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("sharedWishlistSheet"));
    auto* column = new QVBoxLayout(sheet);
    column->addWidget(new SectionLabel(QStringLiteral("Add to wishlist"), sheet));
    for (const Wishlist& list : lists) {
        auto* row =
            new QPushButton(QStringLiteral("\u2606  ") + list.name + QStringLiteral("   \u203A"), sheet);
        row->setObjectName(QStringLiteral("sharedWishlist-") + list.id);
        row->setAccessibleName(list.name);
        theme::setVariant(*row, QStringLiteral("outlined"));
        const QString id = list.id;
        // Finishing the overlay with the list's id is what resumes the coroutine waiting on the
        // sheet below. The overlay is looked up from the sheet at click time, as none exists yet
        // while the rows are being built.
        connect(row, &QPushButton::clicked, sheet, [sheet, id, haptics] {
            if (haptics)
                haptics->selectionClick();
            if (ModalOverlay* overlay = ModalOverlay::of(sheet))
                overlay->finish(id);
        });
        column->addWidget(row);
    }
    const ModalResult chosen = co_await showModalBottomSheet(this, sheet);
    // An empty result means the sheet closed without a choice. Nothing needs undoing, since the
    // busy flag was cleared before the sheet opened.
    if (!chosen || !self)
        co_return;
    const QString listId = chosen->toString();
    setBusy(true);
    try {
        const auto repository = container.read(vaultRepositoryProvider);
        (void)co_await repository->addSharedToWishlist(token, listId);
    } catch (...) {
        // `failure` can be reused because a failed list load has already returned, so it is still
        // null when this second request starts.
        failure = std::current_exception();
    }
    co_await finishAdding(
        self, haptics, failure,
        [&container, listId] {
            // Both the overview of lists and the items of the chosen list are refreshed, as the
            // new entry affects what each has cached.
            container.invalidate(wishlistListsProvider);
            container.invalidate(wishlistItemsProvider(listId));
        },
        QStringLiteral("wishlist"));
}

} // namespace dadav
