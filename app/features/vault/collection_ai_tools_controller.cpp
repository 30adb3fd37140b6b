// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/collection_ai_tools_controller.h"

#include "core/api/api_providers.h"
#include "core/async/detached.h"
#include "core/async/timeout.h"
#include "core/backend/session_providers.h"
#include "core/offline/offline_cache_store.h"
#include "core/offline/offline_providers.h"
#include "core/state/provider_container.h"
#include "data/knife.h"
#include "features/credits/credit_state.h"
#include "features/vault/vault_providers.h"

#include <QPointer>

namespace dadav {

namespace {

using namespace collection_ai_tools_text;

// Runs the collection AI jobs for their page. The vault list, the signed-in member and the
// accuracy setting are turned into one plan per action; a chosen plan is confirmed, run by a
// CollectionAiRunner and reported through the progress and message fields. Changes are announced
// by the changed signal, which also republishes whether the page is held. A job may outlive the
// controller, so its coroutine keeps what it needs in locals and looks at the controller only
// through a guarded pointer. When the job ends, however it ends, the member's cached vault data,
// the list, the summary and the balance are refreshed.
QCoro::Task<void> markVaultStale(std::shared_ptr<OfflineCacheStore> cache, QString member) {
    if (cache)
        co_await cache->markPrefixStale(std::move(member), QStringLiteral("vault:"));
}

QCoro::Task<void> refreshBalance(ProviderContainer* container) {
    co_await container->notifier(creditBalanceProvider).refresh();
}

// Each step waits at most the limit; its failure changes nothing for the member.
QCoro::Task<void> bounded(Clock& clock, QCoro::Task<void> step) {
    try {
        co_await withTimeout(clock, std::move(step), CollectionAiToolsController::kRefreshLimit);
    } catch (const std::exception&) {
    }
}

// After a job, also once its page is gone: the member's snapshots stale, then the list, the
// summary and the balance read again while the member is still signed in.
QCoro::Task<void> refreshAfterJob(ProviderContainer* container, Clock* clock,
                                  std::shared_ptr<OfflineCacheStore> cache, QString member) {
    co_await bounded(*clock, markVaultStale(cache, member));
    // Asked again because the account may have changed during the wait above. The snapshots belong
    // to the member of the job and are marked in any case, but the providers now show whoever is
    // signed in.
    if (readOr(*container, currentUserIdProvider, std::optional<QString>()) != std::optional<QString>(member))
        co_return;
    container->invalidate(vaultListProvider);
    container->invalidate(portfolioSummaryProvider);
    co_await bounded(*clock, refreshBalance(container));
}

} // namespace

// Holds what publishHeld wrote last, the opposite of mayLeave().
const StateProvider<bool> collectionAiToolsHeldProvider([](Ref&) { return false; },
                                                        {.name = "collectionAiToolsHeldProvider"});

QString collectionAiCardLine(const CollectionAiPlan& plan) {
    return QStringLiteral("%1 eligible \u00B7 up to %2 credits")
        .arg(plan.knifeIds().size())
        .arg(plan.maximumCredits());
}

// The text puts the total second, while the struct keeps it last: progress of {6, 5, 13} reads "6
// / 13 checked · 5 updated".
QString collectionAiProgressLine(const CollectionAiProgress& progress) {
    return QStringLiteral("%1 / %2 checked \u00B7 %3 updated")
        .arg(progress.checked)
        .arg(progress.total)
        .arg(progress.updated);
}

QString collectionAiConfirmText(const CollectionAiPlan& plan, std::optional<int> balance) {
    const QString head = QStringLiteral("%1 eligible pieces \u00B7 up to %2 credits. ")
                             .arg(plan.knifeIds().size())
                             .arg(plan.maximumCredits());
    // The test is for presence, not for zero: a balance of 0 is shown as a number, and only a
    // missing one counts as unavailable.
    const QString funds = balance ? QStringLiteral("Current balance: %1 credits.").arg(*balance)
                                  : QStringLiteral("Balance is currently unavailable.");
    return head + funds + QStringLiteral("\n\n") + kPreserved;
}

QString collectionAiStartLabel(const CollectionAiPlan& plan) {
    return QStringLiteral("Start \u00B7 up to %1 credits").arg(plan.maximumCredits());
}

CollectionAiToolsController::CollectionAiToolsController(ProviderContainer& container, Confirm confirm,
                                                         Clock& clock, QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_confirm(std::move(confirm))
    , m_clock(clock) {
    const auto rebuild = [this](const auto&, const auto&) { Q_EMIT changed(); };
    try { // a window without a backend shows the cards empty
        m_container.listen(this, vaultListProvider, rebuild);
        m_container.listen(this, creditBalanceProvider, rebuild);
        m_container.listen(this, currentUserIdProvider,
                           [this](const auto&, const auto&) { memberChanged(); });
    } catch (const std::exception&) {
    }
    // The held state follows the changed signal, so code that alters what mayLeave() depends on
    // has to emit it, or the provider keeps the old answer.
    connect(this, &CollectionAiToolsController::changed, this, [this] { publishHeld(!mayLeave()); });
}

CollectionAiToolsController::~CollectionAiToolsController() {
    if (m_runner)
        m_runner->stop();
    // Nobody is left to clear the provider after this, so a held page must let go here.
    if (m_held)
        publishHeld(false);
}

void CollectionAiToolsController::publishHeld(bool held) {
    if (held == m_held)
        return;
    // Set before the provider is told, so a listener that leads back here with the same value
    // returns at once.
    m_held = held;
    try {
        m_container.notifier(collectionAiToolsHeldProvider).setState(held);
    } catch (const std::exception&) { // the window is closing
    }
}

std::optional<QString> CollectionAiToolsController::memberId() const {
    return readOr(m_container, currentUserIdProvider, std::optional<QString>());
}

void CollectionAiToolsController::memberChanged() {
    // Stops a job only when its own member is no longer the one signed in. A notification that
    // leaves the member the same does not disturb it.
    if (m_runner && m_plan && memberId() != std::optional<QString>(m_plan->userId())) {
        const std::shared_ptr<CollectionAiRunner> runner = m_runner; // the job may end inside stop()
        runner->stop();
    }
    Q_EMIT changed();
}

// Gives one plan per action whatever happens. While the list is loading or has failed, or nobody
// is signed in, the plans simply hold no pieces.
std::vector<CollectionAiPlan> CollectionAiToolsController::plans() const {
    std::vector<Knife> items;
    try {
        const AsyncValue<std::vector<Knife>> list = m_container.read(vaultListProvider);
        if (list.hasValue())
            items = list.value();
    } catch (const std::exception&) {
    }
    const QString member = memberId().value_or(QString());
    std::vector<CollectionAiPlan> out;
    out.reserve(std::size(kCollectionAiActions));
    for (const CollectionAiAction action : kCollectionAiActions)
        out.emplace_back(action, m_highAccuracy, items, member);
    return out;
}

CollectionAiToolsController::ListState CollectionAiToolsController::listState() const {
    try {
        const AsyncValue<std::vector<Knife>> list = m_container.read(vaultListProvider);
        // The value is asked for before the error, so a list that still has its pieces counts as
        // ready even if it also carries an error.
        if (list.hasValue())
            return ListState::Ready;
        if (list.hasError())
            return ListState::Failed;
    } catch (const std::exception&) {
        return ListState::Failed;
    }
    return ListState::Loading;
}

bool CollectionAiToolsController::reviewEnabled(const CollectionAiPlan& plan) const {
    return !running() && !m_confirming && memberId().has_value() && listState() == ListState::Ready &&
           !plan.knifeIds().isEmpty();
}

std::optional<int> CollectionAiToolsController::balance() const {
    return readOr(m_container, creditBalanceProvider, std::optional<int>());
}

QString CollectionAiToolsController::balanceLine() const {
    const std::optional<int> b = balance();
    return kBalancePrefix + (b ? QString::number(*b) : kBalanceLoading);
}

void CollectionAiToolsController::setHighAccuracy(bool on) {
    // The accuracy is part of a plan and of its price, so it stays fixed while one is being
    // confirmed or run: seven pieces of fillSpecs cost up to 7 credits without it and 21 with it.
    if (running() || m_confirming || on == m_highAccuracy)
        return;
    m_highAccuracy = on;
    Q_EMIT changed();
}

void CollectionAiToolsController::stop() {
    if (!m_runner)
        return;
    // Cancelling the request can end the job inside `stop`: its sentence must come after this one,
    // and the runner must outlive the call.
    const std::shared_ptr<CollectionAiRunner> runner = m_runner;
    m_message = kStopping;
    Q_EMIT changed();
    runner->stop();
}

void CollectionAiToolsController::retry() {
    if (running())
        return;
    m_container.invalidate(vaultListProvider);
    Q_EMIT changed();
}

// The plan is taken by value because the coroutine is suspended during the confirmation and the
// job, when a caller's object may be gone.
QCoro::Task<void> CollectionAiToolsController::review(CollectionAiPlan plan) {
    if (running() || m_confirming || plan.knifeIds().isEmpty())
        co_return;
    // Becomes null when the controller is destroyed. It has to be checked after each wait before a
    // member is touched.
    QPointer<CollectionAiToolsController> self(this);
    // Set before the wait, so a second call returns early while the question is open.
    m_confirming = true;
    Q_EMIT changed();
    const std::optional<int> funds = balance();
    // Without a confirm callback the answer is no, and no credits are spent.
    const bool yes = m_confirm ? co_await m_confirm(plan, funds) : false;
    if (!self)
        co_return;
    m_confirming = false;
    Q_EMIT changed();
    if (!yes)
        co_return;
    // The account may have changed while the question was open. The plan holds pieces of the
    // earlier member and must not run for another one.
    if (memberId() != std::optional<QString>(plan.userId())) {
        m_message = collection_ai_tools_text::kAccountChanged;
        Q_EMIT changed();
        co_return;
    }
    // What the job and its refreshes afterwards need, taken now: the page may close meanwhile.
    ProviderContainer* container = &m_container;
    Clock* clock = &m_clock;
    const std::shared_ptr<OfflineCacheStore> cache =
        readOr(m_container, offlineCacheStoreProvider, std::shared_ptr<OfflineCacheStore>());
    const std::shared_ptr<BackendClient> backend =
        readOr(m_container, supabaseProvider, std::shared_ptr<BackendClient>());
    // Owned by this coroutine as well as by m_runner, so it lives until the job has ended even if
    // the controller goes first. Its member callback asks the backend directly and not the
    // controller, for the same reason.
    auto runner = std::make_shared<CollectionAiRunner>(
        readOr(m_container, apiClientProvider, std::shared_ptr<ApiClient>()),
        [backend]() -> std::optional<QString> { return backend ? signedInUserId(*backend) : std::nullopt; },
        readOr(m_container, vaultOutboxStoreProvider, std::shared_ptr<VaultOutboxStore>()));
    m_runner = runner;
    m_plan = plan;
    // The total is set at once, so the line reads 0 of n until the first report comes.
    m_progress = CollectionAiProgress{0, 0, static_cast<int>(plan.knifeIds().size())};
    m_message.reset();
    Q_EMIT changed();

    // Named before the await: GCC 12 destroys a lambda temporary inside co_await twice.
    CollectionAiRunner::OnProgress onProgress = [self](const CollectionAiProgress& p) {
        if (!self)
            return;
        self->m_progress = p;
        Q_EMIT self->changed();
    };
    // Collected in a local because the controller may be gone by then, and because co_await is not
    // allowed inside a catch block: the refresh has to wait until after it.
    QString outcome;
    try {
        const CollectionAiProgress last = co_await runner->run(plan, std::move(onProgress));
        outcome =
            QStringLiteral("Finished checking %1 pieces; %2 updated.").arg(last.checked).arg(last.updated);
    } catch (const CollectionAiInterrupted& e) {
        outcome = e.message();
    } catch (const std::exception& e) {
        outcome = QStringLiteral("The job stopped: ") + QString::fromStdString(e.what()) +
                  QStringLiteral(". Some work may have completed. Refresh before starting a new job.");
    }
    if (self) {
        // The message, the runner and the plan change together before the signal, so listeners see
        // the final sentence and an idle controller at the same time.
        self->m_message = outcome;
        self->m_runner.reset();
        self->m_plan.reset();
        Q_EMIT self->changed();
    }
    // Runs after a failure or a stop too, since chunks that were already answered may have changed
    // pieces and used credits. It uses no member of the controller.
    co_await refreshAfterJob(container, clock, cache, plan.userId());
}

} // namespace dadav
