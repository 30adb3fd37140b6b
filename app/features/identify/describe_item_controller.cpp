// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/identify/describe_item_controller.h"

#include "core/api/api_exception.h"
#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "desktop/dictation/desktop_dictation.h"
#include "features/identify/identify_controller.h"

#include <QPointer>

namespace dadav {

namespace {

// Runs the describe screen: it holds the description, lets dictation fill it and turns it into a
// draft for the editor. Typed and dictated text share m_text, and both an edit and a submit cancel
// a dictation in progress. submit validates the text, awaits draftFromText, then either navigates
// with the draft or leaves an error to show. draftFromText has to be filled before a valid submit,
// for instance by useDescribeItemRepository; the other services may be left empty.
QCoro::Task<DescribeItemResult> draftWith(std::shared_ptr<DescribeItemRepository> repository,
                                          QString transcript, std::optional<QString> userId) {
    co_return co_await repository->draftFromText(std::move(transcript), std::move(userId));
}

} // namespace

std::optional<QString> validateDescription(const QString& text) {
    // Both limits apply to the trimmed text: "  ab \n" counts as 2 and is too short, while 2,000
    // letters with blanks around them pass.
    const QString trimmed = text.trimmed();
    if (trimmed.size() < 3)
        return describe_text::kTooShort;
    if (trimmed.size() > kDescribeMaxLength)
        return describe_text::kTooLong;
    return std::nullopt;
}

void useDescribeItemRepository(DescribeItemController::Services& services,
                               std::shared_ptr<DescribeItemRepository> repository) {
    // Goes through draftWith because its by-value parameter keeps the repository alive in the
    // coroutine frame, even if this lambda is destroyed during the request.
    services.draftFromText = [repository](QString transcript, std::optional<QString> userId) {
        return draftWith(repository, std::move(transcript), std::move(userId));
    };
}

DescribeItemController::DescribeItemController(Services services, SpeechHub* hub, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services)) {
    m_dictation = hub ? new DesktopDictation(*hub, this) : new DesktopDictation(this);
    connect(m_dictation, &DesktopDictation::changed, this, &DescribeItemController::changed);
}

DescribeItemController::~DescribeItemController() {
    m_dictation->dispose();
}

QString DescribeItemController::dictationLabel() const {
    if (m_dictation->isStarting())
        return describe_text::kStarting;
    if (m_dictation->isStopping())
        return describe_text::kFinishing;
    if (m_dictation->isListening())
        return describe_text::kStop;
    return describe_text::kDictate;
}

bool DescribeItemController::dictationEnabled() const {
    // Listening doesn't disable the button, since a press then means stop.
    return !m_busy && !m_dictation->isStarting() && !m_dictation->isStopping();
}

void DescribeItemController::edit(const QString& text) {
    m_text = text;
    if (m_dictation->isStarting() || m_dictation->isListening() || m_dictation->isStopping())
        runDetached(m_dictation->cancel(), QStringLiteral("describe dictation"));
}

QCoro::Task<void> DescribeItemController::toggleDictation() {
    // Handled before the enabled test, so a listening dictation can be stopped even while busy.
    if (m_dictation->isListening()) {
        co_await m_dictation->stop();
        co_return;
    }
    if (!dictationEnabled())
        co_return;
    QPointer<DescribeItemController> self(this);
    DesktopDictation::TextCallback onText = [self](const QString& text) {
        if (!self)
            return;
        // The text already contains the base given to start, so it replaces m_text: base "Acme"
        // and speech "Ridge in S30V" arrive as "Acme Ridge in S30V".
        self->m_text = text;
        Q_EMIT self->textReplaced(text);
    };
    co_await m_dictation->start(m_text, std::move(onText));
}

void DescribeItemController::applicationStateChanged(Qt::ApplicationState state) {
    // A dictation that is still starting survives Inactive but not Hidden or Suspended.
    const bool cancel = state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended ||
                        (state == Qt::ApplicationInactive && m_dictation->isListening());
    if (cancel)
        runDetached(m_dictation->cancel(), QStringLiteral("describe dictation"));
}

void DescribeItemController::playError() {
    if (m_services.haptics)
        runDetached(m_services.haptics->error(), QStringLiteral("describe haptics"));
}

QCoro::Task<void> DescribeItemController::submit() {
    if (m_busy)
        co_return;
    QPointer<DescribeItemController> self(this);
    runDetached(m_dictation->cancel(), QStringLiteral("describe dictation"));
    // Overwritten at each submit, so a text that passes clears the earlier field message.
    m_fieldError = validateDescription(m_text);
    if (m_fieldError) {
        playError();
        Q_EMIT changed();
        co_return;
    }
    m_busy = true;
    m_error.reset();
    Q_EMIT changed();
    // Remembered before the await, to be compared with the member signed in when the reply
    // arrives.
    const std::optional<QString> userId =
        m_services.currentUserId ? m_services.currentUserId() : std::nullopt;
    std::optional<QString> failure;
    try {
        DescribeItemResult result = co_await m_services.draftFromText(m_text.trimmed(), userId);
        if (!self)
            co_return;
        const std::optional<QString> now =
            m_services.currentUserId ? m_services.currentUserId() : std::nullopt;
        // The throw lands in the ApiException handler below, which drops the draft and shows this
        // message.
        if (now != userId)
            throw ApiAccountGuardException::accountChanged(describe_text::kAccountChanged);
        if (result.draft) {
            if (m_services.refreshCredits)
                runDetached(m_services.refreshCredits(), QStringLiteral("describe credits"));
            if (m_services.haptics)
                m_services.haptics->heavyImpact();
            if (m_services.go)
                m_services.go(QStringLiteral("/vault/new"), identifyDraftVariant(*result.draft));
        } else {
            // A refusal leaves failure empty, so the credit refresh below is skipped.
            playError();
            m_error = result.reason;
        }
    } catch (const ApiException& e) {
        // Status 0 replaces the exception's own text: a 402 shows its message, a 0 with "Timed
        // out." shows kNetwork.
        failure = e.status() != 0 ? e.message() : describe_text::kNetwork;
    } catch (...) {
        failure = describe_text::kNetwork;
    }
    if (failure) {
        // A call that timed out may still have been charged.
        if (m_services.refreshCredits)
            runDetached(m_services.refreshCredits(), QStringLiteral("describe credits"));
        playError();
    }
    if (!self)
        co_return;
    if (failure)
        m_error = failure;
    // Reached after a draft as well, so the screen can submit again if it stays open.
    m_busy = false;
    Q_EMIT changed();
}

} // namespace dadav
