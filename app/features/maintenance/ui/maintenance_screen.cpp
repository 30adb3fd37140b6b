// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/maintenance/ui/maintenance_screen.h"

#include "core/async/detached.h"
#include "core/errors/failure_text.h"
#include "core/router/router.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "data/maintenance_actions.h"
#include "data/pretty.h"
#include "features/maintenance/maintenance_page_controller.h"
#include "features/maintenance/maintenance_providers.h"
#include "features/maintenance/ui/maintenance_log_model.h"
#include "features/maintenance/ui/maintenance_ui_common.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_refresh_providers.h"
#include "features/vault/widgets/ui/vault_refresh_view.h"
#include "shared/bottom_sheet.h"
#include "shared/dadav_dialog.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"
#include "shared/page_parts.h"
#include "shared/pull_to_refresh.h"
#include "shared/section_label.h"
#include "shared/snack_bar.h"

#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Room at the foot of the list so that the floating button never covers its last card.
constexpr int kFabRoom = 96;
// On a wider page the layout centres the body: with 1000 pixels available, 70 stay free on either
// side.
constexpr int kPageMaxWidth = 860;

QLabel* maintenanceErrorNote(const QString& text, const QString& key, QWidget* parent) {
    return plainLabel(text, parent, key, QStringLiteral("error"));
}

// The fixed width lets the callers centre the bar instead of having it stretch across the section.
QProgressBar* maintenanceSpinner(const QString& key, QWidget* parent) {
    auto* spinner = busyBar(parent, key, QStringLiteral("Loading"));
    spinner->setFixedWidth(120);
    return spinner;
}

QLabel* cardText(const QString& text, QWidget* parent, bool title) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Action names and labels are data, so anything in them that looks like markup is shown as
    // typed.
    label->setTextFormat(Qt::PlainText);
    if (title) {
        label->setFont(theme::uiFont(15, QFont::DemiBold));
    } else {
        label->setFont(theme::uiFont(12));
        theme::setVariant(*label, QStringLiteral("muted"));
    }
    return label;
}

// The key serves as object name and, on an amber card, as the style sheet's selector. QLabel
// derives from QFrame, so a plain `QFrame` rule would draw the border around each text on the card
// too.
QFrame* maintenanceCard(const QString& key, QWidget* parent, bool amber) {
    auto* card = new QFrame(parent);
    card->setObjectName(key);
    if (amber) {
        const QColor amberTint = theme::color(theme::Role::SecondAccent, 0.08);
        const QColor amberLine = theme::color(theme::Role::SecondAccent, 0.35);
        card->setStyleSheet(QStringLiteral("QFrame#%1 { background: rgba(%2,%3,%4,%5); border: 1px solid "
                                           "rgba(%6,%7,%8,%9); border-radius: %10px; }")
                                .arg(key)
                                .arg(amberTint.red())
                                .arg(amberTint.green())
                                .arg(amberTint.blue())
                                .arg(amberTint.alphaF())
                                .arg(amberLine.red())
                                .arg(amberLine.green())
                                .arg(amberLine.blue())
                                .arg(amberLine.alphaF())
                                .arg(theme::radius::field));
    } else {
        theme::setVariant(*card, QStringLiteral("card"));
    }
    return card;
}

