// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/loans/ui/loan_date_field.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace dadav {

class LoansAccount;
class LoansRepository;
class NewLoanController;
class ProviderContainer;
class ToggleSwitch;

// "/loans/new" (query "knife"): records one loan, lent from the vault or borrowed, to a friend or an
// outside person. Keys: "newLoanScreen", "newLoanClose", "newLoanDirection", "newLoanItem",
// "newLoanItemRetry", "newLoanFriendSwitch", "newLoanFriend", "newLoanFriendRetry", "newLoanBrand",
// "newLoanModel", "newLoanCounterparty", "newLoanPhoto", "newLoanRemovePhoto", "newLoanPhotoPreview",
// "newLoanDate", "newLoanDueDate", "newLoanNotes", "newLoanRetryNotice", "newLoanSave",
// "newLoanError", field messages "<field key>Error", "newLoanSignedOut".
class NewLoanScreen final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        LoanDateField::Picker picker;
        // The photo chooser; the desktop's file dialog when unset.
        std::function<QCoro::Task<std::optional<QByteArray>>()> choosePhoto;
    };
    NewLoanScreen(ProviderContainer& container, std::optional<QString> knife, Options options = {},
                  QWidget* parent = nullptr);

    [[nodiscard]] NewLoanController* controller() const { return m_controller; }

protected:
    bool event(QEvent* event) override;

private:
    void showBody(std::shared_ptr<LoansRepository> repository);
    void sync();
    void setHeld(bool held);
    QCoro::Task<void> pickPhoto();

    ProviderContainer& m_container;
    std::optional<QString> m_knife;
    Options m_options;
    QVBoxLayout* m_host = nullptr;
    QPointer<QWidget> m_body;
    QPointer<NewLoanController> m_controller;
    bool m_held = false; // what newLoanHeldProvider was last set to
    LoansAccount* m_account = nullptr;

    QComboBox* m_direction = nullptr;
    QWidget* m_outPart = nullptr;
    QComboBox* m_item = nullptr;
    QWidget* m_itemFailed = nullptr;
    QLabel* m_itemError = nullptr;
    ToggleSwitch* m_friendSwitch = nullptr;
    QWidget* m_friendPart = nullptr;
    QComboBox* m_friend = nullptr;
    QWidget* m_friendFailed = nullptr;
    QLabel* m_friendError = nullptr;
    QWidget* m_inPart = nullptr;
    QLineEdit* m_brand = nullptr;
    QLabel* m_brandError = nullptr;
    QLineEdit* m_model = nullptr;
    QLabel* m_modelError = nullptr;
    QWidget* m_counterpartyPart = nullptr;
    QLabel* m_counterpartyLabel = nullptr;
    QLineEdit* m_counterparty = nullptr;
    QLabel* m_counterpartyError = nullptr;
    QWidget* m_photoPart = nullptr;
    QLabel* m_photoPreview = nullptr;
    QPushButton* m_photo = nullptr;
    QPushButton* m_removePhoto = nullptr;
    LoanDateField* m_loanDate = nullptr;
    LoanDateField* m_dueDate = nullptr;
    QPlainTextEdit* m_notes = nullptr;
    QLabel* m_retryNotice = nullptr;
    QPushButton* m_save = nullptr;
    QLabel* m_error = nullptr;
    QWidget* m_drop = nullptr;
};

} // namespace dadav
