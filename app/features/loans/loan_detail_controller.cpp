// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/loans/loan_detail_controller.h"

#include "core/async/detached.h"
#include "features/loans/loans_repository.h"
#include "features/loans/new_loan_controller.h"

#include <QCoroSignal>
#include <QPointer>

#include <utility>

namespace dadav {

namespace {} // namespace

// Runs one loan's page: it loads the loan, derives the offered actions from it, holds an edit
// draft and a return date, and sends changes through the repository. Returns and edits are checked
// locally and then go through the same send step as the other actions; success drops the draft and
// reloads, while a failure keeps it. The busy flag lets one change run at a time, and a generation
// counter discards outdated loads. State changes that the view must redraw are announced by one
// signal, on which the idle wait also depends.
QString loanNotesLabel(const Loan& loan, bool lenderSide) {
    QString label = QStringLiteral("Your private");
    if (lenderSide && loan.borrower())
        label += QStringLiteral(" lender");
    if (!lenderSide && loan.lender())
        label += QStringLiteral(" borrower");
    return label + QStringLiteral(" notes");
}

LoanDetailController::LoanDetailController(std::shared_ptr<LoansRepository> repository, QString id,
                                           Services services, QObject* parent)
    : QObject(parent)
    , m_repository(std::move(repository))
    , m_id(std::move(id))
    , m_services(std::move(services)) {
    // The first load starts during construction, so its first change signal fires before a caller
    // can connect.
    refresh();
}

const QUrl LoanDetailController::projectUrl() const {
    return m_repository->projectUrl();
}

bool LoanDetailController::stale() const {
    // The draft remembers the version it was taken from; a reload that brings another version
    // makes the two differ until the edits are reviewed or discarded.
    return m_draftKept && m_loan && m_baseUpdatedAt != m_loan->updatedAt();
}

QStringList LoanDetailController::actions() const {
    QStringList out;
    if (!m_loan)
        return out;
    const Loan& l = *m_loan;
    if (l.canAccept())
        out << QStringLiteral("Accept loan") << QStringLiteral("Decline");
    if (l.canCancel())
        out << QStringLiteral("Cancel pending loan");
    if (l.canReturn())
        out << QStringLiteral("Record return") << QStringLiteral("Close without return");
    if (const auto edit = editToggleText())
        out << *edit;
    return out;
}

std::optional<QString> LoanDetailController::editToggleText() const {
    if (!m_loan)
        return std::nullopt;
    const Loan& l = *m_loan;
    // Either party may edit their own notes even when the loan's details are locked; a viewer who
    // is neither and cannot edit details gets no toggle.
    if (!(l.lender() || l.borrower() || l.canEditDetails()))
        return std::nullopt;
    if (m_editing)
        return QStringLiteral("Hide editing");
    return l.canEditDetails() ? QStringLiteral("Edit details / notes") : QStringLiteral("Edit your notes");
}

void LoanDetailController::refresh() {
    m_phase = Phase::Loading;
    // Each refresh takes a new number. If loads 1 and 2 overlap and 1 answers last, it finds 2
    // here and is dropped.
    const int generation = ++m_generation;
    Q_EMIT changed();
    runDetached(load(generation), QStringLiteral("loan page"));
}

QCoro::Task<void> LoanDetailController::load(int generation) {
    // The controller may be destroyed while the request is pending, so it is tracked weakly, and
    // the local shared pointer keeps the repository alive.
    QPointer<LoanDetailController> self(this);
    const auto repository = m_repository;
    std::optional<Loan> loan;
    QString failure;
    try {
        loan = co_await repository->byId(m_id);
    } catch (...) {
        failure = loanFailureMessage(std::current_exception());
    }
    // The null test must come first, as the generation is read through the pointer.
    if (!self || generation != self->m_generation)
        co_return;
    self->m_phase = loan ? Phase::Loaded : Phase::Failed;
    // A failed reload leaves the previously loaded loan in place, so the phase can be Failed while
    // a loan is still present.
    if (loan)
        self->m_loan = std::move(loan);
    self->m_failure = failure;
    Q_EMIT self->changed();
}

void LoanDetailController::toggleReturn() {
    if (m_busy || !m_loan)
        return;
    m_returning = !m_returning;
    // Presets only an empty date, so a day picked earlier survives closing and reopening the
    // panel.
    if (!m_returnDate)
        m_returnDate = m_loan->today();
    // The return panel and the editor exclude each other; hiding the editor here leaves its draft
    // untouched.
    m_editing = false;
    Q_EMIT changed();
}

void LoanDetailController::toggleEdit() {
    if (m_busy || !m_loan)
        return;
    // The loan is copied only when no draft is kept, so reopening the editor does not overwrite
    // typed text.
    if (!m_draftKept) {
        const Loan& l = *m_loan;
        m_lenderNotes = l.lenderNote().value_or(QString());
        m_borrowerNotes = l.borrowerNote().value_or(QString());
        m_counterpartyName = l.counterparty();
        m_draftLoanDate = l.loanedAt();
        m_draftDueDate = l.dueAt();
        // Pins the draft to this version, which is later compared with the loaded one and sent
        // with the edit.
        m_baseUpdatedAt = l.updatedAt();
        m_draftKept = true;
    }
    m_editing = !m_editing;
    m_returning = false;
    m_nameError.reset();
    Q_EMIT changed();
}

void LoanDetailController::setReturnDate(const std::optional<QString>& day) {
    m_returnDate = day;
    Q_EMIT changed();
}

void LoanDetailController::setDraftLoanDate(const std::optional<QString>& day) {
    m_draftLoanDate = day;
    Q_EMIT changed();
}

void LoanDetailController::setDraftDueDate(const std::optional<QString>& day) {
    m_draftDueDate = day;
    Q_EMIT changed();
}

void LoanDetailController::setLenderNotes(const QString& text) {
    // Notes are frozen while a change is being sent, and capped at the maximum length. No signal
    // is emitted for typed text.
    if (!m_busy)
        m_lenderNotes = capLoanText(text, kLoanNoteMax);
}

void LoanDetailController::setBorrowerNotes(const QString& text) {
    if (!m_busy)
        m_borrowerNotes = capLoanText(text, kLoanNoteMax);
}

void LoanDetailController::setCounterpartyName(const QString& text) {
    if (!m_busy)
        m_counterpartyName = capLoanText(text, kLoanNameMax);
}

void LoanDetailController::reviewChanges() {
    if (m_busy || !m_loan)
        return;
    // Accepts the loaded version as the draft's new base, which ends the stale state without
    // touching the typed values.
    m_baseUpdatedAt = m_loan->updatedAt();
    Q_EMIT changed();
}

void LoanDetailController::discardEdits() {
    if (m_busy)
        return;
    // Only the flag is cleared; the old field values remain until the next opening of the editor
    // overwrites them from the loan.
    m_draftKept = false;
    m_editing = false;
    m_nameError.reset();
    Q_EMIT changed();
}

// Sends one change: it asks for confirmation where needed, marks the page busy, posts the body,
// then reloads on success or reports the failure. It does nothing while another change is running
// or before a loan is loaded.
QCoro::Task<void> LoanDetailController::act(QString action, Json data) {
    if (m_busy || !m_loan)
        co_return;
    QPointer<LoanDetailController> self(this);
    if (action == u"decline" || action == u"cancel" || action == u"close") {
        // The local copy keeps the callback alive while its coroutine is suspended. With no
        // callback set, the answer counts as no.
        const auto confirm = m_services.confirm;
        const bool yes = confirm ? co_await confirm(action) : false;
        // Another action may have started while the question was open, so busy is tested again
        // along with the controller's survival.
        if (!yes || !self || self->m_busy)
            co_return;
    }
    self->m_busy = true;
    self->m_error.reset();
    Q_EMIT self->changed();
    const auto repository = self->m_repository;
    // Built member by member: GCC 12 mishandles braced JSON inside a coroutine.
    Json body = Json::object();
    body["op"] = "change";
    body["id"] = self->m_loan->id().toStdString();
    body["action"] = action.toStdString();
    body["data"] = std::move(data);
    // An await is not allowed inside a catch handler, so the exception is stored and dealt with
    // afterwards.
    std::exception_ptr failure;
    try {
        co_await repository->save(body);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    self->m_busy = false;
    if (!failure) {
        // The server accepted the change, so the draft and panels are dropped before the reload;
        // the reload's own signal announces all of it.
        self->m_editing = false;
        self->m_draftKept = false;
        self->m_returning = false;
        self->refresh();
        co_return;
    }
    self->m_error = loanFailureMessage(failure);
    bool conflict = false;
    try {
        // Rethrown only to read the status. Other exception types leave the conflict flag false.
        std::rethrow_exception(failure);
    } catch (const LoanException& e) {
        conflict = e.status() == 409;
    } catch (...) {
    }
    // A conflict means the loaded loan is out of date, so it is fetched again. The draft keeps its
    // old base version and becomes stale if the new version differs.
    if (conflict)
        self->refresh();
    else
        Q_EMIT self->changed();
}

QCoro::Task<void> LoanDetailController::confirmReturn() {
    if (m_busy || !m_loan)
        co_return;
    const Loan& l = *m_loan;
    // Dates are compared as text, which matches calendar order for YYYY-MM-DD. Both ends are
    // allowed: a loan of 2026-12-01 can be returned that same day or today.
    if (!m_returnDate || *m_returnDate < l.loanedAt() || *m_returnDate > l.today()) {
        m_error = loan_detail_text::kReturnBounds;
        Q_EMIT changed();
        co_return;
    }
    Json data = Json::object();
    data["returned_on"] = m_returnDate->toStdString();
    co_await act(QStringLiteral("return"), std::move(data));
}

QCoro::Task<void> LoanDetailController::saveEdits() {
    if (m_busy || !m_loan)
        co_return;
    const Loan l = *m_loan;
    m_nameError.reset();
    if (l.canRename() && m_counterpartyName.trimmed().isEmpty()) {
        m_nameError = loan_detail_text::kEnterName;
        Q_EMIT changed();
        co_return;
    }
    // Edits based on an older version are stopped here, before any request, until they are
    // reviewed.
    if (m_baseUpdatedAt != l.updatedAt()) {
        m_error = loan_detail_text::kReviewFirst;
        Q_EMIT changed();
        co_return;
    }
    // A loan date is required and a due date is optional; a due date equal to the loan date
    // passes.
    if (l.canEditDetails() && (!m_draftLoanDate || (m_draftDueDate && *m_draftDueDate < *m_draftLoanDate))) {
        m_error = loan_detail_text::kDraftDates;
        Q_EMIT changed();
        co_return;
    }
    Json data = Json::object();
    data["updated_at"] = loanTextOrNull(m_baseUpdatedAt);
    // From here each field is added only if the viewer's role or rights cover it, so a borrower's
    // edit carries no lender note.
    if (l.lender())
        data["lender_note"] = loanTrimmedText(m_lenderNotes);
    if (l.borrower())
        data["borrower_note"] = loanTrimmedText(m_borrowerNotes);
    if (l.canEditDetails()) {
        data["loaned_at"] = loanTextOrNull(m_draftLoanDate);
        data["due_at"] = loanTextOrNull(m_draftDueDate);
    }
    if (l.canRename())
        data["counterparty_label"] = m_counterpartyName.trimmed().toStdString();
    co_await act(QStringLiteral("edit"), std::move(data));
}

QCoro::Task<void> LoanDetailController::idle() {
    QPointer<LoanDetailController> self(this);
    // The signal also fires for unrelated changes, so the condition is tested again after each
    // one.
    while (self && (self->m_busy || self->m_phase == Phase::Loading))
        co_await qCoro(self.data(), &LoanDetailController::changed);
}

} // namespace dadav