QPushButton* textButton(const QString& text, const QString& key, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(key);
    theme::setVariant(*button, QStringLiteral("text"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// Builds the fixed parts of the page once, then lets provider listeners fill them in. Reminders
// are rebuilt as widgets on each change, while the log keeps its view and only gets new rows.
// Every write goes through the controller, whose busy state locks the page's controls. The clock
// is taken from m_options because the parameter has already been moved from.
MaintenanceScreen::MaintenanceScreen(ProviderContainer& container, QString knifeId,
                                     MaintenanceScreenOptions options, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_knifeId(std::move(knifeId))
    , m_options(std::move(options))
    , m_clock(m_options.clock ? *m_options.clock : Clock::system()) {
    setObjectName(QStringLiteral("maintenanceScreen"));
    // Parented to the screen, so it goes away with it; that is why the coroutines below check for
    // a live screen before they use m_controller after a wait.
    m_controller = new MaintenancePageController(container, m_knifeId, this);
    connect(m_controller, &MaintenancePageController::busyChanged, this, &MaintenanceScreen::updateBusy);
    connect(m_controller, &MaintenancePageController::toast, this, [this](const QString& text, bool error) {
        showSnackBar(this, SnackBarRequest{.text = text, .error = error});
    });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* refreshButton = new QToolButton;
    m_refreshButton = refreshButton;
    refreshButton->setObjectName(QStringLiteral("maintenanceRefresh"));
    refreshButton->setToolTip(QStringLiteral("Refresh"));
    refreshButton->setAccessibleName(QStringLiteral("Refresh"));
    refreshButton->setIcon(makeIcon(Icon::Refresh, theme::color(theme::Role::Text), 22));
    auto* appBar = new FrostedAppBar(QStringLiteral("Maintenance"), {.actions = {refreshButton}}, this);
    // A `back` option replaces the navigation altogether. Otherwise the router gets the item's own
    // page as the place to go.
    connect(appBar, &FrostedAppBar::backRequested, this, [this] {
        if (m_options.back) {
            m_options.back();
            return;
        }
        if (const auto router = readOr(m_container, routerProvider, {}))
            router->popOrGo(QStringLiteral("/vault/") + m_knifeId);
    });
    column->addWidget(appBar);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("maintenanceScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that came and went would change the page's width, and with it the wrapped heights of
    // the log's cards.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    column->addWidget(m_scroll, 1);

    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* centred = new QHBoxLayout(page);
    centred->setContentsMargins(theme::spacing::lg, theme::spacing::lg, theme::spacing::lg, kFabRoom);
    auto* body = new QWidget(page);
    body->setMaximumWidth(kPageMaxWidth);
    centred->addWidget(body, 1, Qt::AlignTop);
    auto* list = new QVBoxLayout(body);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(theme::spacing::sm);

    // This note and the loading bar below are both visible as created; renderItem() sets them
    // during construction, before the page is first seen.
    m_itemError = maintenanceErrorNote(
        QStringLiteral("Could not load this piece. Pull to refresh before adding maintenance."),
        QStringLiteral("maintenanceItemError"), body);
    list->addWidget(m_itemError);
    m_itemLoading =
        busyBar(body, QStringLiteral("maintenanceItemLoading"), QStringLiteral("Loading the piece"));
    m_itemLoading->setFixedHeight(3);
    list->addWidget(m_itemLoading);

    m_dueBox = new QWidget(body);
    m_dueBox->setObjectName(QStringLiteral("maintenanceDue"));
    auto* due = new QVBoxLayout(m_dueBox);
    due->setContentsMargins(0, 0, 0, theme::spacing::lg);
    due->setSpacing(theme::spacing::sm);
    m_dueLabel = new SectionLabel(QString(), theme::color(theme::Role::SecondAccent), m_dueBox);
    m_dueLabel->setObjectName(QStringLiteral("maintenanceDueLabel"));
    due->addWidget(m_dueLabel);
    // Caption and cards sit in separate layouts, so renderReminders() can empty this one without
    // touching the caption. The schedule is built the same way.
    m_dueCards = new QVBoxLayout;
    m_dueCards->setSpacing(theme::spacing::sm);
    due->addLayout(m_dueCards);
    list->addWidget(m_dueBox);

    m_scheduleBox = new QWidget(body);
    m_scheduleBox->setObjectName(QStringLiteral("maintenanceSchedule"));
    auto* schedule = new QVBoxLayout(m_scheduleBox);
    schedule->setContentsMargins(0, 0, 0, 0);
    schedule->setSpacing(theme::spacing::sm);
    schedule->addWidget(new SectionLabel(QStringLiteral("Schedule"), m_scheduleBox));
    m_schedule = new QVBoxLayout;
    m_schedule->setSpacing(theme::spacing::sm);
    schedule->addLayout(m_schedule);
    list->addWidget(m_scheduleBox);

    m_addReminder =
        textButton(QStringLiteral("Add reminder"), QStringLiteral("maintenanceAddReminder"), body);
    m_addReminder->setIcon(
        maintenanceMarkIcon(MaintenanceMark::Alarm, theme::color(theme::Role::Accent), 18));
    // The click cannot wait for a coroutine, so the task is started detached, with a label naming
    // it. The page's other actions are started likewise.
    connect(m_addReminder, &QPushButton::clicked, this,
            [this] { runDetached(addReminder(), QStringLiteral("Add reminder")); });
    list->addWidget(m_addReminder, 0, Qt::AlignLeft);

    m_logSection = new QWidget(body);
    auto* log = new QVBoxLayout(m_logSection);
    log->setContentsMargins(0, theme::spacing::md, 0, 0);
    log->setSpacing(theme::spacing::sm);
    log->addWidget(new SectionLabel(QStringLiteral("Log"), m_logSection));
    m_logLoading = maintenanceSpinner(QStringLiteral("maintenanceLogLoading"), m_logSection);
    log->addWidget(m_logLoading, 0, Qt::AlignHCenter);
    m_logError = maintenanceErrorNote(QString(), QStringLiteral("maintenanceLogError"), m_logSection);
    log->addWidget(m_logError);
    m_logEmpty = new QLabel(QStringLiteral("No maintenance logged yet."), m_logSection);
    m_logEmpty->setObjectName(QStringLiteral("maintenanceLogEmpty"));
    theme::setVariant(*m_logEmpty, QStringLiteral("muted"));
    log->addWidget(m_logEmpty);
    m_logModel = new MaintenanceLogModel(this);
    m_logView = new MaintenanceLogView(m_logSection);
    m_logView->setLogModel(m_logModel);
    // The view reports positions, not data; deleteEntry() looks them up in m_logModel and asks
    // before it deletes.
    connect(m_logView, &MaintenanceLogView::entryLongPressed, this, [this](int session, int entry) {
        runDetached(deleteEntry(session, entry), QStringLiteral("Delete maintenance entry"));
    });
    log->addWidget(m_logView);
    list->addWidget(m_logSection);
    list->addStretch(1);
    // The scroll area takes ownership of the page, which was made without a parent.
    m_scroll->setWidget(page);

    // A pull can arrive while the page is being torn down, so the callback holds a guarded pointer
    // and does nothing once the screen is gone.
    QPointer<MaintenanceScreen> self(this);
    m_pull = new PullToRefresh(*m_scroll, [self]() -> QCoro::Task<void> {
        if (self) {
            QCoro::Task<void> run = self->refresh();
            co_await std::move(run);
        }
    });
    // The button goes through the pull object rather than calling refresh() directly, so both ways
    // of refreshing share one path.
    connect(refreshButton, &QToolButton::clicked, m_pull, &PullToRefresh::refresh);

    // A child of the screen, not of the scrolled page, so it stays in its corner while the list
    // moves. It belongs to no layout; placeButton() positions it.
    m_fab = new QPushButton(this);
    m_fab->setObjectName(QStringLiteral("maintenanceAdd"));
    m_fab->setToolTip(QStringLiteral("Log maintenance"));
    m_fab->setAccessibleName(QStringLiteral("Log maintenance"));
    theme::setVariant(*m_fab, QStringLiteral("fab"));
    m_fab->setIcon(maintenanceMarkIcon(MaintenanceMark::Plus, theme::color(theme::Role::Background), 24));
    m_fab->setIconSize(QSize(24, 24));
    m_fab->setFixedSize(56, 56);
    m_fab->setCursor(Qt::PointingHandCursor);
    connect(m_fab, &QPushButton::clicked, this,
            [this] { runDetached(add(), QStringLiteral("Log maintenance")); });
    m_fab->raise();

    // With an invalid id no listener is set up, so this one render is final: the error note stays,
    // and the reminder and log sections are hidden.
    if (!m_controller->knifeIdValid()) {
        render();
    } else {
        // Each section follows its own provider, so that a new log does not rebuild the schedule.
        container.listen(this, knifeProvider(m_knifeId),
                         [this](const auto&, const auto&) {
                             // The two add buttons depend on whether the item is loaded, so its
                             // arrival has to update them as well.
                             renderItem();
                             updateBusy();
                         },
                         {.fireImmediately = true});
        container.listen(this, maintenanceRemindersProvider(m_knifeId),
                         [this](const auto&, const auto&) {
                             // The rebuild replaces every reminder control. New ones start enabled
                             // and outside the intended tab chain, so the order and the busy state
                             // must be applied again afterwards, and in this sequence.
                             renderReminders();
                             orderTabs();
                             updateBusy();
                         },
                         {.fireImmediately = true});
        // No follow-up is needed here: the log view is one lasting widget that keeps its enabled
        // state and its place in the tab order while its rows change.
        container.listen(this, maintenanceLogProvider(m_knifeId),
                         [this](const auto&, const auto&) { renderLog(); }, {.fireImmediately = true});
    }
    orderTabs();
}

MaintenanceScreen::~MaintenanceScreen() = default;

QString MaintenanceScreen::today() const {
    // Asked anew on each render, so a rebuild after the date has changed uses the new day.
    return maintenanceTodayUtc(m_clock);
}

// Decides whether anything may be added. A value that comes together with an error counts as not
// loaded, matching the note that asks for a refresh before adding.
bool MaintenanceScreen::itemLoaded() const {
    if (!m_controller->knifeIdValid())
        return false;
    const auto item = readOr(m_container, knifeProvider(m_knifeId), AsyncValue<Knife>());
    return item.hasValue() && !item.isError();
}

// updateBusy() comes last because renderReminders() creates the controls that it sets.
void MaintenanceScreen::render() {
    renderItem();
    renderReminders();
    renderLog();
    updateBusy();
}

void MaintenanceScreen::renderItem() {
    if (!m_controller->knifeIdValid()) {
        // Not an item id: no query was sent; only the note shows.
        m_itemError->show();
        m_itemLoading->hide();
        return;
    }
    // The fallback is an error rather than an empty state, so that if it is used the page shows
    // the note and not an endless loading bar.
    const auto item =
        readOr(m_container, knifeProvider(m_knifeId),
               AsyncValue<Knife>::error(std::make_exception_ptr(std::runtime_error("no item"))));
    m_itemError->setVisible(item.isError());
    m_itemLoading->setVisible(item.isLoading());
}

// Throws away all reminder widgets and builds them again from the provider's current state. A due
// reminder appears twice, as an amber card with "Mark done" and as a row in the schedule. Callers
// must follow with updateBusy(), because the new buttons know nothing of a write in progress.
void MaintenanceScreen::renderReminders() {
    m_writers.clear();
    // takeAt() returns null once the layout is empty. Deleting a layout item does not delete its
    // widget, so both have to go, the widget first while the item can still name it.
    while (QLayoutItem* child = m_dueCards->takeAt(0)) {
        delete child->widget();
        delete child;
    }
    while (QLayoutItem* child = m_schedule->takeAt(0)) {
        delete child->widget();
        delete child;
    }
    if (!m_controller->knifeIdValid()) {
        m_dueBox->hide();
        m_scheduleBox->hide();
        return;
    }
    const auto reminders =
        readOr(m_container, maintenanceRemindersProvider(m_knifeId), AsyncValue<std::vector<Reminder>>());
    // Read once, so every card of this pass judges due dates against the same day.
    const QString day = today();
    QWidget* box = m_scheduleBox;
    // Registers a control that starts a write and hands it back, so the call fits inside
    // addWidget(). The order of registration becomes the tab order, so controls should be wrapped
    // in reading order.
    const auto writer = [this](QWidget* control) {
        m_writers.append(control);
        return control;
    };

    std::vector<Reminder> dueNow;
    // After an error no due cards are shown even if an older value is still held; the schedule
    // part then shows the failure.
    if (reminders.hasValue() && !reminders.isError()) {
        for (const Reminder& reminder : *reminders.valueOrNull()) {
            if (reminder.isDue(day))
                dueNow.push_back(reminder);
        }
    }
    m_dueBox->setVisible(!dueNow.empty());
    // A section caption shows in capitals.
    m_dueLabel->setText(QStringLiteral("Due now (%1)").arg(dueNow.size()).toUpper());
    for (const Reminder& reminder : dueNow) {
        QFrame* card = maintenanceCard(QStringLiteral("dueCard-") + reminder.id, m_dueBox, true);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(theme::spacing::lg, theme::spacing::md, theme::spacing::md,
                                theme::spacing::md);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(theme::spacing::xxs);
        texts->addWidget(cardText(pretty(reminder.actionType), card, true));
        texts->addWidget(
            cardText(reminder.dueLabel(day) + QStringLiteral(" \u00b7 every %1d").arg(reminder.intervalDays),
                     card, false));
        row->addLayout(texts, 1);
        auto* done = new QPushButton(QStringLiteral("Mark done"), card);
        done->setObjectName(QStringLiteral("dueMarkDone-") + reminder.id);
        done->setAccessibleName(QStringLiteral("Mark done: ") + pretty(reminder.actionType));
        // The reminder is captured by value, since the list it comes from is local to this
        // function while the button lives on. The other handlers on these cards do the same.
        connect(done, &QPushButton::clicked, this, [this, reminder] {
            runDetached(m_controller->markDone(reminder), QStringLiteral("Mark maintenance done"));
        });
        row->addWidget(writer(done));
        m_dueCards->addWidget(card);
    }

    // The order of the tests matters: an error wins over a value held alongside it, and the empty
    // check may only dereference once a value is known to exist.
    if (reminders.isError()) {
        m_schedule->addWidget(maintenanceErrorNote(failureText(reminders.error()),
                                                   QStringLiteral("maintenanceScheduleError"), box));
    } else if (!reminders.hasValue()) {
        m_schedule->addWidget(maintenanceSpinner(QStringLiteral("maintenanceScheduleLoading"), box), 0,
                              Qt::AlignHCenter);
    } else if (reminders.valueOrNull()->empty()) {
        QFrame* card = maintenanceCard(QStringLiteral("maintenanceEmptySchedule"), box, false);
        auto* inner = new QVBoxLayout(card);
        inner->setContentsMargins(theme::spacing::lg, theme::spacing::lg, theme::spacing::lg,
                                  theme::spacing::md);
        inner->setSpacing(theme::spacing::sm);
        auto* text =
            cardText(QStringLiteral("Start with a recommended check-in or add reminders for this piece. "
                                    "Set service and replacement intervals using its maker's guidance. "
                                    "Logging an action resets its reminder."),
                     card, false);
        // Replaces the small size that cardText() sets for secondary text but keeps its muted
        // colour.
        text->setFont(theme::uiFont(14));
        inner->addWidget(text);
        auto* apply = new QPushButton(QStringLiteral("Apply recommended"), card);
        apply->setObjectName(QStringLiteral("maintenanceApplyRecommended"));
        theme::setVariant(*apply, QStringLiteral("outlined"));
        connect(apply, &QPushButton::clicked, this, [this] {
            runDetached(m_controller->applyRecommended(), QStringLiteral("Apply recommended schedule"));
        });
        inner->addWidget(writer(apply), 0, Qt::AlignLeft);
        m_schedule->addWidget(card);
    } else {
        for (const Reminder& reminder : *reminders.valueOrNull()) {
            QFrame* card = maintenanceCard(QStringLiteral("reminderCard-") + reminder.id, box, false);
            // Half opacity only marks the reminder as off. Its controls still work, which is what
            // allows it to be switched on again.
            if (!reminder.enabled) {
                auto* faded = new QGraphicsOpacityEffect(card);
                faded->setOpacity(0.5);
                card->setGraphicsEffect(faded);
            }
            auto* row = new QHBoxLayout(card);
            row->setContentsMargins(theme::spacing::md, theme::spacing::md, theme::spacing::sm,
                                    theme::spacing::md);
            row->setSpacing(theme::spacing::md);
            auto* enabled = new QCheckBox(card);
            enabled->setObjectName(QStringLiteral("reminderEnabled-") + reminder.id);
            enabled->setAccessibleName(pretty(reminder.actionType) + QStringLiteral(" reminder on"));
            enabled->setChecked(reminder.enabled);
            // `clicked` comes from the user alone, whereas `toggled` would also fire for the
            // setChecked() in the handler. With a stored value of on, a click clears the box, the
            // handler ticks it again, and toggle() receives the reminder as stored.
            connect(enabled, &QCheckBox::clicked, this, [this, reminder, enabled] {
                // The box shows the stored value until the write's refresh says otherwise.
                enabled->setChecked(reminder.enabled);
                runDetached(m_controller->toggle(reminder), QStringLiteral("Toggle reminder"));
            });
            row->addWidget(writer(enabled));
            auto* texts = new QVBoxLayout;
            texts->setSpacing(theme::spacing::xxs);
            texts->addWidget(cardText(pretty(reminder.actionType), card, true));
            QLabel* when = cardText(QStringLiteral("every %1d \u00b7 ").arg(reminder.intervalDays) +
                                        reminder.dueLabel(day),
                                    card, false);
            when->setObjectName(QStringLiteral("reminderDue-") + reminder.id);
            if (reminder.isDue(day)) {
                // Clears the muted variant before the accent colour is set, so the two styles do
                // not compete for the label.
                theme::setVariant(*when, QString());
                when->setStyleSheet(
                    QStringLiteral("color: %1;").arg(theme::color(theme::Role::SecondAccent).name()));
            }
            texts->addWidget(when);
            row->addLayout(texts, 1);
            auto* interval = new QPushButton(QStringLiteral("%1d").arg(reminder.intervalDays), card);
            interval->setObjectName(QStringLiteral("reminderInterval-") + reminder.id);
            interval->setToolTip(QStringLiteral("Interval"));
            interval->setAccessibleName(QStringLiteral("Interval, %1 days").arg(reminder.intervalDays));
            theme::setVariant(*interval, QStringLiteral("chip"));
            // Owned by its button, so the next rebuild removes it together with the card.
            auto* menu = new QMenu(interval);
            menu->setObjectName(QStringLiteral("reminderIntervalMenu-") + reminder.id);
            for (const int days : kMaintenanceIntervalChoices) {
                QAction* choice = menu->addAction(QStringLiteral("%1d").arg(days));
                choice->setObjectName(QStringLiteral("interval-%1").arg(days));
                connect(choice, &QAction::triggered, this, [this, reminder, days] {
                    runDetached(m_controller->setInterval(reminder, days),
                                QStringLiteral("Set reminder interval"));
                });
            }
            // Opened without a nested event loop; the choice arrives through its action.
            connect(interval, &QPushButton::clicked, menu,
                    [interval, menu] { menu->popup(interval->mapToGlobal(QPoint(0, interval->height()))); });
            row->addWidget(writer(interval));
            auto* remove = new QToolButton(card);
            remove->setObjectName(QStringLiteral("reminderRemove-") + reminder.id);
            remove->setToolTip(QStringLiteral("Remove"));
            remove->setAccessibleName(QStringLiteral("Remove ") + pretty(reminder.actionType) +
                                      QStringLiteral(" reminder"));
            remove->setIcon(makeIcon(Icon::Close, theme::color(theme::Role::MutedText), 18));
            connect(remove, &QToolButton::clicked, this, [this, reminder] {
                runDetached(m_controller->remove(reminder), QStringLiteral("Remove reminder"));
            });
            row->addWidget(writer(remove));
            m_schedule->addWidget(card);
        }
        // Offered only below a list that has reminders; the empty schedule has its own button for
        // the same controller call.
        QPushButton* reapply = textButton(QStringLiteral("Re-apply recommended schedule"),
                                          QStringLiteral("maintenanceReapplyRecommended"), box);
        connect(reapply, &QPushButton::clicked, this, [this] {
            runDetached(m_controller->applyRecommended(), QStringLiteral("Apply recommended schedule"));
        });
        m_schedule->addWidget(writer(reapply), 0, Qt::AlignLeft);
    }
    m_scheduleBox->show();
}

// Shows exactly one of four things: the error, the loading bar, the empty note or the list. A
// value that is held while a reload runs stays on screen, as the bar needs a missing value. While
// there is neither value nor error, the model keeps its old rows behind the hidden view.
void MaintenanceScreen::renderLog() {
    if (!m_controller->knifeIdValid()) {
        m_logSection->hide();
        return;
    }
    m_logSection->show();
    // Not const, because the entries are moved out of it at the end.
    auto log = readOr(m_container, maintenanceLogProvider(m_knifeId), AsyncValue<std::vector<Json>>());
    const bool failed = log.isError();
    const bool shown = log.hasValue() && !failed;
    m_logLoading->setVisible(!failed && !log.hasValue());
    m_logError->setVisible(failed);
    if (failed)
        m_logError->setText(failureText(log.error()));
    m_logEmpty->setVisible(shown && log.valueOrNull()->empty());
    // Both visibility checks read the value, so they have to come before it is moved into the
    // model. The view is also made visible before its rows arrive, and the model's reset then sets
    // its height.
    m_logView->setVisible(shown && !log.valueOrNull()->empty());
    if (shown)
        m_logModel->setSessions(maintenanceSessions(*std::move(log).takeValue())); // the page's own copy
    else if (failed)
        m_logModel->setSessions({});
}

void MaintenanceScreen::orderTabs() {
    // The cards are made after the page's fixed controls; Tab still goes in reading order.
    QWidget* previous = m_refreshButton;
    // Links each control to the one before it and moves on. A control that no longer exists is
    // skipped, so the chain closes over it instead of breaking.
    const auto next = [&previous](QWidget* control) {
        if (!control)
            return;
        setTabOrder(previous, control);
        previous = control;
    };
    // Holds the due cards' buttons first, then the controls of each schedule row from left to
    // right, as renderReminders() registered them.
    for (const QPointer<QWidget>& control : std::as_const(m_writers))
        next(control.data());
    next(m_addReminder);
    next(m_logView);
    next(m_fab);
}

// The one place that enables and disables the page's controls. It runs when the controller's busy
// state changes and after any rebuild of the reminders, so it must give the right result from
// current state alone.
void MaintenanceScreen::updateBusy() {
    const bool busy = m_controller->busy();
    for (const QPointer<QWidget>& control : std::as_const(m_writers)) {
        if (control)
            control->setEnabled(!busy);
    }
    const bool loaded = itemLoaded();
    // Adding needs the loaded item, since its category decides which actions are offered. Reminder
    // buttons and the log work on entries that are already shown, so for them only a running write
    // matters.
    m_addReminder->setEnabled(!busy && loaded);
    m_fab->setEnabled(!busy && loaded);
    // Disabling the view also stops a press that is already being held, because longPress() checks
    // the state when the timer fires.
    m_logView->setEnabled(!busy);
}

void MaintenanceScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeButton();
}

void MaintenanceScreen::placeButton() {
    // Measured from the screen's bottom right corner, so it has to be worked out again on each
    // resize.
    m_fab->move(width() - m_fab->width() - theme::spacing::xxl,
                height() - m_fab->height() - theme::spacing::xxl);
    m_fab->raise();
}

// Invalidates the item, then waits for either the refresh given in the options or the one from the
// provider. The screen may be destroyed during that wait, so everything needed is taken into
// locals beforehand and only `self` is consulted afterwards.
QCoro::Task<void> MaintenanceScreen::refresh() {
    QPointer<MaintenanceScreen> self(this);
    ProviderContainer& container = m_container;
    const QString knifeId = m_knifeId;
    if (!m_controller->knifeIdValid())
        co_return;
    container.invalidate(knifeProvider(knifeId));
    // Every awaited call is named first: GCC 12 may destroy a temporary of a co_await twice.
    QCoro::Task<bool> run = m_options.refresh
                                ? m_options.refresh(knifeId)
                                : container.read(maintenanceRefreshProvider)(container, knifeId);
    const bool complete = co_await std::move(run);
    // A failed refresh is reported only if there is still a page to show it on.
    if (!complete && self)
        showVaultRefreshFailure(QPointer<QWidget>(self.data()));
}

QCoro::Task<void> MaintenanceScreen::addReminder() {
    // The conditions are tested here as well as on the button, since the task must not rely on the
    // button's enabled state being up to date. itemLoaded() also guarantees the value that is
    // dereferenced below.
    if (m_controller->busy() || !itemLoaded())
        co_return;
    QPointer<MaintenanceScreen> self(this);
    // A copy, so a reload of the item cannot change or remove it while this task uses it.
    const Knife item = *readOr(m_container, knifeProvider(m_knifeId), AsyncValue<Knife>()).valueOrNull();
    auto sheet = showAddReminderSheet(this, maintenanceActionsFor(item.category));
    const auto chosen = co_await std::move(sheet);
    // The sheet can stay open for as long as the user likes. Either the page has gone in the
    // meantime or the sheet was closed without saving; nothing is written in both cases.
    if (!self || !chosen)
        co_return;
    QCoro::Task<void> write = m_controller->addReminder(chosen->first, chosen->second);
    co_await std::move(write);
}

// Follows the same course as addReminder(): check, ask, check again, write. The form may return
// several entries, and they go to the controller in one call together with the form's message.
QCoro::Task<void> MaintenanceScreen::add() {
    if (m_controller->busy() || !itemLoaded())
        co_return;
    QPointer<MaintenanceScreen> self(this);
    const auto item = readOr(m_container, knifeProvider(m_knifeId), AsyncValue<Knife>());
    const QStringList offered = maintenanceActionsFor(
        item.valueOrNull() ? std::optional(item.valueOrNull()->category) : std::nullopt);
    // Options can supply a form of their own; the built-in one also gets the current time from the
    // page's clock.
    QCoro::Task<std::optional<MaintenanceLogFormResult>> form =
        m_options.logForm ? m_options.logForm(this, offered)
                          : showMaintenanceLogForm(this, offered, m_clock.nowUtc().toQDateTime());
    const auto result = co_await std::move(form);
    // A form that was confirmed without any entries is treated like a cancelled one.
    if (!self || !result || result->entries.empty())
        co_return;
    QCoro::Task<void> write = m_controller->add(result->entries, result->message);
    co_await std::move(write);
}

// Turns a position in the log into an entry, asks for confirmation and deletes it. Both indexes
// are checked first because card() and the entries are accessed without a range check of their
// own.
QCoro::Task<void> MaintenanceScreen::deleteEntry(int session, int entry) {
    if (m_controller->busy() || session < 0 || session >= m_logModel->rowCount())
        co_return;
    // Copied because a refresh may reset the model while the question is open, which would leave a
    // reference dangling.
    const MaintenanceLogCard card = m_logModel->card(session);
    if (entry < 0 || std::size_t(entry) >= card.entries.size())
        co_return;
    QPointer<MaintenanceScreen> self(this);
    const Json chosen = card.entries[std::size_t(entry)];
    // Compares the entry with the rest of its session to choose between the two explanations of
    // what happens to its cost.
    const bool moves = maintenanceEntryMovesCost(chosen, card.entries);
    const QString title = QStringLiteral("Delete ") + pretty(maintenanceText(chosen, "action_type")) +
                          QStringLiteral(" entry?");
    const QString text = moves ? maintenance_page_text::kCostMoves : maintenance_page_text::kCostStops;
    QCoro::Task<bool> question = confirmDialog(this, title, text, QStringLiteral("Delete"), true);
    const bool confirmed = co_await std::move(question);
    if (!self || !confirmed)
        co_return;
    // Passes the entry itself, not its position. If the log has changed since the question was
    // asked, the row number might by now mean another session.
    QCoro::Task<void> write = m_controller->deleteEntry(chosen);
    co_await std::move(write);
}

// Shows the form and completes with the action's key and the number of days, or with nothing if it
// was closed without saving. Input is checked while the sheet is open, so a caller never receives
// an interval that failed the check.
QCoro::Task<std::optional<std::pair<QString, int>>> showAddReminderSheet(QWidget* context,
                                                                         QStringList actions) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("addReminderSheet"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::md);
    auto* title = new QLabel(QStringLiteral("Add reminder"), content);
    theme::setVariant(*title, QStringLiteral("title"));
    column->addWidget(title);
    auto* actionCaption = new QLabel(QStringLiteral("Action"), content);
    theme::setVariant(*actionCaption, QStringLiteral("caption"));
    column->addWidget(actionCaption);
    auto* action = new QComboBox(content);
    action->setObjectName(QStringLiteral("reminderAction"));
    action->setAccessibleName(QStringLiteral("Action"));
    // The label is for reading only; the raw key travels as item data, and submit() returns that
    // instead of the visible text.
    for (const QString& key : actions)
        action->addItem(pretty(key), key);
    actionCaption->setBuddy(action);
    column->addWidget(action);
    auto* daysCaption = new QLabel(QStringLiteral("Every (days)"), content);
    theme::setVariant(*daysCaption, QStringLiteral("caption"));
    column->addWidget(daysCaption);
    auto* days = new QLineEdit(QStringLiteral("90"), content);
    days->setObjectName(QStringLiteral("reminderDays"));
    days->setAccessibleName(QStringLiteral("Every (days)"));
    daysCaption->setBuddy(days);
    column->addWidget(days);
    auto* daysError = new QLabel(maintenance_page_text::kBadDays, content);
    daysError->setObjectName(QStringLiteral("reminderDaysError"));
    theme::setVariant(*daysError, QStringLiteral("error"));
    daysError->hide();
    column->addWidget(daysError);
    auto* helper = new QLabel(QStringLiteral("Use this item's care guide for service intervals."), content);
    helper->setFont(theme::uiFont(12));
    theme::setVariant(*helper, QStringLiteral("muted"));
    column->addWidget(helper);
    auto* note = new QLabel(
        QStringLiteral("Saving an existing action updates its interval and starts the next countdown today."),
        content);
    note->setWordWrap(true);
    note->setFont(theme::uiFont(12));
    theme::setVariant(*note, QStringLiteral("muted"));
    column->addWidget(note);
    auto* save = new QPushButton(QStringLiteral("Save reminder"), content);
    save->setObjectName(QStringLiteral("reminderSave"));
    save->setDefault(true);
    column->addWidget(save);

    // Shared between the submit handler and this suspended coroutine. The handler writes it while
    // the sheet is open, and it is read after the sheet has closed, when the widgets can no longer
    // be relied on.
    auto chosen = std::make_shared<std::optional<std::pair<QString, int>>>();
    // With an unusable number of days it marks the field, shows the message and leaves the sheet
    // open for another try. Otherwise it stores the choice first and then finishes the sheet, so a
    // positive result from here always comes with a value.
    const auto submit = [content, action, days, daysError, chosen] {
        const auto interval = maintenanceIntervalDays(days->text());
        if (!interval) {
            daysError->show();
            theme::setFieldError(*days, true);
            return;
        }
        *chosen = std::pair(action->currentData().toString(), *interval);
        if (ModalOverlay* sheet = ModalOverlay::of(content))
            sheet->finish(true);
    };
    // Using the content as context ends both connections with it, so the handler cannot run on
    // deleted fields. Enter in the days field does the same as the button.
    QObject::connect(save, &QPushButton::clicked, content, submit);
    QObject::connect(days, &QLineEdit::returnPressed, content, submit);
    QCoro::Task<ModalResult> sheet = showModalBottomSheet(context, content);
    const ModalResult result = co_await std::move(sheet);
    // No result and a false result both mean that nothing was saved.
    if (!result || !result->toBool())
        co_return std::nullopt;
    co_return *chosen;
}

} // namespace dadav
