// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/giveaways/ui/giveaway_cards.h"

#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "core/state/async_value.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/giveaways/creator_giveaways_repository.h"
#include "features/giveaways/giveaways_page.h"
#include "features/giveaways/giveaways_repository.h"
#include "features/giveaways/ui/creator_giveaway_card.h"
#include "shared/error_state.h"
#include "shared/fullscreen_image_viewer.h"
#include "shared/offline_image.h"
#include "shared/page_parts.h"

#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Builds three parts of the giveaways page: the running giveaway with its entry button, the
// member's won prizes, and the hosted giveaways open now. The first is fed from outside through
// setGiveaway() and keeps its own busy and error state, which enter() changes and renderEntry()
// turns into what is visible. The other two listen to a provider, rebuild their whole content on
// each change and emit rendered() once the new content stands.
constexpr int kPhotoHeight = 260;

const QString kEntryFootnote = QStringLiteral(
    "Active referrals add 2 bonus entries each. By entering you confirm you're a U.S. resident, 18 "
    "or older, and agree to the Official Rules.");

// The prize photo on its dark backdrop; a click opens the loaded picture full screen. A picture that
// cannot be had takes the frame away with it.
class PrizePhoto final : public QWidget {
public:
    PrizePhoto(ProviderContainer& container, const QString& url, QWidget* parent)
        : QWidget(parent)
        , m_container(container) {
        setObjectName(QStringLiteral("giveawayPhoto"));
        setAccessibleName(QStringLiteral("Prize photo"));
        setCursor(Qt::PointingHandCursor);
        // A plain QWidget subclass does not paint a style sheet background unless this attribute
        // is set.
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                          .arg(theme::color(theme::Role::Background).name())
                          .arg(theme::radius::field));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        // The failure callback can run after this widget is gone, so it holds a guarded pointer
        // instead of `this`.
        QPointer<PrizePhoto> self(this);
        m_image = new OfflineImage(container,
                                   {.url = url,
                                    .height = kPhotoHeight,
                                    .fit = BoxFit::Contain,
                                    .errorBuilder =
                                        [self] {
                                            // Hidden on the next turn: the view is still placing its
                                            // failure view now.
                                            QTimer::singleShot(0, self, [self] {
                                                if (self)
                                                    self->hide();
                                            });
                                            // The image view needs some widget to place for its
                                            // failure; a blank one will do, as the whole frame is
                                            // about to hide.
                                            return new QWidget;
                                        }},
                                   this);
        column->addWidget(m_image);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QWidget::mouseReleaseEvent(event);
        // While the picture is loading or has failed there is nothing to enlarge, so the click is
        // ignored.
        if (event->button() != Qt::LeftButton || m_image->shown() != OfflineImage::Shown::Picture)
            return;
        runDetached(showFullscreenImageViewer(*this, *m_container.read(hapticsProvider), m_image->picture()),
                    QStringLiteral("Giveaway photo viewer"));
    }

private:
    ProviderContainer& m_container;
    OfflineImage* m_image = nullptr;
};

