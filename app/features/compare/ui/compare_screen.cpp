// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/compare/ui/compare_screen.h"

#include "core/api/api_exception.h"
#include "core/async/clock.h"
#include "core/async/detached.h"
#include "core/errors/ui_error_log.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/compare/compare_providers.h"
#include "features/compare/compare_view.h"
#include "shared/error_state.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/icons.h"
#include "shared/page_parts.h"
#include "shared/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

// The colours that carry meaning on this screen.
const QColor kCompareCyan(0x00, 0xE5, 0xFF);
const QColor kCompareAmber(0xFF, 0xAB, 0x00);
const QColor kCompareGreen(0x49, 0xE5, 0xA6);
const QColor kCompareRed(0xFF, 0x52, 0x52);
const QColor kCompareGrey(0x8A, 0x90, 0x9C);
constexpr int kCompareColumnWidth = 640;
constexpr int kCompareIconSize = 56;

// Builds the text labels of this screen. Wrapping is on by default, so callers that need a single
// line switch it off afterwards. The key becomes the object name, and an empty key leaves the
// label unnamed, as for the "vs" between the scores.
QLabel* compareLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent,
                     const QString& key, Qt::Alignment alignment = Qt::AlignHCenter) {
    auto* label = new QLabel(parent);
    // Plain text has to be forced: QLabel's default format guesses, and a partner name or error
    // message that looks like markup would be rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(alignment);
    // QColor::name() gives "#rrggbb", so kCompareCyan becomes "#00e5ff" and any alpha is dropped.
    // A later setStyleSheet on the label replaces this string whole, so it must state the colour
    // again.
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name()));
    if (!key.isEmpty())
        label->setObjectName(key);
    return label;
}

QLabel* compareIcon(Icon icon, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    // The pixmap is drawn once, at the parent's pixel ratio at this moment, which keeps it sharp
    // on a scaled display.
    label->setPixmap(iconPixmap(icon, colour, kCompareIconSize, parent->devicePixelRatioF()));
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// A centred column of at most the screen's width, between stretches, for the idle and pending views.
QVBoxLayout* centredColumn(QWidget& view) {
    auto* outer = new QHBoxLayout(&view);
    outer->setContentsMargins(theme::spacing::xxl, theme::spacing::xxl, theme::spacing::xxl,
                              theme::spacing::xxl);
    auto* column = new QVBoxLayout;
    column->setSpacing(theme::spacing::md);
    // Only the upper half of the vertical centring. The caller must add the matching stretch after
    // its last widget, or the content sinks to the bottom.
    column->addStretch(1);
    auto* holder = new QWidget(&view);
    holder->setMaximumWidth(kCompareColumnWidth);
    // From here the column belongs to the holder, so widgets that callers create with the view as
    // parent are moved under the holder when they are added.
    holder->setLayout(column);
    // With an alignment the holder takes its preferred width instead of filling the row. The
    // maximum of 640 still caps it on wide windows.
    outer->addWidget(holder, 0, Qt::AlignHCenter);
    return column;
}

// These helpers take the shared pointer rather than a view, so a coroutine can still give feedback
// after its view is gone. A null pointer means no feedback.
void playHeavy(const std::shared_ptr<Haptics>& haptics) {
    if (haptics)
        haptics->heavyImpact();
}

void playMedium(const std::shared_ptr<Haptics>& haptics) {
    if (haptics)
        haptics->mediumImpact();
}

// Unlike the two impacts, error() yields a task. It is run detached because the callers are in
// catch handlers, where C++ does not allow co_await.
void playError(const std::shared_ptr<Haptics>& haptics) {
    if (haptics)
        runDetached(haptics->error(), QStringLiteral("compare haptics"));
}

void showPlainSnack(QWidget* widget, const QString& text) {
    showSnackBar(widget, SnackBarRequest{.text = text});
}

// The key is also the stem for the inner labels: "compareYouCard" yields "compareYouCardLabel",
// "compareYouCardPieces" and "compareYouCardValue". Changing the stem changes all four names.
QWidget* sideCard(const QString& label, const QColor& colour, const ComparisonSide& side, const QString& key,
                  QWidget* parent) {
    auto* card = new GlassPanel(
        GlassPanel::Options{.margin = theme::spacing::lg, .border = theme::withAlpha(colour, 0.4)}, parent);
    card->setObjectName(key);
    auto* body = new QWidget(card);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::xs);
    QLabel* name = compareLabel(label.toUpper(), theme::spaced(theme::monoFont(12, QFont::DemiBold), 1.5),
                                colour, body, key + QStringLiteral("Label"), Qt::AlignLeft);
    name->setWordWrap(false);
    // One line that never widens its card: the two cards stay equal whatever the partner's name.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The visible line is upper-cased and may be cut off by a narrow card, so the tooltip keeps
    // the name in full and as written.
    name->setToolTip(label);
    column->addWidget(name);
    column->addWidget(compareLabel(comparePiecesText(side.pieces), theme::uiFont(14),
                                   theme::color(theme::Role::Text), body, key + QStringLiteral("Pieces"),
                                   Qt::AlignLeft));
    column->addWidget(compareLabel(compareSideValueText(side.value), theme::monoFont(20, QFont::Bold), colour,
                                   body, key + QStringLiteral("Value"), Qt::AlignLeft));
    card->setChild(body);
    card->setAccessibleName(label);
    return card;
}

