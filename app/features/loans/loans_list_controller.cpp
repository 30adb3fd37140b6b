// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/loans/loans_list_controller.h"

#include "core/async/detached.h"
#include "features/loans/loans_repository.h"

#include <QCoroSignal>
#include <QPointer>

#include <utility>

namespace dadav {

// Holds the list's filters, offset and page, and asks the server anew whenever one of the filters
// or the offset moves. load() clears the old result, takes a new generation number and starts
// run(), which stores its answer only while that number is still the latest. Both emit changed(),
// the signal settled() waits on.
LoansListController::LoansListController(std::shared_ptr<LoansRepository> repository, QObject* parent)
    : QObject(parent)
    , m_repository(std::move(repository)) {
    load(true);
}

bool LoansListController::canNext() const {
    // The offset limit wins over the server's flag: at 100000 this is false even when hasMore is
    // true.
    return m_phase == Phase::Loaded && m_page && m_page->hasMore && m_offset < kLoansMaxOffset;
}

QString LoansListController::emptyText() const {
    return m_state == u"history"
               ? QStringLiteral("No past loans here yet.")
               : QStringLiteral(
                     "No active or pending loans. Record something you lent or borrowed to get started.");
}

void LoansListController::load(bool first) {
    if (first)
        m_offset = 0;
    m_phase = Phase::Loading;
    m_page.reset();
    m_failure.clear();
    const int generation = ++m_generation;
    Q_EMIT changed();
    runDetached(run(generation), QStringLiteral("loans list"));
}

QCoro::Task<void> LoansListController::run(int generation) {
    // The controller may be destroyed during the request, so the coroutine watches it through a
    // QPointer and holds its own share of the repository.
    QPointer<LoansListController> self(this);
    const auto repository = m_repository;
    std::optional<LoanPage> page;
    QString failure;
    try {
        page = co_await repository->list(m_state, m_direction, m_offset);
    } catch (...) {
        failure = loanFailureMessage(std::current_exception());
    }
    // self is tested first because the generation is read through it; after this line, members are
    // reached only through self.
    if (!self || generation != self->m_generation)
        co_return;
    self->m_phase = page ? Phase::Loaded : Phase::Failed;
    self->m_page = std::move(page);
    self->m_failure = failure;
    Q_EMIT self->changed();
}

QCoro::Task<void> LoansListController::settled() {
    QPointer<LoansListController> self(this);
    // changed() also fires when a load starts, so the phase is checked again after each signal.
    while (self && self->m_phase == Phase::Loading)
        co_await qCoro(self.data(), &LoansListController::changed);
}

void LoansListController::setDirection(const QString& direction) {
    m_direction = direction;
    load(true);
}

void LoansListController::setState(const QString& state) {
    m_state = state;
    load(true);
}

void LoansListController::previous() {
    if (!canPrevious())
        return;
    m_offset = std::max(0, m_offset - kLoansPageStep);
    load();
}

void LoansListController::next() {
    if (!canNext())
        return;
    m_offset += kLoansPageStep;
    load();
}

QString loanListStateLine(const Loan& loan) {
    QString line = loan.stateName();
    if (loan.overdue())
        line += QStringLiteral(" \u00B7 Overdue");
    if (const auto due = loan.dueAt())
        line += QStringLiteral(" \u00B7 Due ") + *due;
    return line;
}

QString loanSideLine(const Loan& loan) {
    return (loan.lender() ? QStringLiteral("Lent to ") : QStringLiteral("Borrowed from ")) +
           loan.counterparty();
}

} // namespace dadav
