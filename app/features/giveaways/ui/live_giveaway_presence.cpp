// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/giveaways/ui/live_giveaway_presence.h"

#include "core/async/detached.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "shared/glass_panel.h"
#include "shared/in_sight.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStaticText>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace dadav {

namespace {

// Shows the live draw attempts as cards that redraw with a countdown and offer the winner's steps:
// claim, copy a code, check a channel description, add shipping details. LiveGiveawayPresence owns
// the controller and runs render() on each of its changes; render() matches cards to views by
// attempt id and hands each view its new state. A view sends nothing itself: its buttons are wired
// in render(), where a press goes to the controller or the router. The outcome comes back as
// another change and another render.
const QString kHelpParagraphs = QStringLiteral(
    "1. Tap Copy code in DADAV.\n\n"
    "2. Open the YouTube app on iPhone/iPad or Android. Use the channel you are verifying. Tap your profile "
    "picture → View channel.\n\n"
    "3. Tap the pencil / Edit channel, then edit Description.\n\n"
    "4. Paste the full DADAV code on a new line, keep your existing description, and tap Save.\n\n"
    "5. Return to DADAV, enter that channel’s URL or @handle, and tap Check my YouTube description before "
    "the "
    "timer ends.\n\n"
    "Use your channel’s description, not a video description or a comment. You can remove the code after "
    "verification.\n\n"
    "YouTube Studio mobile app: profile picture → pencil / Edit → Description → Save.");

// A wrapped label whose laid-out text is kept between paints: QLabel shapes its text again on every
// paint, which for ten cards' worth of labels was most of a countdown tick. Selectable text keeps
// QLabel's own painting.
class CardLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override {
        // The card's code is selectable by mouse, and QLabel's own painting draws the selection
        // and cursor that the static text below lacks.
        if (textInteractionFlags() & Qt::TextSelectableByMouse) {
            QLabel::paintEvent(event);
            return;
        }
        const QRect box = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
        // Laid out again when text, width, font or alignment differ from the last time. The colour
        // is not part of this, because the pen is set at each paint. A new label has no text and
        // no width in m_laidOut, so its first paint comes through here.
        if (m_laidOut.text() != text() || m_laidOut.textWidth() != box.width() || m_font != font() ||
            m_alignment != alignment()) {
            // Takes the horizontal part of the alignment alone. The text is drawn from the top of
            // the box, so a vertical alignment has no effect on labels painted here.
            QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
            option.setWrapMode(wordWrap() ? QTextOption::WordWrap : QTextOption::ManualWrap);
            // Titles and names are painted as written, even if they contain something that looks
            // like markup.
            m_laidOut.setTextFormat(Qt::PlainText);
            m_laidOut.setTextOption(option);
            // Needed for alignment as well as wrapping: static text is aligned within its text
            // width.
            m_laidOut.setTextWidth(box.width());
            m_laidOut.setText(text());
            // Comes after the setters because each of them discards the layout; prepared earlier,
            // the text would be laid out again while painting.
            m_laidOut.prepare(QTransform(), font());
            m_font = font();
            m_alignment = alignment();
        }
        QPainter painter(this);
        // Has to be the font that prepare() was given, or drawing would lay the text out anew.
        painter.setFont(font());
        painter.setPen(palette().color(isEnabled() ? palette().currentColorGroup() : QPalette::Disabled,
                                       foregroundRole()));
        painter.drawStaticText(box.topLeft(), m_laidOut);
    }

private:
    // Keeps its own text and width, so the two fields below record the rest of what it was laid
    // out with.
    QStaticText m_laidOut;
    QFont m_font;
    Qt::Alignment m_alignment;
};

// The colour goes into WindowText, the role a label draws its text with, so it reaches both
// CardLabel's own painting and QLabel's. The parent owns the label.
QLabel* cardLabel(QWidget* parent, const QString& key, const QFont& font, theme::Role role) {
    auto* label = new CardLabel(parent);
    label->setObjectName(key);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, theme::color(role));
    label->setPalette(palette);
    return label;
}

