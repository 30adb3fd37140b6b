// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/trading/case_terms_controllers.h"

#include "core/errors/ui_error_log.h"
#include "core/state/provider_container.h"
#include "features/profile/profile_providers.h"
#include "features/trading/case_feedback.h"
#include "features/trading/case_providers.h"
#include "util/date_time_text.h"

#include <nlohmann/json.hpp>

#include <QLocale>
#include <QPointer>

#include <stdexcept>

namespace dadav {

// Runs the board terms' consent and the suspension appeal, each as a QObject whose coroutine sends
// one request and reports through signals. m_submitting is set before the first wait, so a second
// call meanwhile returns at the guard. The object may be destroyed during a wait, so the
// coroutines keep a QPointer to it and their own reference to the container, which must outlive
// the call. After a wait, members and signals are used only once that pointer has been checked.
CaseTermsConsent::CaseTermsConsent(ProviderContainer& container, QObject* parent)
    : QObject(parent)
    , m_container(container) {}

void CaseTermsConsent::setAgreed(bool agreed) {
    if (m_submitting || agreed == m_agreed)
        return;
    m_agreed = agreed;
    Q_EMIT changed();
}

QCoro::Task<void> CaseTermsConsent::accept() {
    if (!canAccept())
        co_return;
    m_submitting = true;
    Q_EMIT changed();
    QPointer<CaseTermsConsent> self(this);
    ProviderContainer& container = m_container;
    const std::shared_ptr<ProfileRepository> profile = container.read(profileRepositoryProvider);
    std::exception_ptr failure;
    try {
        co_await profile->acceptCaseTerms();
        // Without this the next line could hand back the value read before the acceptance.
        container.invalidate(caseTermsAcceptedProvider);
        SharedFuture<bool> next = container.future(caseTermsAcceptedProvider);
        if (!co_await next)
            throw std::runtime_error("Case terms acceptance was not recorded.");
    } catch (...) {
        failure = std::current_exception();
    }
    // Uses the container only, so it needs no check that the page still exists.
    if (!failure) {
        caseHeavyImpact(container);
        co_return;
    }
    // A thrown call and a column still unset both end here; the log and haptic happen even when
    // the page is gone.
    logUiError(QStringLiteral("Accept Case terms failed"), failure);
    caseErrorHaptic(container);
    if (!self)
        co_return;
    m_submitting = false;
    Q_EMIT changed();
    Q_EMIT snackBar(QStringLiteral("Couldn't record acceptance. Please try again."));
}

std::optional<QString> appealTimeText(const Json& appeal) {
    const Json* at = appeal.is_object() ? json::member(appeal, "created_at") : nullptr;
    if (!at || !at->is_string())
        return std::nullopt;
    const std::optional<Timestamp> instant =
        parseDateTimeText(QString::fromStdString(at->get<std::string>()));
    if (!instant)
        return std::nullopt;
    // 15:04 UTC on March 5 reads "Mar 5, 2026 9:04 AM" in Chicago. The locale is fixed so that the
    // month and AM/PM stay English on any system.
    const QDateTime local = instant->toQDateTime().toLocalTime();
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    return us.toString(local.date(), QStringLiteral("MMM d, yyyy")) + u' ' +
           us.toString(local.time(), QStringLiteral("h:mm AP"));
}

AppealForm::AppealForm(ProviderContainer& container, QObject* parent)
    : QObject(parent)
    , m_container(container) {}

QCoro::Task<void> AppealForm::submit(QString text) {
    if (!canSubmit(text))
        co_return;
    m_submitting = true;
    // Takes the last try's error away while the new one runs.
    m_error.reset();
    Q_EMIT changed();
    QPointer<AppealForm> self(this);
    ProviderContainer& container = m_container;
    const std::shared_ptr<AppealRepository> repository = container.read(appealRepositoryProvider);
    bool failed = false;
    try {
        co_await repository->submit(text.trimmed());
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        m_error = QStringLiteral("Could not submit your appeal. Refresh your status and try again.");
    } else {
        // Emitted while m_submitting is still set, so the form cannot be sent again before the
        // field is cleared.
        Q_EMIT submitted();
        container.invalidate(appealStateProvider);
        Q_EMIT snackBar(QStringLiteral("Appeal submitted for admin review."));
    }
    m_submitting = false;
    Q_EMIT changed();
}

} // namespace dadav
