// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/trading/case_records.h"
#include "features/trading/case_repository.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace dadav {

class ProviderContainer;

// The currencies a want's budget may be in, USD first.
[[nodiscard]] const QStringList& caseWantCurrencies();

// What the member typed in the want editor.
struct CaseWantForm {
    QString title;
    QString brand;
    QString model;
    std::optional<QString> category;
    QString budget;
    QString currency = QStringLiteral("USD");
    QString details;
};

// "Required" for a title of blanks, else none.
[[nodiscard]] std::optional<QString> caseWantTitleError(const QString& title);
// The budget text as a number: a comma counts as the decimal point ("12,50" is 12.5); none when it
// is empty or does not parse.
[[nodiscard]] std::optional<double> caseWantBudget(const QString& text);
// The post: texts trimmed, blank optional ones left out, the currency only with a budget.
[[nodiscard]] CaseWantDraft caseWantDraft(const CaseWantForm& form);

// "Post to The Case": validation on submit only, one post at a time.
class CaseWantEditor final : public QObject {
    Q_OBJECT
public:
    explicit CaseWantEditor(ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] bool submitting() const { return m_submitting; }
    [[nodiscard]] const std::optional<QString>& titleError() const { return m_titleError; }

    // A blank title: "Required", the error haptic, nothing sent. While a post runs: nothing. On
    // success: heavy haptic, the board read again, then `posted` (the new id, or none); submitting
    // stays set as the page leaves. On failure: logged, the error haptic, submitting cleared and
    // "Couldn't post that ISO. Please try again."; the form keeps every value.
    QCoro::Task<void> submit(CaseWantForm form);

Q_SIGNALS:
    void changed();
    void posted(const std::optional<QString>& id);
    void snackBar(const QString& text);

private:
    ProviderContainer& m_container;
    bool m_submitting = false;
    std::optional<QString> m_titleError;
};

// Asks "Delete this ISO?"; true for "Delete ISO", false for "Cancel" or a dismissal.
using CaseWantConfirm = std::function<QCoro::Task<bool>()>;

// The delete control of one want: shown only to its author; confirmed, then deleted.
class DeleteCaseWantControl final : public QObject {
    Q_OBJECT
public:
    DeleteCaseWantControl(ProviderContainer& container, CaseWant want, CaseWantConfirm confirm,
                          QObject* parent = nullptr);

    // The signed-in member (read now) wrote the want.
    [[nodiscard]] bool visible() const;
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] bool deleting() const { return m_deleting; }
    [[nodiscard]] const CaseWant& want() const { return m_want; }

    // Nothing while busy or for anyone but the author. The author is read again after the dialog.
    // On success the board, the entry and its thread are read again (even when the control has
    // gone), then heavy haptic and `deleted`; busy stays set. On failure: the error haptic, busy
    // cleared and the snack bar (401: "Your session expired. Sign in again to delete your ISO.",
    // else "Couldn't delete your ISO. Please try again.").
    QCoro::Task<void> run();

Q_SIGNALS:
    void changed();
    void deleted();
    void snackBar(const QString& text);

private:
    ProviderContainer& m_container;
    CaseWant m_want;
    CaseWantConfirm m_confirm;
    bool m_busy = false;
    bool m_deleting = false;
};

} // namespace dadav