// Without a variant the property is not set at all. The accessible name is the text given here,
// and a later setText() leaves it as it is.
QPushButton* cardButton(QWidget* parent, const QString& key, const QString& text,
                        const char* variant = nullptr) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(key);
    button->setAccessibleName(text);
    if (variant)
        button->setProperty("variant", QString::fromLatin1(variant));
    return button;
}

} // namespace

// One attempt's card, updated in place on every redraw so that the typed channel and the help
// tile's state stay while the same member works on the same attempt.
class LiveDrawCardView final : public GlassPanel {
public:
    // Makes every control a card can need, once, and leaves it to show() to decide which of them
    // are visible. Keeping the widgets is what lets the typed channel and the opened help outlive
    // a redraw.
    explicit LiveDrawCardView(QWidget* parent)
        : GlassPanel(parent) {
        auto* body = new QWidget(this);
        setChild(body);
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(theme::spacing::sm);
        m_title = cardLabel(body, QStringLiteral("liveDrawTitle"), theme::monoFont(11, QFont::DemiBold),
                            theme::Role::MutedText);
        m_winner = cardLabel(body, QStringLiteral("liveDrawWinner"), theme::uiFont(26, QFont::Bold),
                             theme::Role::Text);
        m_prize = cardLabel(body, QStringLiteral("liveDrawPrize"), theme::uiFont(15), theme::Role::Text);
        m_timer = cardLabel(body, QStringLiteral("liveDrawTimer"), theme::monoFont(56, QFont::Bold, true),
                            theme::Role::Accent);
        m_status = cardLabel(body, QStringLiteral("liveDrawStatus"), theme::uiFont(15, QFont::DemiBold),
                             theme::Role::Text);
        m_instructions = cardLabel(body, QStringLiteral("liveDrawInstructions"), theme::uiFont(14),
                                   theme::Role::MutedText);
        for (QLabel* label : {m_title, m_winner, m_prize, m_timer, m_status, m_instructions})
            column->addWidget(label);

        auto* codeRow = new QHBoxLayout();
        codeRow->addStretch();
        m_code = cardLabel(body, QStringLiteral("liveDrawCode"), theme::monoFont(18, QFont::Bold),
                           theme::Role::SecondAccent);
        m_code->setAlignment(Qt::AlignCenter);
        // Also switches this label to QLabel's own painting, see CardLabel::paintEvent.
        m_code->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_copy =
            cardButton(body, QStringLiteral("liveDrawCopyCode"), QStringLiteral("Copy code"), "outlined");
        m_copy->setIcon(QIcon::fromTheme(QStringLiteral("edit-copy")));
        codeRow->addWidget(m_code);
        codeRow->addWidget(m_copy);
        codeRow->addStretch();
        column->addLayout(codeRow);

        m_claim = cardButton(body, QStringLiteral("liveDrawClaim"), QStringLiteral("I’m here—claim"));
        column->addWidget(m_claim);

        m_help = new QToolButton(body);
        m_help->setObjectName(QStringLiteral("liveDrawHelp"));
        m_help->setText(QStringLiteral("How to edit your channel description on mobile"));
        m_help->setAccessibleName(m_help->text());
        m_help->setCheckable(true);
        m_help->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_help->setArrowType(Qt::RightArrow);
        m_helpText =
            cardLabel(body, QStringLiteral("liveDrawHelpText"), theme::uiFont(13), theme::Role::MutedText);
        m_helpText->setAlignment(Qt::AlignLeft);
        m_helpText->setText(kHelpParagraphs);
        // Matches the unchecked button; from here on the toggled handler and show() keep the two
        // in step.
        m_helpText->setVisible(false);
        connect(m_help, &QToolButton::toggled, this, [this](bool open) {
            m_help->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            m_helpText->setVisible(open);
        });
        column->addWidget(m_help);
        column->addWidget(m_helpText);

        m_channel = new QLineEdit(body);
        m_channel->setObjectName(QStringLiteral("liveDrawChannel"));
        m_channel->setPlaceholderText(QStringLiteral("YouTube channel URL or @handle"));
        m_channel->setAccessibleName(m_channel->placeholderText());
        m_channel->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        m_check =
            cardButton(body, QStringLiteral("liveDrawCheck"), QStringLiteral("Check my YouTube description"));
        connect(m_channel, &QLineEdit::textChanged, this, [this] { refreshCheck(); });
        // Return goes through the button and not straight to the check, so it does nothing while
        // the button is disabled, that is with an empty field or a request under way.
        connect(m_channel, &QLineEdit::returnPressed, m_check, &QPushButton::click);
        column->addWidget(m_channel);
        column->addWidget(m_check);

        m_shipping =
            cardButton(body, QStringLiteral("liveDrawShipping"), QStringLiteral("Add shipping details"));
        m_signIn = cardButton(body, QStringLiteral("liveDrawSignIn"), QStringLiteral("Sign in to claim"),
                              "outlined");
        column->addWidget(m_shipping);
        column->addWidget(m_signIn);
    }