QWidget* scorePill(const QString& score, const QString& caption, const QColor& colour, const QString& key,
                   QWidget* parent) {
    auto* pill = new QWidget(parent);
    auto* column = new QVBoxLayout(pill);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::xxs);
    column->addWidget(compareLabel(score, theme::monoFont(32, QFont::Bold), colour, pill, key));
    // Created empty because the eliding below needs the metrics of the font that compareLabel
    // sets. The maximum width and the eliding width must stay the same 180 pixels, otherwise the
    // shortened text is clipped or cut too early.
    QLabel* name =
        compareLabel(QString(), theme::uiFont(12), kCompareGrey, pill, key + QStringLiteral("Caption"));
    name->setWordWrap(false);
    name->setMaximumWidth(180);
    name->setText(name->fontMetrics().elidedText(caption, Qt::ElideRight, 180));
    name->setToolTip(caption);
    column->addWidget(name);
    return pill;
}

// The texts come ready-made in the view, already told from the member's side. What is decided here
// is the outcome's colour and whether the upgrade idea has a place.
QWidget* verdictCard(const CompareVerdictView& view, const QString& partnerName, QWidget* parent) {
    auto* card = new GlassPanel(GlassPanel::Options{.margin = theme::spacing::lg}, parent);
    card->setObjectName(QStringLiteral("compareVerdict"));
    auto* body = new QWidget(card);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::md);

    auto* top = new QHBoxLayout;
    QLabel* margin = compareLabel(view.margin, theme::spaced(theme::monoFont(11, QFont::DemiBold), 1.5),
                                  kCompareCyan, body, QStringLiteral("compareVerdictMargin"));
    margin->setWordWrap(false);
    // Replaces the sheet set by compareLabel, which is why the text colour is repeated. The
    // background is kCompareCyan written in decimal (0xE5 is 229, 0xFF is 255) with alpha 38 of
    // 255, about 15 percent, so it must be changed together with that constant.
    margin->setStyleSheet(QStringLiteral("color: %1; background: rgba(0, 229, 255, 38); border-radius: 8px; "
                                         "padding: 3px 10px;")
                              .arg(kCompareCyan.name()));
    top->addWidget(margin, 0, Qt::AlignLeft);
    top->addStretch(1);
    // Grey for a tie and green for the member's win. Whatever else the outcome holds falls through
    // to red.
    const QColor outcome = view.outcome == CompareOutcome::Tied        ? kCompareGrey
                           : view.outcome == CompareOutcome::ViewerWon ? kCompareGreen
                                                                       : kCompareRed;
    QLabel* result = compareLabel(view.outcomeText, theme::spaced(theme::uiFont(15, QFont::Bold), 1.5),
                                  outcome, body, QStringLiteral("compareVerdictOutcome"));
    result->setWordWrap(false);
    top->addWidget(result);
    column->addLayout(top);

    auto* scores = new QHBoxLayout;
    // Four equal stretches surround the two pills and the "vs", so the spare width is shared
    // evenly whatever the widths of the scores.
    scores->addStretch(1);
    scores->addWidget(scorePill(view.viewerScore, compare_text::kYou, kCompareCyan,
                                QStringLiteral("compareVerdictYouScore"), body));
    scores->addStretch(1);
    scores->addWidget(compareLabel(compare_text::kVs, theme::uiFont(14), kCompareGrey, body, QString()), 0,
                      Qt::AlignVCenter);
    scores->addStretch(1);
    scores->addWidget(scorePill(view.partnerScore, partnerName, kCompareAmber,
                                QStringLiteral("compareVerdictPartnerScore"), body));
    scores->addStretch(1);
    column->addLayout(scores);

    column->addWidget(compareLabel(view.verdict, theme::uiFont(14), theme::color(theme::Role::Text), body,
                                   QStringLiteral("compareVerdictText"), Qt::AlignLeft));
    // The caption and the idea appear together or not at all, so an assessment without an idea
    // leaves no empty heading.
    if (view.upgradeIdea) {
        column->addWidget(compareLabel(compare_text::kUpgradeIdea,
                                       theme::spaced(theme::monoFont(11, QFont::DemiBold), 1.5), kCompareCyan,
                                       body, QStringLiteral("compareUpgradeIdeaCaption"), Qt::AlignLeft));
        column->addWidget(compareLabel(*view.upgradeIdea, theme::uiFont(13), kCompareGrey, body,
                                       QStringLiteral("compareUpgradeIdea"), Qt::AlignLeft));
    }
    card->setChild(body);
    card->setAccessibleName(view.outcomeText);
    return card;
}

} // namespace

