// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/loans/ui/loan_date_field.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QToolButton;
class QVBoxLayout;

namespace dadav {

class LoanDetailController;
class LoansAccount;
class LoansRepository;
class ProviderContainer;

// "/loans/:id": one loan as the member sees it, with the actions its getters offer, the return panel
// and the edit panel. Keys: "loanDetailScreen", "loanRefresh", "loanLoading", "loanFailure",
// "loanRetry", "loanPhoto", "loanTitle", "loanSide", "loanStatus", "loanDates", "loanClosedNote",
// "loanTimezone", "loanViewItem", "loanLenderNote", "loanBorrowerNote", "loanAccept", "loanDecline",
// "loanCancel", "loanRecordReturn", "loanClose", "loanEditToggle", "loanReturnPanel", "loanReturnDate",
// "loanConfirmReturn", "loanEditPanel", "loanStale", "loanReviewed", "loanDraftDate",
// "loanDraftDueDate", "loanName", "loanNameError", "loanLenderNotes", "loanBorrowerNotes",
// "loanSaveEdits", "loanDiscardEdits", "loanError", "loanSignedOut".
class LoanDetailScreen final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        LoanDateField::Picker picker;
    };
    LoanDetailScreen(ProviderContainer& container, QString id, Options options = {},
                     QWidget* parent = nullptr);

    [[nodiscard]] LoanDetailController* controller() const { return m_controller; }

private:
    void showBody(std::shared_ptr<LoansRepository> repository);
    void render();

    ProviderContainer& m_container;
    QString m_id;
    Options m_options;
    QVBoxLayout* m_host = nullptr;
    QPointer<QWidget> m_body;
    QPointer<QWidget> m_content;
    QVBoxLayout* m_contentHost = nullptr;
    QToolButton* m_refresh = nullptr;
    QPointer<LoanDetailController> m_controller;
    LoansAccount* m_account = nullptr;
};

} // namespace dadav