// Titles and prizes are data, and a QLabel left to guess would render markup in them. With plain
// text a title such as "<b>Knife</b>" shows its tags literally.
QLabel* cardText(QWidget* parent, const QString& key, const QFont& font, theme::Role role) {
    QLabel* label = themedLabel(QString(), font, role, parent, key);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// All pieces are created once and kept; later updates only change their texts and visibility. The
// exception is the photo, which setPhoto() inserts above them when there is one.
CurrentGiveawayCard::CurrentGiveawayCard(ProviderContainer& container, QWidget* parent)
    : GlassPanel(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("giveawayCurrentCard"));
    auto* body = new QWidget(this);
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(theme::spacing::sm);
    m_ends = cardText(body, QStringLiteral("giveawayEnds"),
                      theme::spaced(theme::monoFont(11, QFont::DemiBold), 1.5), theme::Role::SecondAccent);
    m_title =
        cardText(body, QStringLiteral("giveawayTitle"), theme::uiFont(24, QFont::Bold), theme::Role::Text);
    m_prize = cardText(body, QStringLiteral("giveawayPrize"), theme::uiFont(15), theme::Role::MutedText);
    m_checkIn = cardText(body, QStringLiteral("giveawayCheckIn"), theme::uiFont(13), theme::Role::Text);
    m_value = cardText(body, QStringLiteral("giveawayValue"), theme::uiFont(13, QFont::DemiBold),
                       theme::Role::Text);
    m_signIn = cardText(body, QStringLiteral("giveawaySignInToEnter"), theme::uiFont(14, QFont::DemiBold),
                        theme::Role::Text);
    m_signIn->setText(QStringLiteral("Sign in to enter — a free account is all it takes."));
    m_enter =
        keyedButton(QStringLiteral("Enter the giveaway"), QStringLiteral("giveawayEnter"), QString(), body);
    m_enter->setMinimumHeight(44);
    m_ticketsLabel = cardText(body, QStringLiteral("giveawayTickets"), theme::uiFont(15, QFont::DemiBold),
                              theme::Role::Accent);
    m_errorLabel =
        cardText(body, QStringLiteral("giveawayEntryError"), theme::uiFont(12), theme::Role::Error);
    m_errorLabel->setAccessibleDescription(QStringLiteral("Entry error"));
    QLabel* footnote = mutedNote(kEntryFootnote, body, QStringLiteral("giveawayFootnote"));
    m_column->addWidget(m_ends);
    m_column->addWidget(m_title);
    m_column->addWidget(m_prize);
    m_column->addWidget(m_checkIn);
    m_column->addWidget(m_value);
    m_column->addSpacing(theme::spacing::xs);
    m_column->addWidget(m_signIn);
    m_column->addWidget(m_enter);
    m_column->addWidget(m_ticketsLabel);
    m_column->addWidget(m_errorLabel);
    m_column->addWidget(footnote);
    setChild(body);
    connect(m_enter, &QPushButton::clicked, this,
            [this] { runDetached(enter(), QStringLiteral("Giveaway enter")); });
}

void CurrentGiveawayCard::setGiveaway(const Giveaway& giveaway, int tickets, bool signedIn) {
    // Only a change of id clears the error, so a refresh of the same giveaway keeps the message on
    // screen. The busy flag is left alone: an entry still under way holds the button disabled
    // until enter() returns.
    if (giveaway.id() != m_id) {
        // Another giveaway starts with a fresh entry state.
        m_id = giveaway.id();
        m_error.reset();
    }
    m_tickets = tickets;
    m_signedIn = signedIn;
    const std::optional<QString> url = giveaway.imageUrl();
    // An empty address is turned into none here, so setPhoto() sees either a real address or
    // nothing.
    setPhoto(url && !url->isEmpty() ? url : std::nullopt);
    m_ends->setText(giveawayEndsLine(giveaway));
    m_title->setText(giveaway.title());
    m_prize->setText(giveaway.prize());
    m_prize->setVisible(!giveaway.prize().isEmpty());
    m_checkIn->setText(giveawayCheckInNote(giveaway));
    const std::optional<double> value = giveaway.prizeValueUsd();
    // Without a known value the text is emptied and the line hidden, so no earlier giveaway's
    // figure stays behind.
    m_value->setText(value ? approximateRetailValue(*value) : QString());
    m_value->setVisible(value.has_value());
    // Runs last because it reads the tickets and sign-in state stored above.
    renderEntry();
}

void CurrentGiveawayCard::setPhoto(const std::optional<QString>& url) {
    // An unchanged address keeps the photo it has, so a refresh does not load it again; this holds
    // also for a photo that hid itself after failing. No address before and none now ends here
    // too. Going from one address to another removes the old photo and builds a new one, and going
    // to none only removes it.
    if (url.value_or(QString()) == m_photoUrl && (m_photo || !url))
        return;
    if (m_photo) {
        // Hidden at once so the old and new photos never share the column while the deletion waits
        // for the event loop.
        m_photo->hide();
        m_photo->deleteLater();
    }
    m_photoUrl = url.value_or(QString());
    if (!url)
        return;
    // The column's parent is the card's body, where the other lines live as well. Index 0 puts the
    // photo above the end line.
    auto* photo = new PrizePhoto(m_container, *url, m_column->parentWidget());
    m_column->insertWidget(0, photo);
    m_photo = photo;
}

