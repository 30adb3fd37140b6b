// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QUrl>

#include <optional>
#include <stdexcept>
#include <vector>

namespace dadav {

namespace loan_text {
inline const QString kUnavailable = QStringLiteral("Loans are temporarily unavailable. Please try again.");
inline const QString kSignInToManage = QStringLiteral("Sign in to manage your loans.");
inline const QString kSignInToSee = QStringLiteral("Sign in to see your loans.");
inline const QString kNoLongerAvailable = QStringLiteral("This loan is no longer available.");
inline const QString kCouldNotConfirmResponse =
    QStringLiteral("Could not confirm the response. Please try again.");
inline const QString kCouldNotConfirmSave = QStringLiteral("Could not confirm the save. Please try again.");
inline const QString kCouldNotConnect =
    QStringLiteral("Could not connect. Your entries are still here; try again.");
inline const QString kPhotoTooLarge = QStringLiteral("Choose a photo under 8 MB.");
inline const QString kMember = QStringLiteral("Member");
} // namespace loan_text

// Every failure the loan screens show: the member's sentence, the HTTP status (0 without a usable
// answer) and whether only the very same request may be sent again (it may already have taken
// effect).
class LoanException : public std::runtime_error {
public:
    LoanException(QString message, int status, bool retryOnly);

    [[nodiscard]] const QString& message() const { return m_message; }
    [[nodiscard]] int status() const { return m_status; }
    [[nodiscard]] bool retryOnly() const { return m_retryOnly; }

private:
    QString m_message;
    int m_status;
    bool m_retryOnly;
};

// The sentence a screen shows for a failure: a LoanException's own, else the generic one.
[[nodiscard]] QString loanFailureMessage(std::exception_ptr failure);

// The failure of an answer with `status` (0 when none) and `body`: the body's text "message", else
// the generic sentence; the body's boolean "retryOnly", else whether the status is 500 or more.
[[nodiscard]] LoanException loanFailure(int status, const std::optional<Json>& body);

// One loan as one viewer sees it. The other side's private note is dropped when the loan is made,
// so a loan never carries it. Throws JsonFormatError when a required key is missing.
class Loan {
public:
    Loan(const Json& json, QString viewerId);

    [[nodiscard]] const Json& json() const { return m_json; }
    [[nodiscard]] const QString& viewerId() const { return m_viewerId; }

    [[nodiscard]] QString id() const { return text("id"); }
    [[nodiscard]] QString state() const { return text("state"); }
    // The state as a member reads it ("active" is "Active"; a state of the server's own is put in
    // words the same way).
    [[nodiscard]] QString stateName() const;
    [[nodiscard]] QString loanedAt() const { return text("loaned_at"); }
    [[nodiscard]] QString today() const { return text("loan_today"); }
    [[nodiscard]] QString updatedAt() const { return text("updated_at"); }
    [[nodiscard]] std::optional<QString> dueAt() const { return optionalText("due_at"); }
    [[nodiscard]] std::optional<QString> returnedOn() const { return optionalText("returned_on"); }
    [[nodiscard]] std::optional<QString> knifeId() const { return optionalText("knife_id"); }
    [[nodiscard]] std::optional<QString> lenderNote() const { return optionalText("lender_note"); }
    [[nodiscard]] std::optional<QString> borrowerNote() const { return optionalText("borrower_note"); }
    [[nodiscard]] QString timezone() const;

    [[nodiscard]] bool lender() const { return sideIsViewer("lender_user_id"); }
    [[nodiscard]] bool borrower() const { return sideIsViewer("borrower_user_id"); }
    [[nodiscard]] bool creator() const { return sideIsViewer("created_by"); }
    [[nodiscard]] bool live() const;
    [[nodiscard]] bool canAccept() const;
    [[nodiscard]] bool canCancel() const;
    [[nodiscard]] bool canReturn() const;
    [[nodiscard]] bool canEditDetails() const;
    [[nodiscard]] bool canRename() const;
    // Live, with a due date strictly before the loan's today (compared as texts).
    [[nodiscard]] bool overdue() const;
    // The other side's label, "Member" when it has none.
    [[nodiscard]] QString counterparty() const;
    // Brand, a space and model, trimmed.
    [[nodiscard]] QString title() const;
    // The item photo's https address, or none; `project` is the backend project's address.
    [[nodiscard]] std::optional<QString> photoUrl(const QUrl& project) const;

private:
    [[nodiscard]] QString text(const char* key) const;
    [[nodiscard]] std::optional<QString> optionalText(const char* key) const;
    [[nodiscard]] bool sideIsViewer(const char* key) const;

    Json m_json;
    QString m_viewerId;
};

// One page of the loans list, in the server's order.
struct LoanPage {
    QString viewerId;
    bool hasMore = false;
    std::vector<Loan> items;

    // Throws JsonFormatError for an answer without "viewer_id" or "items".
    [[nodiscard]] static LoanPage fromJson(const Json& answer);
};

// A choice of the item and friend dropdowns.
struct LoanChoice {
    QString id;
    QString label;
    friend bool operator==(const LoanChoice&, const LoanChoice&) = default;
};

// A request body's text: trimmed, null when blank.
[[nodiscard]] Json loanTrimmedText(const QString& text);
// A request body's optional text (a date, an id), null when none.
[[nodiscard]] Json loanTextOrNull(const std::optional<QString>& text);

// A new loan's id, made once per new-loan form; the same routine names a loan photo's file.
[[nodiscard]] QString newLoanId();

} // namespace dadav
