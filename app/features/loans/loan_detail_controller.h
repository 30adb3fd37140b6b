// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "features/loans/loans_records.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace dadav {

class LoansRepository;

namespace loan_detail_text {
inline const QString kReturnBounds = QStringLiteral("Choose a return date between the loan date and today.");
inline const QString kDraftDates = QStringLiteral("Choose a loan date and a due date on or after it.");
inline const QString kReviewFirst = QStringLiteral("Review the current details before applying your edits.");
inline const QString kStale = QStringLiteral(
    "This loan changed while you were editing. Your draft is kept below. Review the current details first.");
inline const QString kEnterName = QStringLiteral("Enter a name");
} // namespace loan_detail_text

// One loan's page: the loan as loaded, the action buttons its getters offer, the return panel, the
// edit draft (kept across hiding, reloads and failed saves) and its stale block. The server decides
// every change; a 409 reloads the loan and keeps the draft.
class LoanDetailController final : public QObject {
    Q_OBJECT
public:
    enum class Phase { Loading, Failed, Loaded };
    struct Services {
        // Asks before "decline", "cancel" and "close"; true only for the confirm button.
        std::function<QCoro::Task<bool>(QString action)> confirm;
    };

    LoanDetailController(std::shared_ptr<LoansRepository> repository, QString id, Services services,
                         QObject* parent = nullptr);

    [[nodiscard]] Phase phase() const { return m_phase; }
    [[nodiscard]] const std::optional<Loan>& loan() const { return m_loan; }
    [[nodiscard]] const QString& failure() const { return m_failure; }
    [[nodiscard]] const QUrl projectUrl() const;
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] bool editing() const { return m_editing; }
    [[nodiscard]] bool draftKept() const { return m_draftKept; }
    [[nodiscard]] bool returning() const { return m_returning; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] const std::optional<QString>& nameError() const { return m_nameError; }
    [[nodiscard]] const std::optional<QString>& returnDate() const { return m_returnDate; }
    [[nodiscard]] const std::optional<QString>& draftLoanDate() const { return m_draftLoanDate; }
    [[nodiscard]] const std::optional<QString>& draftDueDate() const { return m_draftDueDate; }
    [[nodiscard]] const std::optional<QString>& baseUpdatedAt() const { return m_baseUpdatedAt; }
    [[nodiscard]] const QString& lenderNotes() const { return m_lenderNotes; }
    [[nodiscard]] const QString& borrowerNotes() const { return m_borrowerNotes; }
    [[nodiscard]] const QString& counterpartyName() const { return m_counterpartyName; }
    // The draft was taken from an older version of the loan than the one shown.
    [[nodiscard]] bool stale() const;

    // The action buttons of the loaded loan, in their order ("Accept loan", "Decline", "Cancel pending
    // loan", "Record return", "Close without return", and the edit toggle's text).
    [[nodiscard]] QStringList actions() const;
    // The edit toggle's text, none when the viewer may not edit.
    [[nodiscard]] std::optional<QString> editToggleText() const;

    void refresh();
    // "Record return": toggles the return panel, presetting the date to the loan's today.
    void toggleReturn();
    // The edit toggle: takes the draft from the loan the first time, then shows or hides it.
    void toggleEdit();
    void setReturnDate(const std::optional<QString>& day);
    void setDraftLoanDate(const std::optional<QString>& day);
    void setDraftDueDate(const std::optional<QString>& day);
    void setLenderNotes(const QString& text);
    void setBorrowerNotes(const QString& text);
    void setCounterpartyName(const QString& text);
    // "I reviewed these changes — keep my edits".
    void reviewChanges();
    // "Discard edits".
    void discardEdits();

    // "Accept loan", "Decline", "Cancel pending loan", "Close without return" (the last three ask).
    QCoro::Task<void> act(QString action, Json data = Json::object());
    QCoro::Task<void> confirmReturn();
    QCoro::Task<void> saveEdits();
    // Settles when nothing is loading or sending, for tests.
    [[nodiscard]] QCoro::Task<void> idle();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> load(int generation);

    std::shared_ptr<LoansRepository> m_repository;
    QString m_id;
    Services m_services;
    Phase m_phase = Phase::Loading;
    std::optional<Loan> m_loan;
    QString m_failure;
    int m_generation = 0;
    bool m_busy = false;
    bool m_editing = false;
    bool m_draftKept = false;
    bool m_returning = false;
    std::optional<QString> m_error;
    std::optional<QString> m_nameError;
    std::optional<QString> m_baseUpdatedAt;
    std::optional<QString> m_draftLoanDate, m_draftDueDate, m_returnDate;
    QString m_lenderNotes, m_borrowerNotes, m_counterpartyName;
};

// "Your private" + " lender" (only when the viewer is also the borrower) + " notes", and the same for
// the borrower's side.
[[nodiscard]] QString loanNotesLabel(const Loan& loan, bool lenderSide);

} // namespace dadav