void CurrentGiveawayCard::renderEntry() {
    // Exactly one of three pieces shows: the sign-in line when signed out, the button when signed
    // in with 0 tickets, the ticket line from 1 ticket on. The error line is independent of them.
    m_signIn->setVisible(!m_signedIn);
    m_enter->setVisible(m_signedIn && m_tickets < 1);
    m_enter->setEnabled(!m_busy);
    const QString label = m_busy ? QStringLiteral("Entering…") : QStringLiteral("Enter the giveaway");
    m_enter->setText(label);
    // The accessible name was set apart from the text, so it has to follow the change to
    // "Entering…" and back.
    m_enter->setAccessibleName(label);
    m_ticketsLabel->setVisible(m_signedIn && m_tickets >= 1);
    m_ticketsLabel->setText(giveawayTicketsText(m_tickets));
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
}

QCoro::Task<void> CurrentGiveawayCard::enter() {
    // One entry at a time: a second call while the first is waiting returns without sending
    // anything.
    if (m_busy)
        co_return;
    // The card may be destroyed or given another giveaway during the wait. What is needed from it
    // is copied beforehand, and the guarded pointer tells afterwards whether it still exists.
    QPointer<CurrentGiveawayCard> self(this);
    ProviderContainer& container = m_container;
    const QString id = m_id;
    // Set and rendered before the wait, so the button is disabled and the last error gone while
    // the request runs.
    m_busy = true;
    m_error.reset();
    renderEntry();
    // The result is an error text, or nothing on success. Success does not touch the ticket count
    // here; the ticket line appears when setGiveaway() brings a new count.
    const std::optional<QString> error = co_await enterRunningGiveaway(container, id);
    // This check must come before the first use of a member after the wait.
    if (!self)
        co_return;
    m_busy = false;
    // The message belongs to the giveaway that was asked for. If another one has taken the card
    // meanwhile it is dropped, but the button is freed in both cases.
    if (m_id == id)
        m_error = error;
    renderEntry();
}

