// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/trading/case_want_controllers.h"

#include "core/api/api_exception.h"
#include "core/errors/ui_error_log.h"
#include "core/state/provider_container.h"
#include "features/trading/case_feedback.h"
#include "features/trading/case_providers.h"
#include "util/format.h"

#include <QPointer>

namespace dadav {

namespace {

// Turns the want form's typed text into a draft, posts it, and deletes a member's own want after a
// confirmation. The free functions check and convert the fields; CaseWantEditor and
// DeleteCaseWantControl each guard against a second run with a flag, wait for the repository and
// then report through signals. Either object may be destroyed during a wait, so a QPointer is
// checked before members are used again, while the container is held by its own reference. After a
// success the cached board reads are invalidated before the signal goes out, so a listener that
// reads again gets fresh data.
std::optional<QString> trimmed(const QString& text) {
    const QString kept = text.trimmed();
    return kept.isEmpty() ? std::nullopt : std::optional<QString>(kept);
}

} // namespace

const QStringList& caseWantCurrencies() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const QStringList codes{
        QStringLiteral("USD"), QStringLiteral("EUR"), QStringLiteral("GBP"), QStringLiteral("JPY"),
        QStringLiteral("AUD"), QStringLiteral("CAD"), QStringLiteral("CHF"), QStringLiteral("CNY"),
        QStringLiteral("HKD"), QStringLiteral("NZD"), QStringLiteral("SEK"), QStringLiteral("NOK"),
        QStringLiteral("DKK"), QStringLiteral("SGD"), QStringLiteral("PLN"), QStringLiteral("CZK"),
        QStringLiteral("HUF"), QStringLiteral("RON"), QStringLiteral("BGN"), QStringLiteral("TRY"),
        QStringLiteral("ILS"), QStringLiteral("INR"), QStringLiteral("KRW"), QStringLiteral("MXN"),
        QStringLiteral("BRL"), QStringLiteral("ZAR"), QStringLiteral("MYR"), QStringLiteral("PHP"),
        QStringLiteral("THB"), QStringLiteral("IDR"), QStringLiteral("ISK")};
    return codes;
}

std::optional<QString> caseWantTitleError(const QString& title) {
    return title.trimmed().isEmpty() ? std::optional<QString>(QStringLiteral("Required")) : std::nullopt;
}

// "12,5" is read as 12.5. A text that has a point, such as "1,250.5", keeps its comma and is left
// to typedNumber to judge.
std::optional<double> caseWantBudget(const QString& text) {
    QString typed = text.trimmed();
    // As the money field reads it: without a point, a comma is the decimal point.
    if (!typed.contains(u'.'))
        typed.replace(u',', u'.');
    return typedNumber(typed);
}

CaseWantDraft caseWantDraft(const CaseWantForm& form) {
    // Decides the currency as well: the form carries one even when no budget could be read, and it
    // is then left out, so no currency is posted without an amount.
    const std::optional<double> budget = caseWantBudget(form.budget);
    return {.title = form.title.trimmed(),
            .body = trimmed(form.details),
            .brand = trimmed(form.brand),
            .model = trimmed(form.model),
            .category = form.category,
            .budget = budget,
            .currency = budget ? std::optional<QString>(form.currency) : std::nullopt};
}

CaseWantEditor::CaseWantEditor(ProviderContainer& container, QObject* parent)
    : QObject(parent)
    , m_container(container) {}

// `form` is taken by value, so it lives in the coroutine and does not depend on the caller's copy
// during the wait.
QCoro::Task<void> CaseWantEditor::submit(CaseWantForm form) {
    if (m_submitting)
        co_return;
    // Set anew on every try, so a valid title also clears the last "Required"; the `changed`
    // further down announces both.
    m_titleError = caseWantTitleError(form.title);
    if (m_titleError) {
        caseErrorHaptic(m_container);
        Q_EMIT changed();
        co_return;
    }
    m_submitting = true;
    Q_EMIT changed();
    QPointer<CaseWantEditor> self(this);
    ProviderContainer& container = m_container;
    const std::shared_ptr<CaseRepository> repository = container.read(caseRepositoryProvider);
    std::optional<QString> id;
    std::exception_ptr failure;
    try {
        id = co_await repository->createWant(caseWantDraft(form));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logUiError(QStringLiteral("Post Case want failed"), failure);
        caseErrorHaptic(container);
        if (!self)
            co_return;
        m_submitting = false;
        Q_EMIT changed();
        Q_EMIT snackBar(QStringLiteral("Couldn't post that ISO. Please try again."));
        co_return;
    }
    // m_submitting stays set after a success, so an editor still open cannot post the same want
    // twice. The reads are invalidated even when the editor is gone, because the want exists by
    // then.
    caseHeavyImpact(container);
    container.invalidate(caseFeedProvider);
    container.invalidate(caseBrowseProvider);
    if (self)
        Q_EMIT posted(id);
}

DeleteCaseWantControl::DeleteCaseWantControl(ProviderContainer& container, CaseWant want,
                                             CaseWantConfirm confirm, QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_want(std::move(want))
    , m_confirm(std::move(confirm)) {}

// Reads the viewer at each call, so the result follows a change of account.
bool DeleteCaseWantControl::visible() const {
    return m_container.read(caseViewerProvider) == m_want.userId();
}

QCoro::Task<void> DeleteCaseWantControl::run() {
    if (m_busy || !visible())
        co_return;
    // m_busy covers the question and the request, which keeps a second dialog from opening;
    // m_deleting covers the request alone.
    m_busy = true;
    Q_EMIT changed();
    QPointer<DeleteCaseWantControl> self(this);
    ProviderContainer& container = m_container;
    // Copied because m_want goes with the control, while the id is still needed after the waits.
    const QString id = m_want.id();
    const bool yes = co_await m_confirm();
    if (!self)
        co_return;
    // Asked again because the viewer may have changed while the question was open.
    if (!yes || !visible()) {
        m_busy = false;
        Q_EMIT changed();
        co_return;
    }
    m_deleting = true;
    Q_EMIT changed();
    const std::shared_ptr<CaseRepository> repository = container.read(caseRepositoryProvider);
    // Stays empty for failures other than an ApiException; an empty optional never equals 401, so
    // those get the general message.
    std::optional<int> refusedStatus;
    bool failed = false;
    try {
        co_await repository->deleteWant(id);
    } catch (const ApiException& refused) {
        failed = true;
        refusedStatus = refused.status();
    } catch (...) {
        failed = true;
    }
    if (!failed) {
        // Comes before the check of `self`: the want is gone from the server, so the cached reads
        // are out of date whether or not the control still exists.
        container.invalidate(caseBrowseProvider);
        container.invalidate(caseFeedProvider);
        container.invalidate(caseEntryProvider(id));
        // Must match the key the thread was read under, the kind, a colon and the id: "want:w1"
        // for w1.
        container.invalidate(caseCommentsProvider(QStringLiteral("want:") + id));
        if (!self)
            co_return;
        // m_busy and m_deleting stay set on this path, so the control cannot run again for a want
        // that no longer exists.
        caseHeavyImpact(container);
        Q_EMIT deleted();
        co_return;
    }
    if (!self)
        co_return;
    caseErrorHaptic(container);
    m_busy = false;
    m_deleting = false;
    Q_EMIT changed();
    Q_EMIT snackBar(refusedStatus == 401
                        ? QStringLiteral("Your session expired. Sign in again to delete your ISO.")
                        : QStringLiteral("Couldn't delete your ISO. Please try again."));
}

} // namespace dadav
