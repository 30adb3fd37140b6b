// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/business/admin_credit_grant.h"

#include "core/errors/failure_text.h"
#include "core/state/provider_container.h"
#include "features/admin/admin_access.h"
#include "features/admin/admin_read_repository.h"
#include "features/admin/business/admin_analytics.h"

#include <nlohmann/json.hpp>

#include <QPointer>

#include <cmath>

namespace dadav {

namespace {

// Reads a count from the answer and drops any fraction, so 2.9 gives 2. An answer that is not an
// object, a missing key or a value that is not a number gives 0.
std::int64_t grantCount(const Json& answer, const char* key) {
    const auto found = answer.is_object() ? answer.find(key) : answer.end();
    if (!answer.is_object() || found == answer.end() || !found->is_number())
        return 0;
    return static_cast<std::int64_t>(std::trunc(found->get<double>()));
}

} // namespace

AdminCreditGrant::AdminCreditGrant(ProviderContainer& container, std::function<void()> onGranted,
                                   QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_onGranted(std::move(onGranted)) {}

void AdminCreditGrant::setCredits(const QString& text) {
    m_credits = text;
    edited();
}

void AdminCreditGrant::setSubject(const QString& text) {
    m_subject = text;
    edited();
}

void AdminCreditGrant::setMessage(const QString& text) {
    m_message = text;
    edited();
}

// Each of the three setters ends here, so any edit takes away the ready line and makes grant()
// return at once until preview() has succeeded again.
void AdminCreditGrant::edited() {
    // A confirmed grant must always be the payload last counted.
    m_preview.reset();
    m_recipients.reset();
    Q_EMIT changed();
}

QString AdminCreditGrant::closeLabel() const {
    // The flag is set when a grant starts, so the label changes before the server has answered.
    return m_attempted ? QStringLiteral("Close") : QStringLiteral("Cancel");
}

QString AdminCreditGrant::readyLine() const {
    // Both values are set together by a successful preview, and both are dropped by an edit.
    if (!m_recipients || !m_preview)
        return {};
    return QStringLiteral("Ready to grant %1 credits each to %2 accounts. This adds credits immediately when "
                          "confirmed.")
        .arg(adminAnalyticsText(&m_preview->at("amount")))
        .arg(*m_recipients);
}

QString AdminCreditGrant::resultLine() const {
    if (!m_result)
        return {};
    // A missing key, or an answer that is not an object, is passed on as a null pointer instead of
    // letting at() throw.
    const auto part = [this](const char* key) {
        return adminAnalyticsText(m_result->is_object() && m_result->contains(key) ? &m_result->at(key)
                                                                                   : nullptr);
    };
    return QStringLiteral("Granted: %1 \u00b7 Failed: %2 \u00b7 Notified: %3")
        .arg(part("granted"), part("failed"), part("notified"));
}

QCoro::Task<void> AdminCreditGrant::preview() {
    // Once a grant has been attempted, no further preview is made by this object.
    if (m_busy || m_attempted)
        co_return;
    bool whole = false;
    const int amount = m_credits.trimmed().toInt(&whole);
    // toInt() reports failure for texts such as "1.5", "abc" or an empty field, so the flag is
    // needed beside the range check. "1" and "100" are the outermost accepted values.
    if (!whole || amount < 1 || amount > 100) {
        m_error = credit_grant_text::kBounds;
        Q_EMIT changed();
        co_return;
    }
    m_busy = true;
    m_error.reset();
    Q_EMIT changed();
    Json payload{{"amount", amount}};
    // A blank subject or message is left out of the payload instead of being sent as empty text.
    if (const QString subject = m_subject.trimmed(); !subject.isEmpty())
        payload["subject"] = subject.toStdString();
    if (const QString message = m_message.trimmed(); !message.isEmpty())
        payload["message"] = message.toStdString();
    const QPointer<AdminCreditGrant> self(this);
    try {
        requireNativeAdmin(m_container);
        // The dry-run flag goes into a copy. The payload without it is kept as the preview, and
        // grant() later adds the flag with the opposite value.
        Json body = payload;
        body["dryRun"] = true;
        const std::shared_ptr<AdminReadRepository> repository = m_container.read(adminReadRepositoryProvider);
        const Json answer = co_await repository->post(kCreditGrantPath, std::move(body));
        // The object may be gone after the wait, so the pointer is tested before the members are
        // written.
        if (!self)
            co_return;
        m_recipients = grantCount(answer, "recipients");
        m_preview = payload;
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        m_error = failureText(e);
    }
    m_busy = false;
    Q_EMIT changed();
}

QCoro::Task<void> AdminCreditGrant::grant() {
    if (m_busy || m_attempted || !m_preview)
        co_return;
    m_busy = true;
    // Set before the request and not reset afterwards, so one object attempts at most one grant,
    // whatever the outcome.
    m_attempted = true;
    m_error.reset();
    Q_EMIT changed();
    const QPointer<AdminCreditGrant> self(this);
    const std::function<void()> onGranted = m_onGranted;
    try {
        requireNativeAdmin(m_container);
        // The body starts from the stored preview, not from the text fields, so amount, subject
        // and message are those that were counted.
        Json body = *m_preview;
        body["dryRun"] = false;
        const std::shared_ptr<AdminReadRepository> repository = m_container.read(adminReadRepositoryProvider);
        const Json answer = co_await repository->post(kCreditGrantPath, std::move(body));
        if (!self)
            co_return;
        m_result = answer;
        if (onGranted)
            onGranted();
    } catch (const std::exception&) {
        if (!self)
            co_return;
        // Even a refusal may follow a partial grant on the server: nothing here is retried.
        m_error = credit_grant_text::kUncertain;
    }
    // Clearing the busy flag does not allow a second grant, because the attempted flag stays set.
    m_busy = false;
    Q_EMIT changed();
}

} // namespace dadav
