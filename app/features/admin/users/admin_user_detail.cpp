// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/users/admin_user_detail.h"

#include "core/api/api_exception.h"
#include "core/async/detached.h"
#include "core/errors/failure_text.h"

#include <QPointer>
#include <QRegularExpression>

namespace dadav {

// Checks and shapes what an admin enters about a member, and runs the actions on that member. The
// free functions are plain conversions; AdminUserDetail keeps m_state, emits changed after
// altering it, and reaches the outside through the callbacks in Calls. act allows one action at a
// time and hands it to run; a credit adjustment whose outcome is unclear sets creditLock, which
// makes act refuse further ones. The vault loads on its own path, apart from the busy flag.
bool isAdminMemberId(const QString& text) {
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return uuid.match(text).hasMatch();
}

// True when the server refused the adjustment outright: a 4xx other than 408 and without the
// credit_adjustment_failed code. A plain 422 is definite, while 408, 500, a null pointer and other
// exceptions leave the outcome open.
bool isDefiniteCreditFailure(const std::exception_ptr& failure) {
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        return e.status() >= 400 && e.status() <= 499 && e.status() != 408 &&
               e.error() != u"credit_adjustment_failed";
    } catch (...) {
    }
    return false;
}

QString adminCreditLockSentence(const std::exception_ptr& failure) {
    QString first = QStringLiteral("Could not confirm the adjustment.");
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        first = e.message();
    } catch (...) {
    }
    return first +
           QStringLiteral(
               " Close and reopen this member, then review the current balance and credit ledger before "
               "another adjustment.");
}

// " +25 " gives 25; "2.5", empty text and numbers beyond 64 bits give nullopt, because ok is then
// false.
std::optional<Json> adminCompBody(const QString& action, const QString& credits) {
    static const QRegularExpression integer(QStringLiteral("^[+-]?\\d+$"));
    const QString text = credits.trimmed();
    bool ok = false;
    const qlonglong value = integer.match(text).hasMatch() ? text.toLongLong(&ok) : 0;
    if (!ok)
        return std::nullopt;
    return Json{{"action", action.toStdString()}, {"credits", static_cast<std::int64_t>(value)}};
}

// A blank subject is sent as null, while a blank body yields no message.
std::optional<Json> adminMessageBody(const QString& subject, const QString& body, bool emailToo) {
    const QString text = body.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const QString heading = subject.trimmed();
    return Json{{"subject", heading.isEmpty() ? Json() : Json(heading.toStdString())},
                {"body", text.toStdString()},
                {"email_too", emailToo}};
}

QString adminDeltaText(std::int64_t delta) {
    return delta > 0 ? QStringLiteral("+") + QString::number(delta) : QString::number(delta);
}

// A banned member gets no role section; a role other than user or admin gets the section without
// an action being set.
AdminUserSections adminUserSections(const QString& memberRole, bool viewerIsAdmin) {
    AdminUserSections s;
    s.moderationAction = memberRole == u"banned" ? QStringLiteral("unban") : QStringLiteral("ban");
    s.showsRole = viewerIsAdmin && memberRole != u"banned";
    if (s.showsRole && memberRole == u"user")
        s.roleAction = QStringLiteral("promote");
    else if (s.showsRole && memberRole == u"admin")
        s.roleAction = QStringLiteral("demote");
    s.showsAdminActions = viewerIsAdmin;
    return s;
}

AdminUserDetail::AdminUserDetail(Calls calls, QObject* parent)
    : QObject(parent)
    , m_calls(std::move(calls)) {}

void AdminUserDetail::act(const QString& action, Json extra) {
    if (m_state.busy || (action == u"_comp" && m_state.creditLock))
        return;
    // Set before run starts, since the task can finish at once and clear it.
    m_state.busy = true;
    Q_EMIT changed();
    runDetached(run(action, std::move(extra)), QStringLiteral("admin member action"));
}

// The object may be deleted during the await, so calls is copied into the frame and m_state is
// touched only while self is set.
QCoro::Task<void> AdminUserDetail::run(QString action, Json extra) {
    QPointer<AdminUserDetail> self(this);
    const Calls calls = m_calls;
    const bool comp = action == u"_comp";
    bool sent = false;
    std::exception_ptr failure;
    try {
        if (action.startsWith(u'_') && calls.requireAdmin)
            calls.requireAdmin();
        // Kept apart from the await: if requireAdmin or the call to send throws, sent stays false
        // and no lock follows.
        QCoro::Task<void> sending = calls.send(action, std::move(extra));
        // From here an adjustment may have applied.
        sent = true;
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        if (calls.succeeded)
            calls.succeeded(comp);
    } else {
        if (calls.errorHaptic)
            calls.errorHaptic();
        // A 500 on _comp locks further adjustments; a plain 422, or a 500 on another action, does
        // not.
        const bool uncertain = comp && sent && !isDefiniteCreditFailure(failure);
        if (self && uncertain)
            m_state.creditLock = adminCreditLockSentence(failure);
        if (self && calls.failed)
            calls.failed(failureText(failure), uncertain);
    }
    // Checked again because the callbacks above may have led to the object's deletion.
    if (!self)
        co_return;
    m_state.busy = false;
    Q_EMIT changed();
}

void AdminUserDetail::loadVault() {
    m_state.vaultRequested = true;
    m_state.vaultLoading = true;
    m_state.vaultError.reset();
    Q_EMIT changed();
    runDetached(vault(), QStringLiteral("admin member vault"));
}

QCoro::Task<void> AdminUserDetail::vault() {
    QPointer<AdminUserDetail> self(this);
    const Calls calls = m_calls;
    try {
        const bool open = co_await calls.supportOpen();
        std::vector<AdminKnife> items;
        // When support is not open the vault becomes an empty list, not an error.
        if (open && self)
            items = co_await calls.knives();
        if (!self)
            co_return;
        m_state.vault = std::move(items);
    } catch (...) {
        if (calls.errorHaptic)
            calls.errorHaptic();
        if (!self)
            co_return;
        m_state.vaultError = failureText(std::current_exception());
    }
    m_state.vaultLoading = false;
    Q_EMIT changed();
}

} // namespace dadav
