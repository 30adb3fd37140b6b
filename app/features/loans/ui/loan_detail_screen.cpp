// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/loans/ui/loan_detail_screen.h"

#include "core/async/detached.h"
#include "core/router/router.h"
#include "core/theme/theme.h"
#include "features/loans/loan_detail_controller.h"
#include "features/loans/loans_account.h"
#include "features/loans/ui/loans_ui_parts.h"
#include "shared/dadav_dialog.h"
#include "shared/flow_layout.h"
#include "shared/frosted_app_bar.h"
#include "shared/glass_panel.h"
#include "shared/offline_image.h"
#include "shared/page_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Shows one loan with its dates, notes and actions, and lets the member record a return or edit
// the details. The constructor builds the bar and an empty host; LoansAccount then calls showBody
// with a repository, or with none when signed out. showBody makes a new controller for the loan,
// and the controller's `changed` signal runs render, which rebuilds the content from the
// controller's state. Clicks and typing go to the controller, so drafts outlive the widgets they
// were typed into. Actions that need a yes come back through confirmLoanAction.
const char* const kConfirmTitles[][2] = {{"close", "Close without return?"},
                                         {"cancel", "Cancel pending loan?"},
                                         {"decline", "Decline this loan?"}};

// Asks before an action and returns true for the confirm button alone. The arguments are taken by
// value because the coroutine uses them after its caller may have returned, and a screen that is
// already gone counts as a no.
QCoro::Task<bool> confirmLoanAction(QPointer<QWidget> context, QString action) {
    if (!context)
        co_return false;
    DialogContent content;
    // An action that is not in the table leaves the title empty, so a new one that needs
    // confirming also needs a row there.
    for (const auto& [key, title] : kConfirmTitles) {
        if (action == QLatin1String(key))
            content.title = QString::fromUtf8(title);
    }
    // "close" ends a loan without a return and says so; the other actions share the milder text.
    content.message =
        action == u"close"
            ? QStringLiteral("Use this for a purchase, loss or mistaken record. No return will be recorded.")
            : QStringLiteral("The loan will stay in history.");
    content.buttons.push_back(DialogButton{.label = QStringLiteral("Keep loan"),
                                           .key = QStringLiteral("loanKeep"),
                                           .value = QVariant(false),
                                           .kind = DialogButton::Kind::Text});
    // The label is built from the action's own word: "cancel" gives "Confirm cancel".
    content.buttons.push_back(DialogButton{.label = QStringLiteral("Confirm ") + action,
                                           .key = QStringLiteral("loanConfirmAction"),
                                           .value = QVariant(true),
                                           .kind = DialogButton::Kind::Filled});
    // An index into the buttons in the order they were pushed, here "Keep loan". A button pushed
    // before it would shift the default.
    content.defaultButton = 0;
    const ModalResult answer = co_await showDadavDialog(context, std::move(content));
    // A dialog that ends without an answer counts as a refusal.
    co_return answer && answer->toBool();
}

QLabel* line(const QString& text, const QString& key, QWidget* parent, const QString& variant = {}) {
    return plainLabel(text, parent, key, variant);
}

QPlainTextEdit* notesEdit(const QString& key, const QString& label, const QString& text, QWidget* parent) {
    auto* edit = new QPlainTextEdit(text, parent);
    edit->setObjectName(key);
    edit->setAccessibleName(label);
    // Tab moves on to the next field instead of typing a tab, so the keyboard can leave the notes.
    edit->setTabChangesFocus(true);
    // Room for three lines in the current font plus 28 pixels: a line spacing of 20 gives a height
    // of 88.
    edit->setFixedHeight(edit->fontMetrics().lineSpacing() * 3 + 28);
    edit->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #12141A; border: 1px solid #272C38; "
                                       "border-radius: 12px; padding: 6px 8px; color: #E6E9EF; } "
                                       "QPlainTextEdit:focus { border-color: #00E5FF; }"));
    return edit;
}

// Returns the panel and hands back, through `column`, the layout that the caller fills. `column`
// must not be null.
GlassPanel* panelOf(const QString& key, QWidget* parent, QVBoxLayout** column) {
    auto* panel = new GlassPanel(parent);
    panel->setObjectName(key);
    // Made without a parent; it joins the panel through setChild below.
    auto* inner = new QWidget;
    *column = new QVBoxLayout(inner);
    (*column)->setContentsMargins(0, 0, 0, 0);
    (*column)->setSpacing(theme::spacing::sm);
    panel->setChild(inner);
    return panel;
}

} // namespace

