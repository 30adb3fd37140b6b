// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/trading/case_entry_controllers.h"

#include "core/async/detached.h"
#include "core/errors/ui_error_log.h"
#include "core/state/provider_container.h"
#include "features/trading/case_feedback.h"
#include "features/trading/case_providers.h"

#include <QPointer>
#include <QTimer>

namespace dadav {

// Resolves a page id to a listing or a want and runs the page's three actions: recording a view,
// posting a comment and starting a conversation. Most accessors of the entry prefer the listing,
// so one entry yields one member, one thread and one id for the server. Both senders follow the
// same path: trim, refuse blanks and repeats, raise the sending flag, await the repository, then
// check that the object still exists before reporting. The provider container is held by reference
// and must outlive these objects and their running coroutines.
QString CaseEntryView::memberId() const {
    return listing ? listing->sellerId() : want ? want->userId() : QString();
}

QString CaseEntryView::memberName() const {
    return listing ? listing->displayName() : want ? want->displayName() : QString();
}

QString CaseEntryView::threadKey() const {
    return caseCommentTarget(knifeId(), wantId());
}

QString CaseEntryView::viewType() const {
    return listing ? QStringLiteral("listing") : QStringLiteral("iso");
}

// Trimming the joined text also removes the blank left by an empty brand or model: " Spyderco" and
// "Shaman " give "Spyderco Shaman".
QString CaseEntryView::sheetTitle() const {
    if (listing)
        return QString(listing->brand() + u' ' + listing->model()).trimmed();
    return want ? want->title() : QString();
}

std::optional<QString> CaseEntryView::knifeId() const {
    return listing ? std::optional<QString>(listing->knifeId()) : std::nullopt;
}

// Empty whenever a listing is present, so at most one of knifeId and wantId is set in a request or
// a thread key.
std::optional<QString> CaseEntryView::wantId() const {
    return !listing && want ? std::optional<QString>(want->id()) : std::nullopt;
}

CaseEntryView caseEntryView(const CaseFeed& feed, const QString& pageId) {
    CaseEntryView view;
    // Listings are searched first, which decides the result when a listing and a want share an id.
    for (const CaseListing& listing : feed.items)
        if (listing.knifeId() == pageId) {
            view.listing = listing;
            return view;
        }
    for (const CaseWant& want : feed.wants)
        if (want.id() == pageId) {
            view.want = want;
            return view;
        }
    return view;
}

bool caseCommentReportable(const CaseComment& comment, const std::optional<QString>& viewer) {
    return !comment.authorProtected() && comment.userId() != viewer;
}

CaseViewRecorder::CaseViewRecorder(ProviderContainer& container, QString pageId, QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_pageId(std::move(pageId)) {}

void CaseViewRecorder::evaluate(bool loaded, const CaseEntryView& entry, const std::optional<QString>& viewer,
                                const QSet<QString>& blocked) {
    // entry.found() is tested before memberId(), which is an empty text for an entry that was not
    // found.
    if (!loaded || !viewer || !entry.found() || entry.memberId() == *viewer ||
        blocked.contains(entry.memberId()))
        return;
    std::pair<QString, QString> pair{*viewer, m_pageId};
    if (m_last == pair)
        return;
    // Remembered before the deferred call runs, so further builds in the same turn queue no second
    // record. The pair stays remembered even if the call is dropped or fails.
    m_last = pair;
    const QString type = entry.viewType();
    // After this frame, and only if the page and its member are still the same.
    QTimer::singleShot(0, this, [this, pair, type] {
        // The signed-in member may have changed since the call was queued; the view must not be
        // recorded for someone else.
        if (m_container.read(caseViewerProvider) != pair.first)
            return;
        const std::shared_ptr<CaseRepository> repository = m_container.read(caseRepositoryProvider);
        // The coroutine lambda takes parameters instead of captures: its closure is a temporary
        // that is gone once this statement ends, while parameters live in the coroutine's frame.
        runDetached(
            [](std::shared_ptr<CaseRepository> source, QString id, QString kind) -> QCoro::Task<void> {
                try {
                    co_await source->recordView(std::move(id), std::move(kind));
                } catch (...) {
                    // Whether a view counts is the server's; a failed record changes nothing.
                }
            }(repository, pair.second, type),
            QStringLiteral("Case view"));
    });
}

CaseCommentComposer::CaseCommentComposer(ProviderContainer& container, QString pageId, QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_pageId(std::move(pageId)) {}

QCoro::Task<void> CaseCommentComposer::send(QString text, CaseEntryView entry) {
    const QString body = text.trimmed();
    if (body.isEmpty() || m_sending || !entry.found())
        co_return;
    // Set before the first await, so a second tap that arrives during the request stops at the
    // guard above.
    m_sending = true;
    Q_EMIT changed();
    QPointer<CaseCommentComposer> self(this);
    ProviderContainer& container = m_container;
    const std::shared_ptr<CaseRepository> repository = container.read(caseRepositoryProvider);
    // The failure is carried out of the handler, so that one check for a vanished composer covers
    // both outcomes.
    std::exception_ptr failure;
    try {
        co_await repository->postComment(body, entry.knifeId(), entry.wantId());
    } catch (...) {
        failure = std::current_exception();
    }
    // The page may have closed during the request; from here on members are used and signals sent.
    if (!self)
        co_return;
    if (failure) {
        logUiError(QStringLiteral("Post Case comment failed"), failure);
        caseErrorHaptic(container);
        Q_EMIT snackBar(QStringLiteral("Couldn't post that comment. Please try again."));
    } else {
        Q_EMIT sent();
        caseMediumImpact(container);
        // The thread is keyed by the entry's thread key, the entry by the page id; both are marked
        // stale so that the new comment shows.
        container.invalidate(caseCommentsProvider(entry.threadKey()));
        container.invalidate(caseEntryProvider(m_pageId));
    }
    m_sending = false;
    Q_EMIT changed();
}

CaseMessageSheet::CaseMessageSheet(ProviderContainer& container, CaseEntryView entry, QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_entry(std::move(entry)) {}

QCoro::Task<void> CaseMessageSheet::send(QString text) {
    const QString body = text.trimmed();
    if (body.isEmpty() || m_sending)
        co_return;
    m_sending = true;
    Q_EMIT changed();
    caseHeavyImpact(m_container);
    QPointer<CaseMessageSheet> self(this);
    ProviderContainer& container = m_container;
    const std::shared_ptr<CaseRepository> repository = container.read(caseRepositoryProvider);
    std::optional<QString> conversation;
    std::exception_ptr failure;
    try {
        conversation = co_await repository->messageMember(body, m_entry.knifeId(), m_entry.wantId());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (conversation) {
        // The sending flag stays set after success, so this sheet cannot start a second
        // conversation, and nothing after the signal touches the sheet.
        Q_EMIT started(*conversation);
        co_return;
    }
    logUiError(QStringLiteral("Message Case member failed"), failure);
    caseErrorHaptic(container);
    // Cleared so that the member can try again from the same sheet.
    m_sending = false;
    Q_EMIT changed();
    Q_EMIT snackBar(QStringLiteral("Couldn't start that conversation. Please try again."));
}

} // namespace dadav
