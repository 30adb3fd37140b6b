// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/maintenance/ui/maintenance_activity_screen.h"

#include "core/async/detached.h"
#include "core/errors/ui_error_log.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "data/pretty.h"
#include "features/inbox/inbox_repository.h"
#include "features/maintenance/maintenance_providers.h"
#include "features/maintenance/maintenance_records.h"
#include "features/maintenance/maintenance_repository.h"
#include "features/maintenance/ui/maintenance_activity_model.h"
#include "features/maintenance/ui/maintenance_ui_common.h"
#include "shared/error_state.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"
#include "shared/page_parts.h"

#include <nlohmann/json.hpp>

#include <QHBoxLayout>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Shows the maintenance activity page and keeps it in step with one provider. When the provider
// changes, render() picks the loading, error or list page and refills the model from the JSON.
// List signals come back as open(), which navigates, or markDone(), a coroutine that writes the
// action and then invalidates the providers that depend on it. The two paths share m_marking and
// m_generation: each arrival of data starts a new generation, and a write begun in an older one
// leaves the newer list state alone.
constexpr int kActivityMaxWidth = 860;

// Turns the "due" array into card records, keeping its order. Anything but an array gives an empty
// list, and elements that are not objects are skipped. The caller passes one date string, so all
// labels are worked out against the same day.
std::vector<MaintenanceActivityDueRow> activityDueRows(const Json& rows, const QString& today) {
    std::vector<MaintenanceActivityDueRow> due;
    if (!rows.is_array())
        return due;
    for (const Json& row : rows) {
        if (!row.is_object())
            continue;
        std::optional<Reminder> reminder;
        try {
            reminder = Reminder::fromRow(row);
        } catch (const std::exception&) {
            continue; // a row without an id cannot be marked; the rest still shows
        }
        due.push_back({reminder->id, maintenanceText(row, "knife_id").value_or(QString()),
                       reminder->actionType, maintenanceItemTitle(row),
                       pretty(maintenanceText(row, "action_type")) + QStringLiteral(" \u00b7 ") +
                           reminder->dueLabel(today)});
    }
    return due;
}

// Applies the same tolerance to the log: no array means no entries, and a stray non-object is
// skipped without losing the rest.
std::vector<MaintenanceActivityLogRow> activityLogRows(const Json& rows) {
    std::vector<MaintenanceActivityLogRow> log;
    if (!rows.is_array())
        return log;
    for (const Json& row : rows) {
        if (row.is_object())
            log.push_back({maintenanceText(row, "knife_id").value_or(QString()), maintenanceItemTitle(row),
                           maintenanceActivityLogSubtitle(row)});
    }
    return log;
}

} // namespace