MyPrizes::MyPrizes(ProviderContainer& container, std::function<void(const QString&)> go, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_go(std::move(go)) {
    setObjectName(QStringLiteral("giveawayPrizes"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // The listener covers later changes of the claims, and the direct render() fills the section
    // at once with the present state.
    container.listen(this, giveawayClaimsProvider, [this](const auto&, const auto&) { render(); });
    render();
}

void MyPrizes::render() {
    // The old content is swapped out first, because everything below is parented to the new
    // m_content.
    QVBoxLayout* column = replacePageContent(m_content, *m_column, this);
    column->setSpacing(theme::spacing::md);
    // A local copy of the state, which keeps the claims alive through the loop below.
    const AsyncValue<std::vector<GiveawayClaim>> claims = m_container.read(giveawayClaimsProvider);
    // A missing value counts as failed only with an error beside it; without one it is still
    // loading. Claims already known stay listed during a reload.
    const bool failed = claims.isError() || (!claims.hasValue() && claims.hasError());
    if (failed) {
        QPushButton* retry =
            keyedButton(QStringLiteral("Could not check your prizes. Tap to retry."),
                        QStringLiteral("giveawayPrizesRetry"), QStringLiteral("text"), m_content);
        connect(retry, &QPushButton::clicked, this,
                [this] { m_container.invalidate(giveawayClaimsProvider); });
        column->addWidget(retry, 0, Qt::AlignLeft);
    } else if (!claims.hasValue()) {
        QProgressBar* bar =
            busyBar(m_content, QStringLiteral("giveawayPrizesLoading"), QStringLiteral("Loading"));
        bar->setFixedHeight(3);
        column->addWidget(bar);
    } else {
        for (const GiveawayClaim& claim : claims.value()) {
            auto* panel = new GlassPanel(m_content);
            panel->setObjectName(QStringLiteral("giveawayPrize_") + claim.id());
            auto* body = new QWidget(panel);
            auto* rows = new QVBoxLayout(body);
            rows->setContentsMargins(0, 0, 0, 0);
            rows->setSpacing(theme::spacing::sm);
            QLabel* title = cardText(body, QStringLiteral("giveawayPrizeTitle"),
                                     theme::uiFont(16, QFont::Bold), theme::Role::Text);
            title->setText(QStringLiteral("You won: ") + claim.title());
            rows->addWidget(title);
            QLabel* prize = cardText(body, QStringLiteral("giveawayPrizeText"), theme::uiFont(14),
                                     theme::Role::MutedText);
            prize->setText(claim.prize());
            rows->addWidget(prize);
            const QString label = prizeActionLabel(claim);
            // A prize that is claimed, shipped or unavailable gets the quieter outlined button;
            // one still waiting for its claim keeps the default style.
            QPushButton* action = keyedButton(label, QStringLiteral("giveawayPrizeAction"),
                                              claim.claimed() || claim.shipped() || claim.unavailable()
                                                  ? QStringLiteral("outlined")
                                                  : QString(),
                                              body);
            const std::optional<QString> location = giveawayClaimLocation(claim.id());
            // The location is captured by value, since the claim it came from does not outlive
            // this render. Without a location the button stays but leads nowhere.
            connect(action, &QPushButton::clicked, this, [this, location] {
                if (location)
                    m_go(*location);
            });
            rows->addWidget(action, 0, Qt::AlignLeft);
            panel->setChild(body);
            column->addWidget(panel);
        }
    }
    // No claims leave the column empty and the section hides itself; a retry button or loading bar
    // counts as content.
    const bool empty = column->count() == 0;
    // isVisibleTo() asks whether the section would show with its parent, so the answer holds while
    // the page itself is hidden. setVisible() is then called only on a real change: empty and
    // showing hides it, filled and hidden shows it. Without a parent it is called every time.
    if (empty == isVisibleTo(parentWidget()) || !parentWidget())
        setVisible(!empty);
    Q_EMIT rendered();
}

HostedGiveawaysSection::HostedGiveawaysSection(ProviderContainer& container, UrlOpener open, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_open(std::move(open)) {
    setObjectName(QStringLiteral("giveawaysHosted"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    container.listen(this, creatorGiveawaysBrowseProvider, [this](const auto&, const auto&) { render(); });
    render();
}

void HostedGiveawaysSection::render() {
    QVBoxLayout* column = replacePageContent(m_content, *m_column, this);
    column->setSpacing(theme::spacing::sm);
    const AsyncValue<CreatorGiveawayBrowse> browse = m_container.read(creatorGiveawaysBrowseProvider);
    // An error without any value fails the section, while a reload that still has its value goes
    // on to the list.
    if (browse.isError() || (!browse.hasValue() && browse.hasError())) {
        ErrorStateOptions options;
        options.compact = true;
        options.error = browse.error();
        options.message = QStringLiteral("Couldn't load creator giveaways.");
        options.onRetry = [this] { m_container.invalidate(creatorGiveawaysBrowseProvider); };
        auto* panel = new ErrorState(m_container, std::move(options), m_content);
        panel->setObjectName(QStringLiteral("giveawaysHostedError"));
        column->addWidget(panel);
    } else if (!browse.hasValue()) {
        QProgressBar* bar =
            busyBar(m_content, QStringLiteral("giveawaysHostedLoading"), QStringLiteral("Loading"));
        bar->setFixedSize(96, 3);
        column->addWidget(bar, 0, Qt::AlignLeft);
    } else {
        // Refers into `browse`, so that local copy has to live until the cards are built.
        const CreatorGiveawayBrowse& record = browse.value();
        // The open ones are picked with a single reading of the clock, so the whole list is cut at
        // the same moment.
        const std::vector<CreatorGiveaway> open =
            openHostedGiveaways(record, creatorGiveawaysClock(m_container).nowUtc());
        // The note stands in for the cards; the loop below then has nothing to add.
        if (open.empty())
            column->addWidget(mutedNote(QStringLiteral("No creator giveaways are open right now."), m_content,
                                        QStringLiteral("giveawaysHostedEmpty")));
        for (const CreatorGiveaway& giveaway : open) {
            // A giveaway missing from the counts is shown with 0 entries, and `entered` is true
            // only when its id is among the viewer's own entries.
            column->addWidget(new CreatorGiveawayCard(m_container,
                                                      {.giveaway = giveaway,
                                                       .entries = record.counts.value(giveaway.id(), 0),
                                                       .entered = record.myEntries.contains(giveaway.id()),
                                                       .viewerId = record.viewerId,
                                                       .compact = true,
                                                       .open = m_open},
                                                      m_content));
            column->addSpacing(theme::spacing::xs);
        }
    }
    // Emitted last, after the failure, loading and list branches alike, so a receiver finds the
    // finished content.
    Q_EMIT rendered();
}

} // namespace dadav
