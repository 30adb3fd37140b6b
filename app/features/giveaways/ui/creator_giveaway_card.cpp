// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/giveaways/ui/creator_giveaway_card.h"

#include "core/async/clock.h"
#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "core/router/route_location.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/giveaways/creator_giveaway_card.h"
#include "features/giveaways/creator_giveaways_repository.h"
#include "features/giveaways/ui/creator_giveaway_style.h"
#include "shared/offline_image.h"
#include "shared/page_parts.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace dadav {

// Builds the card for a hosted giveaway and carries out its taps. The constructor works out the
// view once from the giveaway, the entry count and the viewer; after that only the countdown, the
// entry button and the error line change. A tap on the button goes through act(), either to the
// browser or to the entry controller, whose stateChanged signal comes back through renderEntry().
// A tap elsewhere on the card opens the giveaway's page.
void openCreatorGiveawayLink(const CreatorGiveaway& giveaway, UrlOpener open) {
    const std::optional<QString> url = giveaway.url();
    if (!url || !webAddress(*url))
        return;
    // The address and the opener are parameters, not captures: a coroutine keeps its parameters in
    // its own frame, while captures would die with this temporary lambda at the first wait.
    runDetached(
        [](QString address, UrlOpener opener) -> QCoro::Task<void> {
            (void)co_await openWebAddress(std::move(address), std::move(opener));
        }(*url, std::move(open)),
        QStringLiteral("Open hosted giveaway"));
}

void openCreatorGiveawayPage(ProviderContainer& container, const QString& id) {
    // Worked out before the haptic click, so an id that opens nothing gives no feedback either.
    const auto location = segmentLocation(QStringLiteral("/giveaways/creators/"), id);
    if (!location)
        return;
    // Haptics and router are each optional: without one, the other still works.
    if (const auto haptics = readOr(container, hapticsProvider, {}))
        haptics->selectionClick();
    if (const auto router = readOr(container, routerProvider, {}))
        (void)router->push(*location);
}

// The clock is kept by reference and must outlive the label.
CreatorGiveawayCountdown::CreatorGiveawayCountdown(Timestamp drawsAt, Clock& clock, QWidget* parent)
    : QLabel(parent)
    , m_drawsAt(drawsAt)
    , m_clock(clock) {
    setObjectName(QStringLiteral("creatorGiveawayCountdown"));
    setFont(creator_giveaway_style::countdownFont());
    setStyleSheet(QStringLiteral("color: %1;").arg(theme::color(theme::Role::Accent).name()));
    // Only the interval is set here; showEvent() starts the timer, so a label that is never shown
    // never ticks.
    m_tick.setInterval(std::chrono::seconds(1));
    connect(&m_tick, &QTimer::timeout, this, &CreatorGiveawayCountdown::refresh);
    // Gives the label its text, and so its size, before it is first shown.
    refresh();
}

void CreatorGiveawayCountdown::setDrawsAt(Timestamp drawsAt) {
    m_drawsAt = drawsAt;
    // Shows the new time at once, even when hidden, instead of up to a second later.
    refresh();
}

void CreatorGiveawayCountdown::refresh() {
    const QString line = creatorGiveawayCountdownLine(m_drawsAt, m_clock.nowUtc());
    // A line such as "Draws in 2d 3h 4m" stays the same for many ticks in a row. Writing only on a
    // change spares repaints and keeps the accessible name from being set every second.
    if (line != text()) {
        setText(line);
        setAccessibleName(line);
    }
}

void CreatorGiveawayCountdown::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    // The text may be old after a time out of sight, and the first tick is still a second away.
    refresh();
    m_tick.start();
}

void CreatorGiveawayCountdown::hideEvent(QHideEvent* event) {
    m_tick.stop();
    QLabel::hideEvent(event);
}