// Builds the three pages, wires the signals and then starts listening. m_clock reads m_options,
// not the moved-from parameter, which works because m_options is declared before it in the class.
MaintenanceActivityScreen::MaintenanceActivityScreen(ProviderContainer& container,
                                                     MaintenanceActivityOptions options, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_options(std::move(options))
    , m_clock(m_options.clock ? *m_options.clock : Clock::system()) {
    setObjectName(QStringLiteral("maintenanceActivityScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* refresh = new QToolButton;
    refresh->setObjectName(QStringLiteral("maintenanceActivityRefresh"));
    refresh->setToolTip(QStringLiteral("Refresh"));
    refresh->setAccessibleName(QStringLiteral("Refresh"));
    refresh->setIcon(makeIcon(Icon::Refresh, theme::color(theme::Role::Text), 22));
    connect(refresh, &QToolButton::clicked, this,
            [this] { m_container.invalidate(maintenanceActivityProvider); });
    auto* appBar = new FrostedAppBar(QStringLiteral("All activity"), {.actions = {refresh}}, this);
    connect(appBar, &FrostedAppBar::backRequested, this, [this] {
        // A supplied callback replaces the router entirely. Without a callback or a router, the
        // arrow does nothing.
        if (m_options.back) {
            m_options.back();
            return;
        }
        if (const auto router = readOr(m_container, routerProvider, {}))
            router->popOrGo(QStringLiteral("/vault"));
    });
    column->addWidget(appBar);
    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages, 1);

    // render() picks pages by number, so the order of the addWidget calls matters: 0 is loading, 1
    // the error box, 2 the list.
    auto* loading = new QWidget;
    auto* loadingColumn = new QVBoxLayout(loading);
    auto* spinner = busyBar(loading, QStringLiteral("maintenanceActivityLoading"), QStringLiteral("Loading"));
    spinner->setFixedWidth(160);
    loadingColumn->addWidget(spinner, 0, Qt::AlignCenter);
    m_pages->addWidget(loading);

    m_errorBox = new QWidget;
    // The layout attaches itself to the box. render() casts it back to QVBoxLayout, so its type
    // must stay the same.
    new QVBoxLayout(m_errorBox);
    m_pages->addWidget(m_errorBox);

    auto* listPage = new QWidget;
    auto* centred = new QHBoxLayout(listPage);
    centred->setContentsMargins(theme::spacing::lg, theme::spacing::lg, theme::spacing::lg, 0);
    m_model = new MaintenanceActivityModel(this);
    m_list = new MaintenanceActivityView(listPage);
    m_list->setModel(m_model);
    m_list->setMaximumWidth(kActivityMaxWidth);
    centred->addWidget(m_list, 1);
    m_pages->addWidget(listPage);
    connect(m_list, &MaintenanceActivityView::markDoneRequested, this,
            [this](int row) { runDetached(markDone(row), QStringLiteral("Mark maintenance done")); });
    connect(m_list, &MaintenanceActivityView::openRequested, this, &MaintenanceActivityScreen::open);

    // Comes after the widgets are built, because render() uses the pages, the error box and the
    // model at once.
    container.listen(this, maintenanceActivityProvider, [this](const auto&, const auto&) { render(); },
                     {.fireImmediately = true});
    render();
}

MaintenanceActivityScreen::~MaintenanceActivityScreen() = default;

void MaintenanceActivityScreen::render() {
    AsyncValue<Json> activity;
    // An exception from the read becomes an error value, so it ends on the same error page as a
    // failed load.
    try {
        activity = m_container.read(maintenanceActivityProvider);
    } catch (...) {
        activity = AsyncValue<Json>::error(std::current_exception());
    }
    if (activity.isLoading()) {
        // Every reload, a refresh included, shows the spinner; the list starts afresh after it.
        m_pages->setCurrentIndex(0);
        return;
    }
    if (activity.isError()) {
        // The panel is built for one particular error, so it is replaced each time. On the first
        // failure the pointer is null and delete does nothing; after a later success the old panel
        // stays on the hidden page until the next failure.
        delete m_error;
        // The retry callback binds to the container itself through this reference, so it remains
        // usable after render() returns and does not need the screen.
        ProviderContainer& container = m_container;
        m_error =
            new ErrorState(container,
                           {.error = activity.error(),
                            .onRetry = [&container] { container.invalidate(maintenanceActivityProvider); },
                            .message = kMaintenanceActivityLoadFailure},
                           m_errorBox);
        static_cast<QVBoxLayout*>(m_errorBox->layout())->addWidget(m_error);
        m_pages->setCurrentIndex(1);
        return;
    }
    // Neither loading nor error at this point, so a value is present. It is a reference into
    // activity, which must stay alive until the model is filled.
    const Json& data = *activity.valueOrNull();
    // Makes writes still in flight outdated: when they resume in markDone() they see another
    // number and leave the new list untouched.
    ++m_generation;
    m_marking.clear();
    m_errorText.reset();
    // A named value, because due and log may refer to it until the end of the function. The
    // contains() checks are needed since operator[] on a const Json must not be given a missing
    // key.
    const Json none = Json::array();
    const Json& due = data.is_object() && data.contains("due") ? data["due"] : none;
    const Json& log = data.is_object() && data.contains("log") ? data["log"] : none;
    // Error and saving state are cleared before the rows arrive, so the rebuild in setActivity()
    // does not put the old error above fresh cards.
    m_model->setError(std::nullopt);
    m_model->setSaving({});
    m_model->setActivity(activityDueRows(due, maintenanceTodayUtc(m_clock)), activityLogRows(log));
    m_pages->setCurrentIndex(2);
}

// For the id "k1" the location is "/vault/k1/maintenance". The push callback, when given, takes
// the place of the router.
void MaintenanceActivityScreen::open(const QString& knifeId) {
    const QString location = QStringLiteral("/vault/") + knifeId + QStringLiteral("/maintenance");
    if (m_options.push) {
        m_options.push(location);
        return;
    }
    if (const auto router = readOr(m_container, routerProvider, {}))
        (void)router->push(location);
}

QCoro::Task<void> MaintenanceActivityScreen::markDone(int row) {
    // The row number comes from a signal or an outside caller and may be out of date, so range and
    // kind are checked before use.
    if (row < 0 || row >= m_model->rowCount() || m_model->kind(row) != MaintenanceActivityModel::Kind::Due)
        co_return;
    const QModelIndex index = m_model->index(row);
    // Copied before the model is touched, because setError() below may reset it. With an error
    // shown, the first due card is row 2; clearing the error moves it to row 1, and index no
    // longer holds.
    const QString id = index.data(MaintenanceActivityModel::ReminderIdRole).toString();
    const QString knifeId = index.data(MaintenanceActivityModel::KnifeIdRole).toString();
    const QString actionType = index.data(MaintenanceActivityModel::ActionTypeRole).toString();
    // One write per reminder at a time: a second press on a saving card ends here, while other
    // cards can be marked in parallel.
    if (m_marking.contains(id))
        co_return;
    m_marking.insert(id);
    m_errorText.reset();
    m_model->setError(std::nullopt);
    m_model->setSaving(m_marking);
    // The page may be closed during the await. From there on, members are reached only after self
    // is tested, and the container is used through a local reference instead of m_container.
    QPointer<MaintenanceActivityScreen> self(this);
    const int generation = m_generation;
    ProviderContainer& container = m_container;
    bool failed = false;
    try {
        const auto repository = container.read(maintenanceRepositoryProvider);
        // Named before it is awaited: GCC 12 may destroy a temporary of a co_await twice.
        QCoro::Task<void> write = repository->logAction(knifeId, actionType);
        co_await std::move(write);
        if (self) {
            // The write affects more than this list: the item's own log, its reminders and the
            // inbox counts are dropped from cache too, so they load again with the new entry.
            container.invalidate(maintenanceActivityProvider);
            container.invalidate(maintenanceLogProvider(knifeId));
            container.invalidate(maintenanceRemindersProvider(knifeId));
            container.invalidate(inboxCountsProvider);
        }
    } catch (...) {
        // Logged before the check on self, so a failure is recorded even if the page has been
        // closed.
        logUiError(QStringLiteral("Mark maintenance done"), std::current_exception());
        failed = true;
    }
    // If data arrived during the write, render() has already emptied m_marking, and the same id
    // may have been added again by a newer press. Going on would remove that newer mark or show an
    // old error over the new list.
    if (!self || generation != m_generation)
        co_return;
    if (failed) {
        m_errorText = kMaintenanceMarkDoneFailure;
        m_model->setError(m_errorText);
    }
    // Runs after success and failure alike and takes out this id alone, so other cards being
    // written keep "Saving…". After a failure the button returns to "Mark done" and can be pressed
    // again.
    m_marking.remove(id);
    m_model->setSaving(m_marking);
}

} // namespace dadav
