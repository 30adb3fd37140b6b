// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/identify/ui/collection_ai_tools_screen.h"

#include "core/async/detached.h"
#include "core/theme/theme.h"
#include "features/vault/widgets/ui/vault_page_parts.h"
#include "shared/dadav_dialog.h"
#include "shared/frosted_app_bar.h"
#include "shared/page_parts.h"
#include "shared/toggle_switch.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

using namespace collection_ai_tools_text;

// Builds the AI tools page and keeps it in step with a CollectionAiToolsController. Clicks and the
// accuracy switch go to the controller, and its `changed` signal makes render() write the whole
// state back into the widgets. A review button passes the plan of its card to the controller,
// which is given a confirm function to ask the member before a job; without one from the caller,
// this page's own dialog is used. The cards are tied to the plans by position only, so both have
// to keep the order of kCollectionAiActions.
constexpr int kToolsColumnWidth = 720;

// Built outside the coroutine: GCC 12 cannot keep string literals of a braced list in a coroutine frame.
DialogContent jobQuestion(const CollectionAiPlan& plan, std::optional<int> balance) {
    DialogContent content{.title = collectionAiActionLabel(plan.action()),
                          .message = collectionAiConfirmText(plan, balance)};
    // Each button carries the result it gives, false for Cancel and true for Start, and
    // confirmCollectionAiJob reads that value.
    content.buttons.push_back({kCancel, QStringLiteral("aiToolsCancel"), false, DialogButton::Kind::Text});
    content.buttons.push_back(
        {collectionAiStartLabel(plan), QStringLiteral("aiToolsStart"), true, DialogButton::Kind::Filled});
    // An index into the buttons above: 1 is Start. It has to change along with their order.
    content.defaultButton = 1;
    return content;
}

} // namespace

// The plan is taken by value, so the coroutine has its own copy while the dialog is open. A
// dismissal leaves the result empty and Cancel leaves it holding false; both come back as false,
// and only Start gives true.
QCoro::Task<bool> confirmCollectionAiJob(QWidget* context, CollectionAiPlan plan,
                                         std::optional<int> balance) {
    const ModalResult answer = co_await showDadavDialog(context, jobQuestion(plan, balance));
    co_return answer && answer->toBool();
}

