// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace dadav {

class ProviderContainer;

// The board terms' consent page: the box and "Agree & enter The Case".
class CaseTermsConsent final : public QObject {
    Q_OBJECT
public:
    explicit CaseTermsConsent(ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] bool agreed() const { return m_agreed; }
    [[nodiscard]] bool submitting() const { return m_submitting; }
    [[nodiscard]] bool canAccept() const { return m_agreed && !m_submitting; }
    // Ignored while submitting.
    void setAgreed(bool agreed);

    // Records the acceptance, then reads the column again and waits for it; a column still unset
    // fails as "Case terms acceptance was not recorded.". Success: heavy haptic (the gate then shows
    // the page; submitting stays set). Failure: logged, error haptic, submitting cleared and
    // "Couldn't record acceptance. Please try again."; the box stays ticked.
    QCoro::Task<void> accept();

Q_SIGNALS:
    void changed();
    void snackBar(const QString& text);

private:
    ProviderContainer& m_container;
    bool m_agreed = false;
    bool m_submitting = false;
};

// The appeal's time: local time, en_US "MMM d, yyyy" and "h:mm AM"; none when it does not parse.
[[nodiscard]] std::optional<QString> appealTimeText(const Json& appeal);

// The appeal form of a suspended member.
class AppealForm final : public QObject {
    Q_OBJECT
public:
    explicit AppealForm(ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] bool submitting() const { return m_submitting; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }
    // Enabled only when not submitting and the trimmed text is not empty.
    [[nodiscard]] bool canSubmit(const QString& text) const {
        return !m_submitting && !text.trimmed().isEmpty();
    }

    // Nothing for blanks or while submitting. Success: `submitted` (clear the field), the state read
    // again, "Appeal submitted for admin review.". Failure: the error "Could not submit your
    // appeal. Refresh your status and try again."; the text stays.
    QCoro::Task<void> submit(QString text);

Q_SIGNALS:
    void changed();
    void submitted();
    void snackBar(const QString& text);

private:
    ProviderContainer& m_container;
    bool m_submitting = false;
    std::optional<QString> m_error;
};

} // namespace dadav
