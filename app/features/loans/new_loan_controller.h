// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"
#include "features/loans/loans_records.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class LoansRepository;

namespace new_loan_text {
inline const QString kItemLabel = QStringLiteral("Item from your vault");
inline const QString kFriendLabel = QStringLiteral("DADAV friend");
inline const QString kDueBeforeLoan = QStringLiteral("Due date must be on or after the loan date.");
inline const QString kUnreadablePhoto = QStringLiteral("Could not read that photo. Try a JPEG or PNG.");
inline const QString kUnopenablePhoto = QStringLiteral("Could not open that photo. Try a JPEG or PNG.");
inline const QString kRetryNotice = QStringLiteral(
    "The save may have completed. Retry these same entries to confirm; you can edit the loan afterward.");
} // namespace new_loan_text

// The longest names and notes of a loan, in characters: a cut never splits one.
inline constexpr int kLoanNameMax = 160;
inline constexpr int kLoanNoteMax = 2000;
// `text` cut to at most `max` characters (code points), never inside a surrogate pair.
[[nodiscard]] QString capLoanText(const QString& text, int max);

// A list of choices on its way: loading, loaded, or failed.
struct LoanChoiceLoad {
    enum class Phase { Loading, Loaded, Failed };
    Phase phase = Phase::Loading;
    std::vector<LoanChoice> choices;
    [[nodiscard]] bool holds(const std::optional<QString>& id) const;
};

// The new-loan form as a state machine: its fields, the one loan id of the form, the frozen request
// of a save that may have completed, the photo steps and leaving. Screens render it and forward
// input; tests drive it without a window.
class NewLoanController final : public QObject {
    Q_OBJECT
public:
    struct Services {
        // The "Save not confirmed" prompt: true for "Check Loans", false for "Keep this form" or a
        // dismissal.
        std::function<QCoro::Task<bool>()> confirmLeave;
        // The new loan's page in place of the form.
        std::function<void(const QString& location)> replaceWith;
        // Somewhere else entirely ("/loans").
        std::function<void(const QString& location)> go;
        // Back to the previous page, else "/loans".
        std::function<void()> back;
        // The photo re-encoded as JPEG, its longer edge at most 1600 pixels; none when unreadable.
        std::function<QCoro::Task<std::optional<QByteArray>>(QByteArray)> transcode;
    };

    NewLoanController(std::shared_ptr<LoansRepository> repository, std::optional<QString> knife,
                      Services services, QObject* parent = nullptr);

    // Fields.
    [[nodiscard]] const QString& loanId() const { return m_loanId; }
    [[nodiscard]] const QString& direction() const { return m_direction; }
    [[nodiscard]] const std::optional<QString>& knifeId() const { return m_knifeId; }
    [[nodiscard]] const std::optional<QString>& borrowerId() const { return m_borrowerId; }
    [[nodiscard]] const std::optional<QString>& loanDate() const { return m_loanDate; }
    [[nodiscard]] const std::optional<QString>& dueDate() const { return m_dueDate; }
    [[nodiscard]] const QString& brand() const { return m_brand; }
    [[nodiscard]] const QString& model() const { return m_model; }
    [[nodiscard]] const QString& counterparty() const { return m_counterparty; }
    [[nodiscard]] const QString& notes() const { return m_notes; }
    [[nodiscard]] bool useFriend() const { return m_useFriend; }
    [[nodiscard]] const LoanChoiceLoad& items() const { return m_items; }
    [[nodiscard]] const std::optional<LoanChoiceLoad>& friends() const { return m_friends; }
    [[nodiscard]] const std::optional<QString>& photoPath() const { return m_photoPath; }
    [[nodiscard]] const std::optional<QByteArray>& photoBytes() const { return m_photoBytes; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    [[nodiscard]] const QMap<QString, QString>& fieldErrors() const { return m_fieldErrors; }
    [[nodiscard]] const std::optional<Json>& pendingPayload() const { return m_pendingPayload; }

    // States.
    [[nodiscard]] bool saving() const { return m_saving; }
    [[nodiscard]] bool uploading() const { return m_uploading; }
    [[nodiscard]] bool retryOnly() const { return m_retryOnly; }
    [[nodiscard]] bool saved() const { return m_saved; }
    [[nodiscard]] bool closePromptOpen() const { return m_closePromptOpen; }
    // Every input is disabled while this holds.
    [[nodiscard]] bool locked() const { return m_saving || m_uploading || m_retryOnly; }
    [[nodiscard]] QString saveText() const;
    // The name field's label: "Lender's name" for a borrowed item, else "Borrower's name".
    [[nodiscard]] QString counterpartyLabel() const;
    // Whether the name field shows: a borrowed item, or a loan to an outside person.
    [[nodiscard]] bool asksCounterparty() const { return m_direction == u"in" || !m_useFriend; }

    // Input. Each is ignored while the form is locked.
    void setDirection(const QString& direction);
    void setKnifeId(const std::optional<QString>& id);
    void setUseFriend(bool on);
    void setBorrowerId(const std::optional<QString>& id);
    void setLoanDate(const std::optional<QString>& date);
    void setDueDate(const std::optional<QString>& date);
    void setBrand(const QString& text);
    void setModel(const QString& text);
    void setCounterparty(const QString& text);
    void setNotes(const QString& text);
    void removePhoto();
    // A failure of picking or reading a photo, in the error line.
    void setPhotoFailure(const QString& message);

    void retryItems();
    void retryFriends();
    // The validators of every field, as they run on save: key ("item", "friend", "brand", "model",
    // "counterparty") to message.
    [[nodiscard]] QMap<QString, QString> validate() const;
    // The "open" request of the fields as they are.
    [[nodiscard]] Json buildPayload() const;

    QCoro::Task<void> save();
    QCoro::Task<void> uploadPhoto(QByteArray bytes);
    QCoro::Task<void> close();
    // Whether a back gesture or another pop may leave now; a refused one runs `close`.
    bool requestPop();
    // Settles when the loads and writes under way are done, for tests.
    [[nodiscard]] QCoro::Task<void> idle();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> loadItems();
    QCoro::Task<void> loadFriends();
    void touch();
    void openSavedLoan();

    std::shared_ptr<LoansRepository> m_repository;
    std::optional<QString> m_knife;
    Services m_services;
    QString m_loanId;
    QString m_direction = QStringLiteral("out");
    std::optional<QString> m_knifeId;
    std::optional<QString> m_borrowerId;
    std::optional<QString> m_loanDate;
    std::optional<QString> m_dueDate;
    QString m_brand, m_model, m_counterparty, m_notes;
    LoanChoiceLoad m_items;
    std::optional<LoanChoiceLoad> m_friends;
    std::optional<QString> m_photoPath;
    std::optional<QByteArray> m_photoBytes;
    std::optional<QString> m_error;
    QMap<QString, QString> m_fieldErrors;
    std::optional<Json> m_pendingPayload;
    bool m_useFriend = false;
    bool m_saving = false;
    bool m_uploading = false;
    bool m_retryOnly = false;
    bool m_closePromptOpen = false;
    bool m_saved = false;
    bool m_directionTouched = false;
    int m_running = 0;
};

} // namespace dadav