CreatorGiveawayCard::CreatorGiveawayCard(ProviderContainer& container, CreatorGiveawayCardOptions options,
                                         QWidget* parent)
    : GlassPanel(parent)
    , m_container(container)
    , m_options(std::move(options)) {
    setObjectName(QStringLiteral("creatorGiveawayCard"));
    // Refers to the member, since `options` has already been moved from.
    const CreatorGiveaway& giveaway = m_options.giveaway;
    Clock& clock = creatorGiveawaysClock(container);
    // Taken at this one moment: a draw time that passes later changes the countdown, but not the
    // label or the action.
    const CreatorGiveawayCardView view = creatorGiveawayCardView(
        giveaway, m_options.entries, m_options.entered, m_options.viewerId, clock.nowUtc());
    // Falls back to the byline so the card still has a name when the title is empty.
    setAccessibleName(view.title.isEmpty() ? view.byline : view.title);

    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::xs);
    const std::optional<QString> photo = giveaway.imageUrl();
    if (!m_options.compact && photo && !photo->isEmpty()) {
        // Fitted whole on a dark ground; a photo that fails leaves no space.
        auto holder = std::make_shared<QPointer<QWidget>>();
        // The error builder needs the image it belongs to, which does not exist yet, so both share
        // a holder that is filled in after construction. It holds a QPointer, which owns nothing
        // and turns null when the image is deleted.
        auto* image = new OfflineImage(container,
                                       {.url = *photo,
                                        .height = creator_giveaway_style::kPhotoHeight,
                                        .fit = BoxFit::Contain,
                                        .errorBuilder =
                                            [holder] {
                                                // Hiding waits for the next event-loop turn, so the
                                                // image is not changed while it is still calling
                                                // this builder. With `shown` as the context, the
                                                // call is dropped if the image is deleted first.
                                                if (QWidget* shown = *holder)
                                                    QTimer::singleShot(0, shown, [shown] { shown->hide(); });
                                                // The builder has to return a widget; this one is
                                                // empty and goes out of sight with the image.
                                                return new QWidget;
                                            }},
                                       content);
        *holder = image;
        image->setObjectName(QStringLiteral("creatorGiveawayCardPhoto"));
        image->setStyleSheet(QStringLiteral("background: %1; border-top-left-radius: 12px; "
                                            "border-top-right-radius: 12px;")
                                 .arg(creator_giveaway_style::photoGround().name()));
        column->addWidget(image);
        column->addSpacing(theme::spacing::sm);
    }
    QLabel* byline = themedLabel(view.byline, creator_giveaway_style::bylineFont(), theme::Role::SecondAccent,
                                 content, QStringLiteral("creatorGiveawayCardByline"));
    column->addWidget(byline);
    column->addWidget(themedLabel(view.title, creator_giveaway_style::titleFont(), theme::Role::Text, content,
                                  QStringLiteral("creatorGiveawayCardTitle")));
    if (!m_options.compact) {
        QLabel* prize = themedLabel(QString(), creator_giveaway_style::prizeFont(), theme::Role::MutedText,
                                    content, QStringLiteral("creatorGiveawayCardPrize"));
        // Two lines at most, cut with an ellipsis.
        prize->setWordWrap(false);
        // The label has no laid-out width yet, so the text is cut for the fixed kTextWidth. A
        // later resize wraps the text again but does not cut it anew.
        prize->setText(
            creator_giveaway_style::twoLines(view.prize, prize->font(), creator_giveaway_style::kTextWidth));
        prize->setWordWrap(true);
        column->addWidget(prize);
    }
    column->addSpacing(theme::spacing::xs);
    column->addWidget(new CreatorGiveawayCountdown(giveaway.drawsAt(), clock, content));
    column->addWidget(themedLabel(view.label, creator_giveaway_style::labelFont(), theme::Role::MutedText,
                                  content, QStringLiteral("creatorGiveawayCardLabel")));
    column->addSpacing(theme::spacing::sm);
    // m_button is set only in this branch and stays null when a status text takes its place, so
    // later code must test it.
    if (view.actionIsButton()) {
        m_button =
            keyedButton(view.actionText, QStringLiteral("creatorGiveawayCardAction"), QString(), content);
        connect(m_button, &QPushButton::clicked, this, &CreatorGiveawayCard::act);
        column->addWidget(m_button, 0, Qt::AlignLeft);
    } else {
        column->addWidget(themedLabel(view.actionText, creator_giveaway_style::statusFont(),
                                      view.action == CreatorGiveawayAction::Closed ? theme::Role::MutedText
                                                                                   : theme::Role::Accent,
                                      content, QStringLiteral("creatorGiveawayCardStatus")));
    }
    m_error = themedLabel(QString(), creator_giveaway_style::labelFont(), theme::Role::Error, content,
                          QStringLiteral("creatorGiveawayCardError"));
    // A hidden label takes no room in the column until there is an error to show.
    m_error->hide();
    column->addWidget(m_error);
    setChild(content);

    // Made with the card as parent, so it is deleted with it. The signal is connected after the
    // button and the error label exist, because renderEntry() uses both.
    m_entry = new CreatorGiveawayEntryController(container, this);
    connect(m_entry, &CreatorGiveawayEntryController::stateChanged, this, [this] { renderEntry(); });
    setTapHandler([this] { openCreatorGiveawayPage(m_container, m_options.giveaway.id()); });
}

void CreatorGiveawayCard::act() {
    const CreatorGiveaway& giveaway = m_options.giveaway;
    if (giveaway.isExternal()) {
        // Passes a copy of the opener, so the button works again on the next click.
        openCreatorGiveawayLink(giveaway, m_options.open);
        return;
    }
    // Returns at once; progress and failure arrive later through stateChanged.
    runDetached(m_entry->enter(giveaway.id()), QStringLiteral("Hosted giveaway entry"));
}

void CreatorGiveawayCard::renderEntry() {
    const CreatorGiveawayEntryState state = m_entry->state(m_options.giveaway.id());
    // An external giveaway's button keeps the text the view gave it, since it never enters
    // anything through m_entry.
    if (m_button && !m_options.giveaway.isExternal()) {
        // Disabled while an entry is on its way, so a second click cannot send another. It is
        // enabled again afterwards, which lets a failed entry be retried.
        m_button->setEnabled(!state.busy);
        m_button->setText(state.busy ? QStringLiteral("Entering…") : QStringLiteral("Enter"));
    }
    // Without an error the text is emptied as well as hidden, so an old message cannot come back.
    m_error->setText(state.error.value_or(QString()));
    m_error->setVisible(state.error.has_value());
}

} // namespace dadav