LoanDetailScreen::LoanDetailScreen(ProviderContainer& container, QString id, Options options, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_id(std::move(id))
    , m_options(std::move(options)) {
    setObjectName(QStringLiteral("loanDetailScreen"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    m_refresh = loanRefreshButton(QStringLiteral("loanRefresh"), QStringLiteral("Refresh loan"), this);
    // There is no controller while signed out, so the click has to check for one.
    connect(m_refresh, &QToolButton::clicked, this, [this] {
        if (m_controller)
            m_controller->refresh();
    });
    auto* bar = new FrostedAppBar(QStringLiteral("Loan"), {.actions = {m_refresh}}, this);
    if (QAbstractButton* back = bar->backButton()) {
        back->setToolTip(QStringLiteral("Back to loans"));
        back->setAccessibleName(QStringLiteral("Back to loans"));
    }
    // Pops back when the router can, else goes to "/loans". Without a router the click does
    // nothing.
    connect(bar, &FrostedAppBar::backRequested, this, [this] {
        if (const auto router = loansRouter(m_container))
            router->popOrGo(QStringLiteral("/loans"));
    });
    page->addWidget(bar);
    m_host = new QVBoxLayout;
    m_host->setContentsMargins(0, 0, 0, 0);
    page->addLayout(m_host, 1);
    // Created after m_refresh and m_host because showBody uses both; the callback finds them set
    // whenever it comes.
    m_account = new LoansAccount(
        container, [this](std::shared_ptr<LoansRepository> repository) { showBody(std::move(repository)); },
        this);
}

// Starts the page over for the given repository, or shows the signed-out page when there is none.
// Drafts kept by the previous controller are dropped with it.
void LoanDetailScreen::showBody(std::shared_ptr<LoansRepository> repository) {
    // Deleted later, so that a call of the old controller still on the stack can finish. The
    // member is cleared at once, which makes render and the guarded handlers see no controller in
    // between.
    if (m_controller)
        m_controller->deleteLater();
    m_controller = nullptr;
    QVBoxLayout* content = replacePageContent(m_body, *m_host, this);
    m_refresh->setEnabled(bool(repository));
    if (!repository) {
        content->addWidget(loanSignedOutPage(QStringLiteral("Sign in to see this loan."),
                                             QStringLiteral("loanSignedOut"), m_body));
        return;
    }
    const int m = theme::spacing::xxl;
    const auto [scroll, column] = centredScrollColumn(800, QMargins(m, m, m, m), m_body);
    content->addWidget(scroll);
    // A holder that stays in the scroll area from one render to the next; render swaps just the
    // widget inside it.
    m_content = new QWidget(scroll->widget());
    m_contentHost = new QVBoxLayout(m_content);
    m_contentHost->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_content);
    // Takes up the spare height, which keeps a short loan at the top of the page.
    column->addStretch(1);
    // The controller may ask for a confirmation after the screen has gone. The pointer is null by
    // then, and confirmLoanAction answers no.
    QPointer<QWidget> self(this);
    LoanDetailController::Services services;
    services.confirm = [self](QString action) { return confirmLoanAction(self, std::move(action)); };
    m_controller = new LoanDetailController(std::move(repository), m_id, std::move(services), this);
    connect(m_controller, &LoanDetailController::changed, this, &LoanDetailScreen::render);
    // The signal was connected after the controller was built, so its starting state has to be
    // drawn by hand.
    render();
}

// Rebuilds everything below the bar from the controller's state instead of updating single
// widgets. Whatever must survive a change, such as a half-typed note, therefore has to live in the
// controller.
void LoanDetailScreen::render() {
    // A late `changed` from a replaced controller does no harm here, since the state is read from
    // the current one.
    LoanDetailController* c = m_controller;
    if (!c || !m_content)
        return;
    // The previous area leaves the layout before the new one is added, so the two do not stand
    // below each other.
    retireLayoutWidgets(*m_contentHost);
    auto* area = new QWidget(m_content);
    m_contentHost->addWidget(area);
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::md);
    // Shown at once when built, so that what the member sees never waits for a later turn.
    const auto shown = qScopeGuard([area] { area->show(); });
    // Set on each run, so the button is blocked while the controller is busy and comes back with
    // the render that follows.
    m_refresh->setEnabled(!c->busy());

    // This branch and the failed one return early; the scope guard above still shows the area on
    // both paths.
    if (c->phase() == LoanDetailController::Phase::Loading) {
        column->addSpacing(theme::spacing::xxxl);
        auto* bar = busyBar(area, QStringLiteral("loanLoading"), QStringLiteral("Loading"));
        bar->setFixedWidth(220);
        column->addWidget(bar, 0, Qt::AlignHCenter);
        return;
    }
    if (c->phase() == LoanDetailController::Phase::Failed) {
        column->addSpacing(theme::spacing::xxxl);
        QLabel* failure = line(c->failure(), QStringLiteral("loanFailure"), area);
        failure->setAlignment(Qt::AlignCenter);
        column->addWidget(failure);
        // Retry runs the same refresh as the button in the bar.
        QPushButton* retry = loanButton(QStringLiteral("Retry"), QStringLiteral("loanRetry"), false, area);
        connect(retry, &QPushButton::clicked, this, [this] { m_controller->refresh(); });
        column->addWidget(retry, 0, Qt::AlignHCenter);
        return;
    }
    // With loading and failure handled above, a loan is taken as present. The reference serves
    // this render alone; a handler that needs part of the loan later takes a copy.
    const Loan& loan = *c->loan();
    // A snapshot: the widgets below keep this state until the next render.
    const bool busy = c->busy();

    // A loan without a photo address gets no picture and no gap for one.
    if (const auto url = loan.photoUrl(c->projectUrl())) {
        auto* photo = new OfflineImage(m_container,
                                       {.url = *url,
                                        .width = 120,
                                        .height = 120,
                                        .fit = BoxFit::Contain,
                                        .alignment = Qt::AlignLeft | Qt::AlignVCenter,
                                        .errorBuilder =
                                            [] {
                                                // Stands in for a photo that cannot be shown.
                                                auto* missing = new QLabel(QStringLiteral("\u2298"));
                                                missing->setAlignment(Qt::AlignCenter);
                                                return missing;
                                            },
                                        .mediaWidth = MediaWidth::Thumb},
                                       area);
        photo->setObjectName(QStringLiteral("loanPhoto"));
        column->addWidget(photo, 0, Qt::AlignLeft);
    }
    column->addWidget(line(loan.title(), QStringLiteral("loanTitle"), area, QStringLiteral("headline")));
    column->addWidget(line(loanSideLine(loan), QStringLiteral("loanSide"), area));
    // An overdue loan gets both a suffix and another colour, so the state can be read without
    // telling the colours apart.
    const QString status =
        loan.stateName() + (loan.overdue() ? QStringLiteral(" \u00B7 Overdue") : QString());
    QLabel* statusLine = themedLabel(status, theme::uiFont(15, QFont::DemiBold),
                                     loan.overdue() ? theme::Role::SecondAccent : theme::Role::Accent, area,
                                     QStringLiteral("loanStatus"));
    // QLabel otherwise guesses whether a text is markup; this shows it as it is.
    statusLine->setTextFormat(Qt::PlainText);
    column->addWidget(statusLine);
    // Built up in parts, for example "Since 2026-12-01 · Due 2026-12-10 · Returned 2026-12-09". A
    // missing due date is spelled out, while a missing return is left off.
    QString dates = QStringLiteral("Since ") + loan.loanedAt();
    dates +=
        loan.dueAt() ? QStringLiteral(" \u00B7 Due ") + *loan.dueAt() : QStringLiteral(" \u00B7 No due date");
    if (loan.returnedOn())
        dates += QStringLiteral(" \u00B7 Returned ") + *loan.returnedOn();
    column->addWidget(line(dates, QStringLiteral("loanDates"), area));
    if (loan.state() == u"closed")
        column->addWidget(
            line(QStringLiteral("Closed without a return"), QStringLiteral("loanClosedNote"), area));
    column->addWidget(mutedNote(QStringLiteral("Dates use ") + loan.timezone() + u'.', area,
                                QStringLiteral("loanTimezone")));
    // The link leads into the viewer's own vault, so it needs the lender's side as well as a known
    // item.
    if (loan.lender() && loan.knifeId()) {
        QPushButton* view =
            loanButton(QStringLiteral("View owned item"), QStringLiteral("loanViewItem"), false, area);
        theme::setVariant(*view, QStringLiteral("text"));
        // A copy for the handler, which runs long after the reference to the loan has ended.
        const QString knife = *loan.knifeId();
        connect(view, &QPushButton::clicked, this, [this, knife] {
            // Encoding keeps the id within one path segment: "a/b" becomes "a%2Fb" instead of two
            // segments.
            if (const auto router = loansRouter(m_container))
                (void)router->push(QStringLiteral("/vault/") +
                                   QString::fromLatin1(QUrl::toPercentEncoding(knife)));
        });
        column->addWidget(view, 0, Qt::AlignLeft);
    }
    // While editing, the notes appear in the edit panel's fields instead. An empty note gets no
    // line.
    if (!c->editing()) {
        if (loan.lenderNote() && !loan.lenderNote()->isEmpty())
            column->addWidget(line(loanNotesLabel(loan, true) + QStringLiteral(": ") + *loan.lenderNote(),
                                   QStringLiteral("loanLenderNote"), area));
        if (loan.borrowerNote() && !loan.borrowerNote()->isEmpty())
            column->addWidget(line(loanNotesLabel(loan, false) + QStringLiteral(": ") + *loan.borrowerNote(),
                                   QStringLiteral("loanBorrowerNote"), area));
    }

    // The action buttons, in one wrapping row.
    auto* actions = new QWidget(area);
    auto* flow = new FlowLayout(actions, theme::spacing::sm, theme::spacing::sm);
    // Captures by reference, which is fine because it is called within this render only; `run` is
    // moved into the connection and lives with it.
    const auto addAction = [&](const QString& text, const QString& key, bool filled,
                               std::function<void()> run) {
        QPushButton* button = loanButton(text, key, filled, actions);
        button->setEnabled(!busy);
        connect(button, &QPushButton::clicked, this, std::move(run));
        flow->addWidget(button);
    };
    // Makes a click handler that sends the named action. The handler keeps the bare pointer, so
    // pass string literals, which last as long as the program.
    const auto send = [this](const char* action) {
        return [this, action] {
            runDetached(m_controller->act(QString::fromUtf8(action)), QStringLiteral("loan"));
        };
    };
    // The loan decides which actions are open. Each test stands alone, so the groups do not
    // exclude one another here.
    if (loan.canAccept()) {
        addAction(QStringLiteral("Accept loan"), QStringLiteral("loanAccept"), true, send("accept"));
        addAction(QStringLiteral("Decline"), QStringLiteral("loanDecline"), false, send("decline"));
    }
    if (loan.canCancel())
        addAction(QStringLiteral("Cancel pending loan"), QStringLiteral("loanCancel"), false, send("cancel"));
    // "Record return" just opens or closes the panel below; the return itself is sent by that
    // panel's own button. "Close without return" goes straight to the controller's act.
    if (loan.canReturn()) {
        addAction(QStringLiteral("Record return"), QStringLiteral("loanRecordReturn"), true,
                  [this] { m_controller->toggleReturn(); });
        addAction(QStringLiteral("Close without return"), QStringLiteral("loanClose"), false, send("close"));
    }
    // No text means that there is nothing to toggle, and the button is left out.
    if (const auto edit = c->editToggleText())
        addAction(*edit, QStringLiteral("loanEditToggle"), false, [this] { m_controller->toggleEdit(); });
    column->addWidget(actions);

    // Both tests are needed: the panel may still be open in the controller when a reloaded loan
    // can no longer be returned.
    if (c->returning() && loan.canReturn()) {
        QVBoxLayout* inside = nullptr;
        GlassPanel* panel = panelOf(QStringLiteral("loanReturnPanel"), area, &inside);
        // The limits passed are the loan date and the loan's own today(): a loan since 2026-12-01
        // with today 2026-12-05 hands over those two days. While busy, the empty onChanged
        // disables the field.
        auto* field =
            new LoanDateField(QStringLiteral("loanReturnDate"),
                              {.label = QStringLiteral("Actual return date"),
                               .value = c->returnDate(),
                               .onChanged = busy ? std::function<void(std::optional<QString>)>()
                                                 : [c](std::optional<QString> day) { c->setReturnDate(day); },
                               .emptyText = QStringLiteral("Choose the return date"),
                               .firstDate = loan.loanedAt(),
                               .lastDate = loan.today()},
                              panel, m_options.picker);
        inside->addWidget(field);
        QPushButton* confirm =
            loanButton(QStringLiteral("Confirm return"), QStringLiteral("loanConfirmReturn"), true, panel);
        confirm->setEnabled(!busy);
        // The date is not passed along; the controller already holds it from the field's
        // onChanged.
        connect(confirm, &QPushButton::clicked, this,
                [this] { runDetached(m_controller->confirmReturn(), QStringLiteral("loan return")); });
        inside->addWidget(confirm, 0, Qt::AlignLeft);
        column->addWidget(panel);
    }

    if (c->editing()) {
        QVBoxLayout* inside = nullptr;
        GlassPanel* panel = panelOf(QStringLiteral("loanEditPanel"), area, &inside);
        // Shows the loan's current values above the member's draft, so the two can be compared
        // before one overwrites the other. Saving stays blocked until the changes are marked as
        // reviewed.
        if (c->stale()) {
            auto* stale = new QWidget(panel);
            stale->setObjectName(QStringLiteral("loanStale"));
            auto* staleColumn = new QVBoxLayout(stale);
            staleColumn->setContentsMargins(0, 0, 0, 0);
            staleColumn->addWidget(loanErrorLine(loan_detail_text::kStale, stale, {}));
            staleColumn->addWidget(plainLabel(QStringLiteral("Current loan date: ") + loan.loanedAt() +
                                                  QStringLiteral(" \u00B7 Due: ") +
                                                  loan.dueAt().value_or(QStringLiteral("None")),
                                              stale));
            // Notes are private to their side, so the viewer sees the current notes of the side
            // they are on.
            if (loan.lender())
                staleColumn->addWidget(plainLabel(QStringLiteral("Current private lender notes: ") +
                                                      loan.lenderNote().value_or(QStringLiteral("None")),
                                                  stale));
            if (loan.borrower())
                staleColumn->addWidget(plainLabel(QStringLiteral("Current private borrower notes: ") +
                                                      loan.borrowerNote().value_or(QStringLiteral("None")),
                                                  stale));
            QPushButton* reviewed =
                loanButton(QStringLiteral("I reviewed these changes \u2014 keep my edits"),
                           QStringLiteral("loanReviewed"), false, stale);
            reviewed->setEnabled(!busy);
            // Keeps the draft; dropping it is the job of "Discard edits" at the foot of the panel.
            connect(reviewed, &QPushButton::clicked, this, [this] { m_controller->reviewChanges(); });
            staleColumn->addWidget(reviewed, 0, Qt::AlignLeft);
            inside->addWidget(stale);
        }
        // This permission covers the two dates. The name has its own test below, and the notes
        // depend on the viewer's side.
        if (loan.canEditDetails()) {
            // Named with its full type so that both arms of the choices below become one
            // std::function; empty, it disables the field.
            const auto none = std::function<void(std::optional<QString>)>();
            // An active loan has already begun, so its date is capped at today. In another state
            // no last date is passed, which leaves room for a later start.
            inside->addWidget(new LoanDateField(
                QStringLiteral("loanDraftDate"),
                {.label = QStringLiteral("Loan date"),
                 .value = c->draftLoanDate(),
                 .onChanged = busy ? none : [c](std::optional<QString> day) { c->setDraftLoanDate(day); },
                 .emptyText = QStringLiteral("Choose a loan date"),
                 .firstDate = std::nullopt,
                 .lastDate = loan.state() == u"active" ? std::optional<QString>(loan.today()) : std::nullopt},
                panel, m_options.picker));
            // The lower limit is the loan date of the draft and not the saved one, so a loan date
            // moved to 2026-12-10 makes that the first day passed for the due date.
            inside->addWidget(new LoanDateField(
                QStringLiteral("loanDraftDueDate"),
                {.label = QStringLiteral("Due date (optional)"),
                 .value = c->draftDueDate(),
                 .onChanged = busy ? none : [c](std::optional<QString> day) { c->setDraftDueDate(day); },
                 .emptyText = QStringLiteral("No due date"),
                 .firstDate = c->draftLoanDate(),
                 .lastDate = std::nullopt},
                panel, m_options.picker));
        }
        if (loan.canRename()) {
            // The name belongs to the other side, so the lender is asked for the borrower and the
            // other way round.
            const QString label =
                loan.lender() ? QStringLiteral("Borrower's name") : QStringLiteral("Lender's name");
            inside->addWidget(plainLabel(label, panel, {}, QStringLiteral("muted")));
            auto* name = new QLineEdit(c->counterpartyName(), panel);
            name->setObjectName(QStringLiteral("loanName"));
            name->setAccessibleName(label);
            name->setEnabled(!busy);
            // textEdited fires for the member's typing and not for setText, so writing back does
            // not start a loop. The controller may keep a different text than was typed; the field
            // then takes that one. The comparison matters because setText moves the cursor to the
            // end.
            connect(name, &QLineEdit::textEdited, this, [this, name](const QString& text) {
                m_controller->setCounterpartyName(text);
                if (name->text() != m_controller->counterpartyName())
                    name->setText(m_controller->counterpartyName());
            });
            inside->addWidget(name);
            if (c->nameError())
                inside->addWidget(
                    line(*c->nameError(), QStringLiteral("loanNameError"), panel, QStringLiteral("error")));
        }
        // Serves both sides: the flag picks the label, the key, the text shown and the setter that
        // receives the edits.
        const auto addNotes = [&](bool lenderSide) {
            const QString label = loanNotesLabel(loan, lenderSide);
            inside->addWidget(plainLabel(label, panel, {}, QStringLiteral("muted")));
            QPlainTextEdit* notes = notesEdit(
                lenderSide ? QStringLiteral("loanLenderNotes") : QStringLiteral("loanBorrowerNotes"), label,
                lenderSide ? c->lenderNotes() : c->borrowerNotes(), panel);
            notes->setEnabled(!busy);
            // Connected after the text was set, so building the field does not count as an edit.
            connect(notes, &QPlainTextEdit::textChanged, this, [this, notes, lenderSide] {
                // The field can outlast the controller for a moment when showBody replaces the
                // page, hence the check.
                if (!m_controller)
                    return;
                if (lenderSide)
                    m_controller->setLenderNotes(notes->toPlainText());
                else
                    m_controller->setBorrowerNotes(notes->toPlainText());
            });
            inside->addWidget(notes);
        };
        if (loan.lender())
            addNotes(true);
        if (loan.borrower())
            addNotes(false);
        inside->addWidget(mutedNote(
            QStringLiteral("Notes are visible only to you. Member identities cannot be changed."), panel));
        auto* buttons = new QHBoxLayout;
        QPushButton* save = loanButton(busy ? QStringLiteral("Saving\u2026") : QStringLiteral("Save changes"),
                                       QStringLiteral("loanSaveEdits"), true, panel);
        // Unlike the other buttons, saving also waits for the review of a stale draft; discarding
        // stays possible meanwhile.
        save->setEnabled(!busy && !c->stale());
        // saveEdits takes no arguments: it works from the drafts that the fields have already
        // passed to the controller.
        connect(save, &QPushButton::clicked, this,
                [this] { runDetached(m_controller->saveEdits(), QStringLiteral("loan edit")); });
        QPushButton* discard =
            loanButton(QStringLiteral("Discard edits"), QStringLiteral("loanDiscardEdits"), false, panel);
        discard->setEnabled(!busy);
        connect(discard, &QPushButton::clicked, this, [this] { m_controller->discardEdits(); });
        buttons->addWidget(save);
        buttons->addWidget(discard);
        buttons->addStretch(1);
        inside->addLayout(buttons);
        column->addWidget(panel);
    }
    // Placed last and outside the panels, so it shows whether or not one is open.
    if (c->error())
        column->addWidget(loanErrorLine(*c->error(), area, QStringLiteral("loanError")));
}

} // namespace dadav