// The previous comparison may be empty. It only shapes the explanatory text and is not kept. The
// body reads m_partner because the partner parameter has already been moved from.
CompareIdleView::CompareIdleView(ProviderContainer& container, PublicProfile partner,
                                 std::optional<Comparison> previous, CompareScreenServices services,
                                 QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_partner(std::move(partner))
    , m_services(std::move(services)) {
    setObjectName(QStringLiteral("compareIdle"));
    QVBoxLayout* column = centredColumn(*this);
    column->addWidget(compareIcon(Icon::CompareArrows, kCompareCyan, this));
    column->addWidget(compareLabel(compareIdleHeading(m_partner.name()), theme::uiFont(20, QFont::Bold),
                                   theme::color(theme::Role::Text), this,
                                   QStringLiteral("compareIdleHeading")));
    column->addWidget(compareLabel(compareIdleText(previous), theme::uiFont(14), kCompareGrey, this,
                                   QStringLiteral("compareIdleText")));
    m_send = keyedButton(compare_text::kSendRequest, QStringLiteral("compareSendRequest"), QString(), this);
    m_send->setIcon(makeIcon(Icon::Mail, theme::color(theme::Role::Background), 18));
    connect(m_send, &QPushButton::clicked, this,
            [this] { runDetached(request(), QStringLiteral("Compare request")); });
    column->addSpacing(theme::spacing::sm);
    column->addWidget(m_send, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

// The flag makes request() refuse a second start, and the disabled button with its hourglass shows
// the same state. Both change here so that they cannot drift apart.
void CompareIdleView::setBusy(bool busy) {
    m_busy = busy;
    m_send->setEnabled(!busy);
    m_send->setIcon(busy ? makeIcon(Icon::Hourglass, theme::color(theme::Role::MutedText), 18)
                         : makeIcon(Icon::Mail, theme::color(theme::Role::Background), 18));
}

// Creates the request and then has the comparison read again. The view can be destroyed while the
// server call is pending, so everything needed afterwards is copied into locals first, and the
// widget is touched later only behind the self check. The container is held by plain pointer and
// must outlive the call.
QCoro::Task<void> CompareIdleView::request() {
    if (m_busy)
        co_return;
    QPointer<CompareIdleView> self(this);
    setBusy(true);
    const std::shared_ptr<CompareRepository> repository = m_container.read(compareRepositoryProvider);
    const std::shared_ptr<Haptics> haptics = m_services.haptics;
    const QString partnerId = m_partner.id();
    ProviderContainer* container = &m_container;
    try {
        (void)co_await repository->create(partnerId);
        // Success does not clear the busy state: the button stays disabled until CompareBody swaps
        // this view out, so the same request cannot be sent twice meanwhile.
        playHeavy(haptics);
        // CompareBody listens to this provider and may rebuild its page in response, taking this
        // view with it. Nothing after this line on the success path touches a member.
        container->invalidate(comparisonForPartnerProvider(partnerId));
    } catch (const ApiException& refused) {
        // A refusal is worded by compareRequestRefusal from the error and the server's message.
        // The feedback plays even if the view is gone, while the button and the snack bar need it
        // alive.
        playError(haptics);
        if (self) {
            setBusy(false);
            showPlainSnack(this, compareRequestRefusal(refused.error(), refused.message()));
        }
    } catch (const std::exception&) {
        // Anything else is no refusal to explain: logged, and the button is free again.
        logUiError(compare_text::kSendRequest, std::current_exception());
        playError(haptics);
        if (self)
            setBusy(false);
    }
}

// The member id is needed only here, to word the heading and choose the buttons, so it is not
// stored. The initiator gets a single cancel button, and the other member gets decline and accept.
ComparePendingView::ComparePendingView(ProviderContainer& container, PublicProfile partner,
                                       Comparison comparison, QString memberId,
                                       CompareScreenServices services, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_partner(std::move(partner))
    , m_comparison(std::move(comparison))
    , m_services(std::move(services)) {
    setObjectName(QStringLiteral("comparePending"));
    QVBoxLayout* column = centredColumn(*this);
    column->addWidget(compareIcon(Icon::Hourglass, kCompareAmber, this));
    column->addWidget(compareLabel(comparePendingHeading(m_comparison, memberId, m_partner.name()),
                                   theme::uiFont(20, QFont::Bold), theme::color(theme::Role::Text), this,
                                   QStringLiteral("comparePendingHeading")));
    column->addSpacing(theme::spacing::sm);
    if (m_comparison.viewerIsInitiator(memberId)) {
        QPushButton* cancel =
            keyedButton(compare_text::kCancelRequest, QStringLiteral("compareCancelRequest"),
                        QStringLiteral("outlined"), this);
        // An empty answer stands for the withdrawal. It is distinct from false, which is the
        // partner's refusal.
        connect(cancel, &QPushButton::clicked, this,
                [this] { runDetached(answer(std::nullopt), QStringLiteral("Compare cancel")); });
        column->addWidget(cancel, 0, Qt::AlignHCenter);
        m_buttons.push_back(cancel);
    } else {
        auto* row = new QHBoxLayout;
        row->setSpacing(theme::spacing::md);
        QPushButton* decline = keyedButton(compare_text::kDecline, QStringLiteral("compareDecline"),
                                           QStringLiteral("outlined"), this);
        QPushButton* accept =
            keyedButton(compare_text::kAccept, QStringLiteral("compareAccept"), QString(), this);
        connect(decline, &QPushButton::clicked, this,
                [this] { runDetached(answer(false), QStringLiteral("Compare answer")); });
        connect(accept, &QPushButton::clicked, this,
                [this] { runDetached(answer(true), QStringLiteral("Compare answer")); });
        row->addWidget(decline, 1);
        row->addWidget(accept, 1);
        column->addLayout(row);
        // Non-owning pointers, kept so that setBusy can lock both buttons at once: a decline
        // cannot follow an accept that is still on its way. Qt's parent chain owns the buttons.
        m_buttons = {decline, accept};
    }
    column->addStretch(1);
}

void ComparePendingView::setBusy(bool busy) {
    m_busy = busy;
    for (QPushButton* button : m_buttons)
        button->setEnabled(!busy);
}

// Serves all three buttons: true accepts, false declines and an empty value cancels. As in the
// idle view, locals carry what is needed past the await, and success leaves the buttons locked
// until CompareBody replaces the view.
QCoro::Task<void> ComparePendingView::answer(std::optional<bool> accept) {
    if (m_busy)
        co_return;
    QPointer<ComparePendingView> self(this);
    setBusy(true);
    const std::shared_ptr<CompareRepository> repository = m_container.read(compareRepositoryProvider);
    const std::shared_ptr<Haptics> haptics = m_services.haptics;
    const QString partnerId = m_partner.id();
    const QString id = m_comparison.id();
    ProviderContainer* container = &m_container;
    try {
        // Tests whether an answer is present, not whether it is yes. A decline holds false and so
        // still takes this branch, reaching respond(id, false). Only the initiator's cancel goes
        // to end(id).
        if (accept) {
            co_await repository->respond(id, *accept);
            playHeavy(haptics);
        } else {
            co_await repository->end(id);
            playMedium(haptics);
        }
        container->invalidate(comparisonForPartnerProvider(partnerId));
    } catch (const std::exception&) {
        // The text is made inside the handler because std::current_exception() yields this
        // exception only while it is being handled.
        const QString text = describeUiError(std::current_exception());
        playError(haptics);
        if (self) {
            // Only failure unlocks the buttons, so the member can try again on the same request.
            setBusy(false);
            showPlainSnack(this, text);
        }
    }
}

// The id is taken from m_comparison because the parameter has been moved from by then. This relies
// on m_comparison being declared before m_comparisonId in the class, since members are initialised
// in declaration order.
CompareActiveView::CompareActiveView(ProviderContainer& container, PublicProfile partner,
                                     Comparison comparison, QString memberId, CompareScreenServices services,
                                     QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_partner(std::move(partner))
    , m_comparison(std::move(comparison))
    , m_comparisonId(m_comparison.id())
    , m_memberId(std::move(memberId))
    , m_services(std::move(services)) {
    setObjectName(QStringLiteral("compareActive"));
    m_host = new QVBoxLayout(this);
    m_host->setContentsMargins(0, 0, 0, 0);
    // Draws the loading state first, as m_loading starts out true. A QCoro task runs at once up to
    // its first suspension, so load() must come after m_host exists, because it may call render()
    // itself.
    render();
    runDetached(load(), QStringLiteral("Compare load"));
}

// Reads the shared knives and then the latest assessment, one after the other. Runs once, from the
// constructor, so a refreshed set of items needs a new view.
QCoro::Task<void> CompareActiveView::load() {
    QPointer<CompareActiveView> self(this);
    const std::shared_ptr<CompareRepository> repository = m_container.read(compareRepositoryProvider);
    const QString member = m_memberId;
    const QString partnerId = m_partner.id();
    const QString id = m_comparisonId;
    try {
        std::vector<SharedKnife> items = co_await repository->sharedKnives(member, partnerId);
        std::optional<ComparisonAssessment> assessment = co_await repository->latestAssessment(id);
        if (!self)
            co_return;
        // Members are written only after both reads have succeeded. If the assessment fails after
        // the knives arrived, neither is stored and the page shows the error with default sides.
        m_items = std::move(items);
        m_assessment = std::move(assessment);
        m_loading = false;
    } catch (const std::exception&) {
        const QString text = describeUiError(std::current_exception());
        if (!self)
            co_return;
        m_loading = false;
        m_error = text;
    }
    // Both outcomes end here with m_loading cleared, so a failed load also replaces the spinner.
    render();
}

// Used for the first verdict and for a rerun. The old assessment is left in place during the call,
// so a failed rerun keeps showing the earlier verdict with the error beneath it.
QCoro::Task<void> CompareActiveView::judge() {
    if (m_judging)
        co_return;
    QPointer<CompareActiveView> self(this);
    m_judging = true;
    // Cleared before the rebuild so that the message of an earlier attempt vanishes as soon as a
    // new one starts.
    m_error.reset();
    playHeavy(m_services.haptics);
    render();
    const std::shared_ptr<CompareRepository> repository = m_container.read(compareRepositoryProvider);
    const std::shared_ptr<Haptics> haptics = m_services.haptics;
    const QString id = m_comparisonId;
    // Carries the failure out of the handlers, so the view's state is updated in one place below,
    // after a single check that the view still exists.
    std::optional<QString> failure;
    try {
        ComparisonAssessment assessment = co_await repository->assess(id);
        if (self)
            m_assessment = std::move(assessment);
    } catch (const ApiException& refused) {
        // The server's wording is shown unchanged here and is not logged, unlike the general case
        // below.
        failure = refused.message();
        playError(haptics);
    } catch (const std::exception&) {
        // Not the server's refusal: logged, and shown as it reads.
        logUiError(compare_text::kRunVerdict, std::current_exception());
        failure = describeUiError(std::current_exception());
        playError(haptics);
    }
    if (!self)
        co_return;
    if (failure)
        m_error = failure;
    // Must be cleared before the rebuild, since render() reads it to choose the button's text,
    // icon and enabled state. m_error was emptied at the start, so a success leaves it empty.
    m_judging = false;
    render();
}

// Ends the comparison and has it read again, which lets CompareBody choose the next view. A
// failure goes to a snack bar instead of m_error, so the page with its items and verdict is not
// rebuilt.
QCoro::Task<void> CompareActiveView::end() {
    QPointer<CompareActiveView> self(this);
    const std::shared_ptr<CompareRepository> repository = m_container.read(compareRepositoryProvider);
    const std::shared_ptr<Haptics> haptics = m_services.haptics;
    const QString partnerId = m_partner.id();
    const QString id = m_comparisonId;
    ProviderContainer* container = &m_container;
    try {
        co_await repository->end(id);
        playMedium(haptics);
        container->invalidate(comparisonForPartnerProvider(partnerId));
    } catch (const std::exception&) {
        const QString text = describeUiError(std::current_exception());
        if (self)
            showPlainSnack(this, text);
    }
}

// Rebuilds the whole page from the members, so a state change means setting the fields first and
// calling this once after. No pointers to the page's widgets are kept, because each call replaces
// them.
void CompareActiveView::render() {
    QVBoxLayout* column = replacePageContent(m_content, *m_host, this);
    QWidget* content = m_content;
    if (m_loading) {
        addCentredLoading(*column, content, QStringLiteral("compareLoading"));
        return;
    }
    const CentredScroll scroll = centredScrollColumn(
        kCompareColumnWidth,
        QMargins(theme::spacing::xxl, theme::spacing::xxl, theme::spacing::xxl, theme::spacing::xxl),
        content);
    column->addWidget(scroll.scroll, 1);
    QVBoxLayout* list = scroll.column;
    QWidget* page = list->parentWidget();

    // m_items is empty after a failed load, which is different from a loaded list with no knives.
    // Default sides then stand in, so the cards can still be drawn.
    const ComparisonSides sides =
        m_items ? comparisonSides(*m_items, m_memberId, m_partner.id()) : ComparisonSides{};
    auto* cards = new QHBoxLayout;
    cards->setSpacing(theme::spacing::md);
    // Both cards get stretch 1. Together with the ignored width of the name in sideCard, this
    // gives them equal halves of the row.
    cards->addWidget(
        sideCard(compare_text::kYou, kCompareCyan, sides.viewer, QStringLiteral("compareYouCard"), page), 1);
    cards->addWidget(
        sideCard(m_partner.name(), kCompareAmber, sides.partner, QStringLiteral("comparePartnerCard"), page),
        1);
    list->addLayout(cards);

    if (!m_assessment) {
        list->addWidget(compareLabel(compare_text::kJudgeHint, theme::uiFont(14), kCompareGrey, page,
                                     QStringLiteral("compareJudgeHint")));
        QPushButton* run = keyedButton(m_judging ? compare_text::kJudging : compare_text::kRunVerdict,
                                       QStringLiteral("compareRunVerdict"), QString(), page);
        run->setIcon(
            makeIcon(m_judging ? Icon::Hourglass : Icon::Gavel, theme::color(theme::Role::Background), 18));
        // Needs both no verdict under way and two sides fit to be judged. The same test on the
        // sides decides below whether the reason for the disabled button is spelled out.
        run->setEnabled(!m_judging && compareSidesJudgeable(sides));
        connect(run, &QPushButton::clicked, this,
                [this] { runDetached(judge(), QStringLiteral("Compare verdict")); });
        list->addWidget(run, 0, Qt::AlignHCenter);
        if (!compareSidesJudgeable(sides))
            list->addWidget(compareLabel(compare_text::kBothNeedItems, theme::uiFont(12), kCompareGrey, page,
                                         QStringLiteral("compareBothNeedItems")));
    } else {
        list->addWidget(
            verdictCard(compareVerdictView(*m_assessment, m_comparison, m_memberId), m_partner.name(), page));
    }
    // Shows failures from load() and from judge() alike, below whichever of the hint or verdict
    // card is on the page.
    if (m_error)
        list->addWidget(
            compareLabel(*m_error, theme::uiFont(13), kCompareRed, page, QStringLiteral("compareError")));
    // During a rerun the old card stays but this button is left out, so the page offers no second
    // start.
    if (m_assessment && !m_judging) {
        QPushButton* again = keyedButton(compare_text::kRerunVerdict, QStringLiteral("compareRerunVerdict"),
                                         QStringLiteral("outlined"), page);
        again->setIcon(makeIcon(Icon::Refresh, kCompareCyan, 18));
        connect(again, &QPushButton::clicked, this,
                [this] { runDetached(judge(), QStringLiteral("Compare verdict")); });
        list->addWidget(again, 0, Qt::AlignHCenter);
    }
    QPushButton* end =
        keyedButton(compare_text::kEnd, QStringLiteral("compareEnd"), QStringLiteral("text"), page);
    end->setStyleSheet(QStringLiteral("color: %1;").arg(kCompareGrey.name()));
    // Inside the lambda the bare name "end" is the button declared above, which hides the method,
    // hence the explicit this->.
    connect(end, &QPushButton::clicked, this,
            [this] { runDetached(this->end(), QStringLiteral("Compare end")); });
    list->addWidget(end, 0, Qt::AlignHCenter);
    list->addStretch(1);
}

CompareBody::CompareBody(ProviderContainer& container, PublicProfile partner, CompareScreenServices services,
                         QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_partner(std::move(partner))
    , m_services(std::move(services)) {
    setObjectName(QStringLiteral("compareBody"));
    m_host = new QVBoxLayout(this);
    m_host->setContentsMargins(0, 0, 0, 0);
    // The callbacks hold a guarded pointer, so a notification that arrives after the widget is
    // gone does nothing. Listening starts before the first render(), so no change can slip in
    // between the two.
    QPointer<CompareBody> self(this);
    const auto again = [self](const auto&, const auto&) {
        if (self)
            self->render();
    };
    (void)m_container.listen(this, comparisonForPartnerProvider(m_partner.id()), again);
    (void)m_container.listen(this, compareMemberProvider, again);
    render();
}

// Checks in a fixed order: signed out, failed, still loading, then the stage of the comparison. An
// active view for the same comparison and member is left untouched.
void CompareBody::render() {
    const AsyncValue<std::optional<Comparison>> state =
        m_container.read(comparisonForPartnerProvider(m_partner.id()));
    const std::optional<QString> member = m_container.read(compareMemberProvider);
    std::optional<Comparison> comparison;
    // Filled only for a signed-in member and a successful read. The value is itself optional: a
    // finished read that found no comparison also leaves this empty, which is why loading and
    // failure are told apart through the state further down.
    if (member && !state.isError() && state.hasValue())
        comparison = state.value();
    // The stage is worked out from the time of this call. No timer is set here, so passing time
    // alone changes nothing on the page until the next notification.
    const CompareStage stage = compareStageFor(comparison, m_container.read(compareClockProvider)->nowUtc());
    // The same active comparison keeps its view: its items and verdict load once per entry.
    if (m_active && member && stage == CompareStage::Active && comparison->id() == m_active->comparisonId() &&
        *member == m_activeMember)
        return;
    // Dropped by hand because a QPointer empties itself only once its object is destroyed.
    // Otherwise a later call could take an outgoing view for the one on display and return early.
    m_active.clear();
    QVBoxLayout* column = replacePageContent(m_content, *m_host, this);
    QWidget* content = m_content;
    if (!member) {
        column->addStretch(1);
        column->addWidget(compareLabel(compare_text::kSignIn, theme::uiFont(15),
                                       theme::color(theme::Role::Text), content,
                                       QStringLiteral("compareSignIn")));
        column->addStretch(1);
        return;
    }
    if (state.isError()) {
        // The retry handler holds the container and its own copy of the id, so it does not depend
        // on this widget's members.
        ProviderContainer* c = &m_container;
        const QString partnerId = m_partner.id();
        addErrorPanel(
            *column, m_container,
            ErrorStateOptions{
                .error = state.error(),
                .onRetry = [c, partnerId] { c->invalidate(comparisonForPartnerProvider(partnerId)); },
                .message = compare_text::kComparisonFailed},
            QStringLiteral("compareComparisonError"), content);
        return;
    }
    if (!state.hasValue()) {
        addCentredLoading(*column, content, QStringLiteral("compareLoadingComparison"));
        return;
    }
    // Past the checks above, the member is known and the read has succeeded. The pending and
    // active cases dereference the comparison, so compareStageFor must give those stages only for
    // one that is present.
    switch (stage) {
    case CompareStage::Idle:
        column->addWidget(new CompareIdleView(m_container, m_partner, comparison, m_services, content), 1);
        break;
    case CompareStage::Pending:
        column->addWidget(
            new ComparePendingView(m_container, m_partner, *comparison, *member, m_services, content), 1);
        break;
    case CompareStage::Active:
        // The view and the member are recorded as a pair. A different member on the same
        // comparison gets a new view, because which side is "you" depends on the member.
        m_active = new CompareActiveView(m_container, m_partner, *comparison, *member, m_services, content);
        m_activeMember = *member;
        column->addWidget(m_active, 1);
        break;
    }
}

CompareScreen::CompareScreen(ProviderContainer& container, QString handle, CompareScreenServices services,
                             QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_handle(std::move(handle))
    , m_services(std::move(services)) {
    setObjectName(QStringLiteral("compareScreen"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* bar = new FrostedAppBar(compare_text::kTitlePrefix + m_handle, this);
    // Without a back function the bar's signal stays unconnected. The function is copied into the
    // lambda, so the call does not read m_services.
    if (m_services.back)
        connect(bar, &FrostedAppBar::backRequested, this, [back = m_services.back] { back(); });
    page->addWidget(bar);
    // The app bar stays outside this host, so render() can swap the content below without
    // rebuilding the bar.
    auto* host = new QWidget(this);
    m_host = new QVBoxLayout(host);
    m_host->setContentsMargins(0, 0, 0, 0);
    page->addWidget(host, 1);
    QPointer<CompareScreen> self(this);
    (void)m_container.listen(this, compareProfileByHandleProvider(m_handle),
                             [self](const auto&, const auto&) {
                                 if (self)
                                     self->render();
                             });
    render();
}

void CompareScreen::render() {
    const AsyncValue<std::optional<PublicProfile>> state =
        m_container.read(compareProfileByHandleProvider(m_handle));
    // True only when the read succeeded and returned a profile. A finished read without a profile
    // is the not-found case, kept apart from one that is still loading.
    const bool found = !state.isError() && state.hasValue() && state.value().has_value();
    // A profile read again for the same member keeps the comparison below it.
    if (found && m_shownProfile == state.value()->id())
        return;
    // Forgotten before any other state is drawn. If the id survived an error, a successful retry
    // for the same member would match it, return early and leave the error panel on the page.
    m_shownProfile.reset();
    QVBoxLayout* column = replacePageContent(m_content, *m_host, this);
    QWidget* content = m_content;
    if (state.isError()) {
        ProviderContainer* c = &m_container;
        const QString handle = m_handle;
        addErrorPanel(*column, m_container,
                      ErrorStateOptions{
                          .error = state.error(),
                          .onRetry = [c, handle] { c->invalidate(compareProfileByHandleProvider(handle)); },
                          .message = compare_text::kProfileFailed},
                      QStringLiteral("compareProfileError"), content);
        return;
    }
    if (!state.hasValue()) {
        addCentredLoading(*column, content, QStringLiteral("compareLoadingProfile"));
        return;
    }
    // Failure and loading have returned above, so what remains here is a completed lookup in which
    // no member has this handle.
    if (!found) {
        column->addStretch(1);
        column->addWidget(compareLabel(compare_text::kProfileNotFound, theme::uiFont(15), kCompareGrey,
                                       content, QStringLiteral("compareProfileNotFound")));
        column->addStretch(1);
        return;
    }
    // Set only along with the body it describes, since the early return above takes a matching id
    // as proof that the body is on display. That body keeps the profile copy it was built with.
    m_shownProfile = state.value()->id();
    column->addWidget(new CompareBody(m_container, *state.value(), m_services, content), 1);
}

} // namespace dadav