    // The buttons are handed out so that LiveGiveawayPresence can connect them; the view knows
    // neither controller nor router.
    QPushButton* copy() const { return m_copy; }
    QPushButton* claim() const { return m_claim; }
    QPushButton* check() const { return m_check; }
    QPushButton* shipping() const { return m_shipping; }
    QPushButton* signIn() const { return m_signIn; }
    QString channelText() const { return m_channel->text(); }
    // The values of the latest show(). Click handlers are connected once per view and read them at
    // the press, so they act on the current state and not on that of the first render.
    const LiveDrawCard& card() const { return m_card; }
    const Json& attempt() const { return m_attempt; }

    // Takes over a new state for the same attempt. The name hides QWidget::show(), so a caller
    // makes the view visible with setVisible(true).
    void show(const LiveDrawCard& card, const Json& attempt, const QString& checkKey, bool busy) {
        m_card = card;
        m_attempt = attempt;
        // The key joins attempt and viewer. When another member signs in, "a1:" turning into
        // "a1:m2" for instance, the channel typed before is cleared; on a plain tick the key is
        // equal and the text stays.
        if (checkKey != m_checkKey) {
            m_checkKey = checkKey;
            m_channel->clear();
        }
        // Must be set before refreshCheck() below, which takes the check button's text and state
        // from it.
        m_busy = busy;
        setText(m_title, card.title.toUpper());
        setText(m_winner, card.winnerName);
        setText(m_prize, card.prize);
        setText(m_timer, card.timer);
        setText(m_status, card.status);
        // A missing value empties the label as well as hiding it, so no old text stays behind. The
        // code below is handled the same way.
        setText(m_instructions, card.instructions.value_or(QString()));
        m_instructions->setVisible(card.instructions.has_value());
        setText(m_code, card.code.value_or(QString()));
        m_code->setVisible(card.code.has_value());
        m_copy->setVisible(card.copyCode);
        m_claim->setVisible(card.claim);
        m_claim->setText(busy ? QStringLiteral("Claiming…") : QStringLiteral("I’m here—claim"));
        m_claim->setEnabled(!busy);
        m_help->setVisible(card.help);
        // The help button keeps its checked state while it is hidden, so the text returns opened
        // if the card offers help again.
        m_helpText->setVisible(card.help && m_help->isChecked());
        m_channel->setVisible(card.check);
        m_check->setVisible(card.check);
        refreshCheck();
        m_shipping->setVisible(card.shipping);
        m_signIn->setVisible(card.signIn);
    }

protected:
    // The glass under the texts is the same on every tick of the countdown: painted once per size and
    // then copied, so that a tick costs the texts that changed rather than ten gradient fills.
    void paintEvent(QPaintEvent*) override {
        // The pixmap is measured in device pixels: a card of 300 by 200 at a ratio of 1.5 needs
        // 450 by 300. Comparing that size catches a resize as well as a move to a screen with
        // another ratio.
        const qreal ratio = devicePixelRatioF();
        const QSize pixels = (QSizeF(size()) * ratio).toSize();
        if (m_glass.size() != pixels) {
            m_glass = QPixmap(pixels);
            // Set before the painter is opened, so that the card is painted in the widget's own
            // coordinates and comes out sharp.
            m_glass.setDevicePixelRatio(ratio);
            // A new pixmap's content is undefined, and what the card's rounded shape does not
            // cover has to stay see-through.
            m_glass.fill(Qt::transparent);
            QPainter glass(&m_glass);
            paintGlassCard(glass, QRectF(rect()), m_options.radius, m_options.border);
        }
        QPainter painter(this);
        painter.drawPixmap(0, 0, m_glass);
    }

private:
    // Skips an equal text, so a tick of the countdown touches just the labels that changed.
    static void setText(QLabel* label, const QString& text) {
        if (label->text() != text)
            label->setText(text);
    }
    // Derives the check button from m_busy and the typed text, so it is called both on typing and
    // from show(). A channel of blanks alone counts as empty.
    void refreshCheck() {
        m_check->setText(m_busy ? QStringLiteral("Checking description…")
                                : QStringLiteral("Check my YouTube description"));
        m_check->setEnabled(!m_busy && !m_channel->text().trimmed().isEmpty());
    }