CollectionAiToolsScreen::CollectionAiToolsScreen(ProviderContainer& container,
                                                 CollectionAiToolsController::Confirm confirm, Clock& clock,
                                                 QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("aiToolsScreen"));
    // The confirm function is stored in the controller and may be called later, so it reaches the
    // page through a pointer that becomes null when the page is destroyed, and not through `this`.
    QPointer<CollectionAiToolsScreen> self(this);
    // A caller's function is left as it is. The default has to be in place before the controller
    // is made, because `confirm` is moved into it.
    if (!confirm)
        confirm = [self](CollectionAiPlan plan, std::optional<int> balance) {
            return confirmCollectionAiJob(self.data(), std::move(plan), balance);
        };
    m_controller = new CollectionAiToolsController(container, std::move(confirm), clock, this);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new FrostedAppBar(kTitle, this));
    const auto [scroll, column] = centredScrollColumn(
        kToolsColumnWidth,
        QMargins(theme::spacing::xxl, theme::spacing::lg, theme::spacing::xxl, theme::spacing::xxl), this);
    page->addWidget(scroll, 1);
    QWidget* host = column->parentWidget();

    m_balance = plainLabel(QString(), host, QStringLiteral("aiToolsBalance"));
    m_balance->setFont(theme::uiFont(16, QFont::DemiBold));
    column->addWidget(m_balance);
    column->addWidget(mutedNote(kIntro, host, QStringLiteral("aiToolsIntro")));

    auto* highRow = new QHBoxLayout;
    highRow->setSpacing(theme::spacing::md);
    auto* highText = new QVBoxLayout;
    highText->setSpacing(theme::spacing::xxs);
    highText->addWidget(plainLabel(kHighAccuracy, host));
    highText->addWidget(mutedNote(kHighAccuracyNote, host, QStringLiteral("aiToolsHighAccuracyNote")));
    highRow->addLayout(highText, 1);
    m_high = new ToggleSwitch(kHighAccuracy, host);
    m_high->setObjectName(QStringLiteral("aiToolsHighAccuracy"));
    // render() also sets this switch, and blocks its signals while doing so; only a change from
    // outside render() gets here.
    connect(m_high, &QAbstractButton::toggled, this, [this](bool on) { m_controller->setHighAccuracy(on); });
    highRow->addWidget(m_high, 0, Qt::AlignVCenter);
    column->addLayout(highRow);

    m_loading = busyBar(host, QStringLiteral("aiToolsLoading"), QStringLiteral("Loading"));
    column->addWidget(m_loading);
    // The failure text and its Retry button share one widget, so that render() can show or hide
    // them together.
    m_loadFailed = new QWidget(host);
    auto* failedRow = new QHBoxLayout(m_loadFailed);
    failedRow->setContentsMargins(0, 0, 0, 0);
    failedRow->addWidget(
        plainLabel(kLoadFailed, m_loadFailed, QStringLiteral("aiToolsLoadFailed"), QStringLiteral("error")),
        1);
    m_retry =
        vaultPageButton(QStringLiteral("aiToolsRetry"), kRetry, QStringLiteral("outlined"), m_loadFailed);
    connect(m_retry, &QPushButton::clicked, this, [this] { m_controller->retry(); });
    failedRow->addWidget(m_retry);
    column->addWidget(m_loadFailed);

    // The index is used three times: in the keys of the card's widgets, in the click handler, and
    // in render(), where card i shows plan i.
    for (std::size_t i = 0; i < std::size(kCollectionAiActions); ++i) {
        const CollectionAiAction action = kCollectionAiActions[i];
        const QString n = QString::number(i);
        auto* card = new QFrame(host);
        card->setObjectName(QStringLiteral("aiToolsCard") + n);
        theme::setVariant(*card, QStringLiteral("card"));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(theme::spacing::lg, theme::spacing::md, theme::spacing::lg,
                                theme::spacing::md);
        row->setSpacing(theme::spacing::md);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(theme::spacing::xxs);
        QLabel* title =
            plainLabel(collectionAiActionLabel(action), card, QStringLiteral("aiToolsCardTitle") + n);
        title->setFont(theme::uiFont(15, QFont::DemiBold));
        texts->addWidget(title);
        // Holds just the two widgets that change later. They belong to the card's frame, so
        // copying the struct into `m_cards` copies pointers and no ownership.
        Card parts;
        parts.line =
            plainLabel(QString(), card, QStringLiteral("aiToolsCardLine") + n, QStringLiteral("muted"));
        texts->addWidget(parts.line);
        row->addLayout(texts, 1);
        parts.review =
            vaultPageButton(QStringLiteral("aiToolsReview") + n, kReview, QStringLiteral("outlined"), card);
        // The visible label is the same on every card, so the accessible name adds the action to
        // tell the buttons apart.
        parts.review->setAccessibleName(kReview + QStringLiteral(": ") + collectionAiActionLabel(action));
        // Captures the index and not a plan: the plans are fetched anew at the click, so the job
        // is reviewed with the present list and accuracy setting and not with those from when the
        // page was built.
        connect(parts.review, &QPushButton::clicked, this, [this, i] {
            const std::vector<CollectionAiPlan> plans = m_controller->plans();
            runDetached(m_controller->review(plans[i]), QStringLiteral("collection AI job"));
        });
        row->addWidget(parts.review, 0, Qt::AlignVCenter);
        column->addWidget(card);
        m_cards.push_back(parts);
    }

    m_progress = new QProgressBar(host);
    m_progress->setObjectName(QStringLiteral("aiToolsProgress"));
    m_progress->setAccessibleName(QStringLiteral("Job progress"));
    m_progress->setTextVisible(false);
    // The bar counts in thousandths of the job, whatever the number of pieces, so the range never
    // has to be changed.
    m_progress->setRange(0, 1000);
    column->addWidget(m_progress);
    m_progressLine = plainLabel(QString(), host, QStringLiteral("aiToolsProgressLine"));
    column->addWidget(m_progressLine);

    // The job's label and note beside its Stop button, so that the outcome line still fits below.
    m_runningBox = new QWidget(host);
    auto* running = new QHBoxLayout(m_runningBox);
    running->setContentsMargins(0, 0, 0, 0);
    running->setSpacing(theme::spacing::md);
    auto* runningTexts = new QVBoxLayout;
    runningTexts->setSpacing(theme::spacing::xxs);
    m_running =
        plainLabel(QString(), m_runningBox, QStringLiteral("aiToolsRunning"), QStringLiteral("muted"));
    runningTexts->addWidget(m_running);
    runningTexts->addWidget(mutedNote(kStopNote, m_runningBox, QStringLiteral("aiToolsStopNote")));
    running->addLayout(runningTexts, 1);
    auto* stop =
        vaultPageButton(QStringLiteral("aiToolsStop"), kStop, QStringLiteral("outlined"), m_runningBox);
    connect(stop, &QPushButton::clicked, this, [this] { m_controller->stop(); });
    running->addWidget(stop, 0, Qt::AlignVCenter);
    column->addWidget(m_runningBox);

    m_message = plainLabel(QString(), host, QStringLiteral("aiToolsMessage"));
    column->addWidget(m_message);
    column->addStretch(1);

    // Comes after the last widget is made, because render() uses the members set above without
    // checking them for null.
    connect(m_controller, &CollectionAiToolsController::changed, this, &CollectionAiToolsScreen::render);
    render();
}