    QPixmap m_glass;
    LiveDrawCard m_card;
    Json m_attempt;
    QString m_checkKey;
    bool m_busy = false;
    // The controls belong to the body widget, which deletes them; these pointers are set in the
    // constructor and do not change.
    QLabel* m_title;
    QLabel* m_winner;
    QLabel* m_prize;
    QLabel* m_timer;
    QLabel* m_status;
    QLabel* m_instructions;
    QLabel* m_code;
    QPushButton* m_copy;
    QPushButton* m_claim;
    QToolButton* m_help;
    QLabel* m_helpText;
    QLineEdit* m_channel;
    QPushButton* m_check;
    QPushButton* m_shipping;
    QPushButton* m_signIn;
};

// Builds the panel and connects it to the controller before starting it, so that no change is
// missed.
LiveGiveawayPresence::LiveGiveawayPresence(ProviderContainer& container, QWidget* parent, Clock& clock)
    : QWidget(parent)
    , m_container(container)
    , m_controller(std::make_unique<LiveDrawController>(liveDrawServices(container, clock))) {
    setObjectName(QStringLiteral("liveGiveawayPresence"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::md);
    // A layout of its own for the cards, above the two message lines, so that a position in it
    // equals the index of the card in render().
    m_cardsLayout = new QVBoxLayout();
    m_cardsLayout->setSpacing(theme::spacing::md);
    column->addLayout(m_cardsLayout);
    m_pollError =
        cardLabel(this, QStringLiteral("liveDrawPollError"), theme::uiFont(13), theme::Role::MutedText);
    m_message = cardLabel(this, QStringLiteral("liveDrawMessage"), theme::uiFont(13), theme::Role::Error);
    column->addWidget(m_pollError);
    column->addWidget(m_message);
    connect(m_controller.get(), &LiveDrawController::changed, this, [this] { render(); });
    // The panel hides itself while there is no attempt: its parent hears the screen come and go.
    if (parent)
        connect(new InSight(*parent), &InSight::changed, this,
                [this](bool inSight) { m_controller->setShown(inSight); });
    // Settles the panel's visibility before the controller has anything to report: with no card
    // and no message it stays hidden.
    render();
    m_controller->start();
}

// Defined here, where the type that m_controller deletes is complete.
LiveGiveawayPresence::~LiveGiveawayPresence() = default;

void LiveGiveawayPresence::go(const QString& location) {
    // Without a router the press does nothing. The location is pushed, so going back returns to
    // the page with the panel.
    if (const std::shared_ptr<Router> router = readOr(m_container, routerProvider, std::shared_ptr<Router>()))
        (void)router->push(location);
}

// Brings the views in line with the controller's cards. Views found by attempt id are taken over,
// new ones made and wired, and what is left in m_cards at the end has no attempt any more. Attempt
// ids must be unique within one list.
void LiveGiveawayPresence::render() {
    // Runs parallel to cards: attempts[i] is the raw record behind cards[i], and the loop relies
    // on both having the same order and length.
    const std::vector<Json>& attempts = m_controller->attempts();
    const std::vector<LiveDrawCard> cards = m_controller->cards();
    const std::optional<QString> viewer = m_controller->viewer();
    QMap<QString, LiveDrawCardView*> kept;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const LiveDrawCard& card = cards[i];
        // Takes the view out of m_cards, or gives null if there is none. With views a1 and a2 and
        // just a2 in the new cards, a1 remains in the map and is removed after the loop.
        LiveDrawCardView* view = m_cards.take(card.attemptId);
        if (!view) {
            view = new LiveDrawCardView(this);
            view->setObjectName(QStringLiteral("liveDrawCard_") + card.attemptId);
            connect(view->copy(), &QPushButton::clicked, view, [view] {
                if (view->card().code)
                    QGuiApplication::clipboard()->setText(*view->card().code);
            });
            // The member is asked for at the press, since somebody may have signed in or out after
            // the last render; with nobody signed in nothing is sent. The action runs detached, so
            // the click returns at once.
            connect(view->claim(), &QPushButton::clicked, this, [this, view] {
                if (const std::optional<QString> member = m_controller->viewer())
                    runDetached(m_controller->act(view->attempt(), *member, QStringLiteral("claim")),
                                QStringLiteral("Live draw claim"));
            });
            connect(view->check(), &QPushButton::clicked, this, [this, view] {
                if (const std::optional<QString> member = m_controller->viewer())
                    runDetached(m_controller->act(view->attempt(), *member, QStringLiteral("verify"),
                                                  view->channelText()),
                                QStringLiteral("Live draw verification"));
            });
            // The id is percent-encoded to stay one path segment: "g 1" gives
            // /giveaways/claim/g%201.
            connect(view->shipping(), &QPushButton::clicked, this, [this, view] {
                go(QStringLiteral("/giveaways/claim/") +
                   QString::fromLatin1(QUrl::toPercentEncoding(view->card().giveawayId)));
            });
            connect(view->signIn(), &QPushButton::clicked, this, [this] { go(QStringLiteral("/login")); });
        }
        // Placed again only when its place changed: a redraw of the same cards moves nothing.
        if (m_cardsLayout->indexOf(view) != static_cast<int>(i))
            m_cardsLayout->insertWidget(static_cast<int>(i), view);
        view->show(card, attempts[i], card.attemptId + u':' + viewer.value_or(QString()),
                   m_controller->busy());
        // A new view starts hidden. The question is put relative to this panel, because the panel
        // itself may be hidden at this point and isVisible() would then be false for each view.
        if (!view->isVisibleTo(this))
            view->setVisible(true);
        kept.insert(card.attemptId, view);
    }
    // Deleted later and not at once, because a render may have been set off by a button of the
    // very view that goes, with its click still being handled.
    for (LiveDrawCardView* gone : std::as_const(m_cards))
        gone->deleteLater();
    // After the loop above, as the old map holds the last pointers to the views that go.
    m_cards = std::move(kept);
    m_pollError->setText(m_controller->pollError().value_or(QString()));
    m_pollError->setVisible(m_controller->pollError().has_value());
    m_message->setText(m_controller->message().value_or(QString()));
    m_message->setVisible(m_controller->message().has_value());
    // An error or a message keeps the panel up even when no card is left.
    const bool shown = !cards.empty() || m_controller->pollError() || m_controller->message();
    // Compares with the panel's own state relative to its parent, so a hidden screen around it
    // does not count as a difference. Without a parent there is nothing to compare with, and the
    // state is set each time.
    if (shown != isVisibleTo(parentWidget()) || !parentWidget())
        setVisible(shown);
}

} // namespace dadav