// Writes the complete state each time and does not track what changed, so it can be called at any
// moment after construction and as often as needed.
void CollectionAiToolsScreen::render() {
    const CollectionAiToolsController& c = *m_controller;
    m_balance->setText(c.balanceLine());
    // The open question counts as busy too. Otherwise the accuracy could be switched while the
    // dialog still shows the price of the plan it was opened with.
    const bool busy = c.running() || c.confirming();
    m_high->setEnabled(!busy);
    {
        // setChecked() would emit `toggled` and so call setHighAccuracy() from inside render().
        // The blocker lasts until the closing brace, and the member's own clicks are heard again
        // after it.
        const QSignalBlocker quiet(m_high);
        m_high->setChecked(c.highAccuracy());
    }
    // In a state other than these two, both the bar and the failure row are hidden.
    const auto list = c.listState();
    m_loading->setVisible(list == CollectionAiToolsController::ListState::Loading);
    m_loadFailed->setVisible(list == CollectionAiToolsController::ListState::Failed);
    m_retry->setEnabled(!c.running());
    const std::vector<CollectionAiPlan> plans = c.plans();
    // Stops at the shorter of the two lists, so cards without a plan keep their former text.
    for (std::size_t i = 0; i < m_cards.size() && i < plans.size(); ++i) {
        m_cards[i].line->setText(collectionAiCardLine(plans[i]));
        m_cards[i].review->setEnabled(c.reviewEnabled(plans[i]));
    }
    const auto& progress = c.progress();
    // Depends on the progress and not on running(), so the final count can stay on the page beside
    // the outcome after the job has ended.
    m_progress->setVisible(progress.has_value());
    m_progressLine->setVisible(progress.has_value());
    if (progress) {
        // Multiplies before it divides: 1 of 3 gives 1000 / 3, shown as 333, where dividing whole
        // numbers first would give 0 until the last piece. A total of zero would divide by zero,
        // so it is shown as an empty bar.
        m_progress->setValue(progress->total > 0 ? progress->checked * 1000 / progress->total : 0);
        m_progressLine->setText(collectionAiProgressLine(*progress));
    }
    m_runningBox->setVisible(c.running());
    // Without a running plan the old label simply stays; the box around it is hidden whenever no
    // job runs.
    if (c.runningPlan())
        m_running->setText(collectionAiActionLabel(c.runningPlan()->action()));
    m_message->setVisible(c.message().has_value());
    m_message->setText(c.message().value_or(QString()));
}

} // namespace dadav
