// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/maintenance/ui/maintenance_log_form_sheet.h"

#include "core/async/detached.h"
#include "core/theme/theme.h"
#include "data/pretty.h"
#include "features/maintenance/ui/maintenance_ui_common.h"
#include "shared/bottom_sheet.h"
#include "shared/chip.h"
#include "shared/dadav_dialog.h"
#include "shared/flow_layout.h"
#include "shared/icons.h"
#include "shared/money_input_formatter.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace dadav {

namespace {

// The locale is fixed to US English, so the month name does not follow the device, unlike the time
// below.
QString formDateText(QDate date) {
    // The medium date form the app shows everywhere ("Mar 9, 2025").
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(date, QStringLiteral("MMM d, yyyy"));
}

QString formTimeText(QTime time) {
    // The device's short time form, which some locales write with seconds; the form has none.
    QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
    // Only the seconds are cut and the rest of the device's pattern stays: "h:mm:ss AP" becomes
    // "h:mm AP", and "HH:mm:ss" becomes "HH:mm".
    format.remove(QStringLiteral(":ss"));
    return QLocale::system().toString(time, format);
}

// A caption above its field, the field named by it for assistive technology.
QWidget* captioned(const QString& caption, QWidget* field, QWidget* parent, const QString& helper = {}) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::xs);
    auto* label = new QLabel(caption, box);
    theme::setVariant(*label, QStringLiteral("caption"));
    label->setBuddy(field);
    column->addWidget(label);
    // The fields are created without a parent, so this is where they get an owner. It also puts
    // caption, field and helper in one box, so hiding a row hides them together.
    field->setParent(box);
    field->setAccessibleName(caption);
    column->addWidget(field);
    if (!helper.isEmpty()) {
        auto* help = new QLabel(helper, box);
        help->setWordWrap(true);
        help->setFont(theme::uiFont(12));
        theme::setVariant(*help, QStringLiteral("muted"));
        column->addWidget(help);
    }
    return box;
}

// The field comes back without a parent; the caller must put it in a captioned box or a layout,
// which takes it over. The key becomes the object name by which tests find the field.
QLineEdit* formLine(const QString& key) {
    auto* field = new QLineEdit;
    field->setObjectName(key);
    return field;
}

// The two buttons finish the dialog with false and true, and the pickers below read that value to
// tell "Cancel" from "OK".
DialogContent pickerDialog(const QString& title, QWidget* body) {
    DialogContent content;
    content.title = title;
    content.body = body;
    content.buttons.push_back(DialogButton{QStringLiteral("Cancel"),
                                           QStringLiteral("maintenancePickerCancel"), false,
                                           DialogButton::Kind::Text});
    content.buttons.push_back(DialogButton{QStringLiteral("OK"), QStringLiteral("maintenancePickerOk"), true,
                                           DialogButton::Kind::Filled});
    // An index into the buttons in the order they were added, so it must change with that order to
    // keep pointing at "OK".
    content.defaultButton = 1;
    return content;
}

} // namespace

QCoro::Task<std::optional<QDate>> pickMaintenanceDate(QWidget* context, QDate initial) {
    auto* edit = new QDateEdit(initial);
    edit->setObjectName(QStringLiteral("maintenanceDatePicker"));
    edit->setAccessibleName(QStringLiteral("Date"));
    // QDateEdit moves a date outside the range to the nearest bound, so the picker cannot return a
    // day the form's limits exclude.
    edit->setDateRange(kMaintenanceFirstDate, kMaintenanceLastDate);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // The dialog takes the edit as its body and may have destroyed it by the time the await
    // resumes. The guarded pointer then reads as null, and the picker returns none instead of
    // touching a dead widget.
    QPointer<QDateEdit> picked(edit);
    // Named before it is awaited: GCC 12 may destroy a temporary of a co_await twice.
    QCoro::Task<ModalResult> dialog = showDadavDialog(context, pickerDialog(QStringLiteral("Date"), edit));
    const ModalResult result = co_await std::move(dialog);
    // None covers three endings: the dialog closed without a value, "Cancel" gave false, or the
    // edit is gone.
    if (!result || !result->toBool() || !picked)
        co_return std::nullopt;
    co_return picked->date();
}

// Works as the date picker does. The edit shows a fixed 24-hour form whatever the device's locale,
// but it may still carry the seconds of `initial`, so pickTime() cuts the answer to the minute.
QCoro::Task<std::optional<QTime>> pickMaintenanceTime(QWidget* context, QTime initial) {
    auto* edit = new QTimeEdit(initial);
    edit->setObjectName(QStringLiteral("maintenanceTimePicker"));
    edit->setAccessibleName(QStringLiteral("Time"));
    edit->setDisplayFormat(QStringLiteral("HH:mm"));
    QPointer<QTimeEdit> picked(edit);
    QCoro::Task<ModalResult> dialog = showDadavDialog(context, pickerDialog(QStringLiteral("Time"), edit));
    const ModalResult result = co_await std::move(dialog);
    if (!result || !result->toBool() || !picked)
        co_return std::nullopt;
    co_return picked->time();
}

// Builds every field once, in the order shown on screen, and leaves all texts, chip states and row
// visibility to the render() call at the end. The pickers start as the real dialogs and can be
// replaced through setPickers().
MaintenanceLogFormSheet::MaintenanceLogFormSheet(QStringList offered, QDateTime now, QWidget* parent)
    : QWidget(parent)
    , m_datePicker(pickMaintenanceDate)
    , m_timePicker(pickMaintenanceTime) {
    setObjectName(QStringLiteral("maintenanceLogForm"));
    const QDateTime local = now.toLocalTime();
    // `offered` is moved from here on, so the chip loop below has to read the form's copy.
    m_form.offered = std::move(offered);
    m_form.date = local.date();
    // Seconds are dropped because the time button does not show them: 14:30:45 starts the form at
    // 14:30.
    m_form.time = QTime(local.time().hour(), local.time().minute());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::md);
    auto* title = new QLabel(QStringLiteral("Log maintenance"), this);
    theme::setVariant(*title, QStringLiteral("title"));
    column->addWidget(title);

    auto* when = new QWidget(this);
    auto* whenRow = new FlowLayout(when, theme::spacing::sm);
    whenRow->setContentsMargins(0, 0, 0, 0);
    m_date = new QPushButton(when);
    m_date->setObjectName(QStringLiteral("maintenance-date"));
    m_date->setIcon(maintenanceMarkIcon(MaintenanceMark::Calendar, theme::color(theme::Role::Text), 18));
    theme::setVariant(*m_date, QStringLiteral("outlined"));
    // pickDate() is a coroutine that outlasts the click, so it is run detached; the text names the
    // task.
    connect(m_date, &QPushButton::clicked, this,
            [this] { runDetached(pickDate(), QStringLiteral("Maintenance date picker")); });
    whenRow->addWidget(m_date);
    m_time = new QPushButton(when);
    m_time->setObjectName(QStringLiteral("maintenance-time"));
    m_time->setIcon(makeIcon(Icon::Clock, theme::color(theme::Role::Text), 18));
    theme::setVariant(*m_time, QStringLiteral("outlined"));
    connect(m_time, &QPushButton::clicked, this,
            [this] { runDetached(pickTime(), QStringLiteral("Maintenance time picker")); });
    whenRow->addWidget(m_time);
    m_duration = formLine(QStringLiteral("maintenanceDuration"));
    m_duration->setPlaceholderText(QStringLiteral("Duration (min)"));
    m_duration->setAccessibleName(QStringLiteral("Duration (min)"));
    m_duration->setFixedWidth(180);
    whenRow->addWidget(m_duration);
    column->addWidget(when);
    auto* local_ = new QLabel(QStringLiteral("Date and time are local to this device."), this);
    local_->setFont(theme::uiFont(12));
    theme::setVariant(*local_, QStringLiteral("muted"));
    column->addWidget(local_);

    auto* caption = new QLabel(QStringLiteral("Actions (pick all that apply)"), this);
    theme::setVariant(*caption, QStringLiteral("caption"));
    column->addWidget(caption);
    auto* chips = new QWidget(this);
    chips->setObjectName(QStringLiteral("maintenanceActions"));
    auto* chipFlow = new FlowLayout(chips, theme::spacing::sm);
    chipFlow->setContentsMargins(0, 0, 0, 0);
    for (const QString& action : m_form.offered) {
        auto* chip = new Chip(pretty(action), QStringLiteral("maintenanceAction-") + action, chips);
        // The action is captured by value, since the loop's reference is gone by the time a chip
        // is tapped.
        connect(chip, &Chip::clicked, this, [this, action] { toggle(action); });
        chipFlow->addWidget(chip);
        // The hash only finds a chip by its action. It has no order of its own; the order on
        // screen comes from the layout.
        m_chips.insert(action, chip);
    }
    column->addWidget(chips);

    // Both detail rows are built up front and then only hidden or shown, so text typed in them
    // survives switching an action off and on again. readFields() reads them even while they are
    // hidden.
    m_sharpeningRow = new QWidget(this);
    auto* sharpening = new QHBoxLayout(m_sharpeningRow);
    sharpening->setContentsMargins(0, 0, 0, 0);
    sharpening->setSpacing(theme::spacing::sm);
    m_angle = formLine(QStringLiteral("maintenanceAngle"));
    m_gritLow = formLine(QStringLiteral("maintenanceGritLow"));
    m_gritHigh = formLine(QStringLiteral("maintenanceGritHigh"));
    sharpening->addWidget(captioned(QStringLiteral("Angle (\u00b0/side)"), m_angle, m_sharpeningRow), 1);
    sharpening->addWidget(captioned(QStringLiteral("Grit low"), m_gritLow, m_sharpeningRow), 1);
    sharpening->addWidget(captioned(QStringLiteral("Grit high"), m_gritHigh, m_sharpeningRow), 1);
    column->addWidget(m_sharpeningRow);

    m_pivotRow = new QWidget(this);
    auto* pivot = new QHBoxLayout(m_pivotRow);
    pivot->setContentsMargins(0, 0, 0, 0);
    pivot->setSpacing(theme::spacing::sm);
    m_lubricant = formLine(QStringLiteral("maintenanceLubricant"));
    m_torque = formLine(QStringLiteral("maintenanceTorque"));
    pivot->addWidget(captioned(QStringLiteral("Lubricant"), m_lubricant, m_pivotRow), 3);
    pivot->addWidget(captioned(QStringLiteral("Torque (in\u00b7lb)"), m_torque, m_pivotRow), 2);
    column->addWidget(m_pivotRow);

    m_doneBy = new QComboBox;
    m_doneBy->setObjectName(QStringLiteral("maintenanceDoneBy"));
    // The dash carries a null value, which readFields() turns into "not given". The other items
    // show a readable text but carry the raw key, and the key is what goes into the form.
    m_doneBy->addItem(QStringLiteral("\u2014"), QVariant());
    for (const char* who : {"factory", "maker", "owner", "third_party"}) {
        const QString key = QString::fromLatin1(who);
        m_doneBy->addItem(pretty(key), key);
    }
    // "Done by" and the cost share a row, so that the form fits the sheet more often.
    auto* whoAndCost = new QHBoxLayout;
    whoAndCost->setSpacing(theme::spacing::sm);
    whoAndCost->addWidget(captioned(QStringLiteral("Done by"), m_doneBy, this), 1, Qt::AlignTop);
    m_cost = formLine(QStringLiteral("maintenanceCost"));
    // QLineEdit does not own its validator, so making the field its parent is what frees it. It
    // filters while typing: "25ab" leaves "25".
    m_cost->setValidator(new MoneyInputFormatter(m_cost));
    whoAndCost->addWidget(captioned(QStringLiteral("Cost (USD)"), m_cost, this,
                                    QStringLiteral("Counts toward this piece's cost basis.")),
                          1, Qt::AlignTop);
    column->addLayout(whoAndCost);

    m_notes = new QPlainTextEdit;
    m_notes->setObjectName(QStringLiteral("maintenanceNotes"));
    // Without this the Tab key would insert a tab character and keyboard users could not leave the
    // field.
    m_notes->setTabChangesFocus(true);
    // The application sheet's scroll-area rule would leave a multi-line field without its ground.
    m_notes->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: %3px; "
                       "padding: 6px 10px; }")
            .arg(theme::color(theme::Role::Field).name(), theme::color(theme::Role::Line).name())
            .arg(theme::radius::field));
    const int line = QFontMetrics(m_notes->font()).lineSpacing();
    // Room for three lines plus 24 px, of which the style above uses 12 for padding and 2 for the
    // border. With a line spacing of 17 px the field is 75 px high.
    m_notes->setFixedHeight(3 * line + 24);
    column->addWidget(captioned(QStringLiteral("Notes"), m_notes, this));

    // The check's message and "Save": the sheet keeps them in view below the scrolling form.
    m_actions = new QWidget(this);
    m_actions->setObjectName(QStringLiteral("maintenanceFormActions"));
    auto* actions = new QVBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(theme::spacing::sm);
    m_errorLine = new QLabel(m_actions);
    m_errorLine->setObjectName(QStringLiteral("maintenanceFormError"));
    m_errorLine->setWordWrap(true);
    theme::setVariant(*m_errorLine, QStringLiteral("error"));
    actions->addWidget(m_errorLine);

    auto* save = new QPushButton(QStringLiteral("Save"), m_actions);
    save->setObjectName(QStringLiteral("maintenanceSave"));
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, &MaintenanceLogFormSheet::save);
    actions->addWidget(save);
    column->addWidget(m_actions);
    // Enter in a one-line field saves, just as the button does. The notes are left out because
    // Enter starts a new line there.
    for (QLineEdit* field : {m_duration, m_angle, m_gritLow, m_gritHigh, m_lubricant, m_torque, m_cost})
        connect(field, &QLineEdit::returnPressed, this, &MaintenanceLogFormSheet::save);
    render();
}

// Replaces both pickers at once. Neither may be empty, as calling an empty std::function throws
// when its button is pressed.
void MaintenanceLogFormSheet::setPickers(DatePicker date, TimePicker time) {
    m_datePicker = std::move(date);
    m_timePicker = std::move(time);
}

// The chosen actions are a set, so the order of taps is not kept; tapping Clean and then
// Sharpening still logs Sharpening first, as offered. The message is cleared because it may be
// about the choice that just changed.
void MaintenanceLogFormSheet::toggle(const QString& action) {
    if (m_form.chosen.contains(action))
        m_form.chosen.remove(action);
    else
        m_form.chosen.insert(action);
    m_error.reset();
    render();
}

QCoro::Task<void> MaintenanceLogFormSheet::pickDate() {
    // The form can be destroyed while the picker is open. After the await `self` is checked before
    // any member is touched, and a cancelled picker leaves the date, the message and the display
    // as they were.
    QPointer<MaintenanceLogFormSheet> self(this);
    QCoro::Task<std::optional<QDate>> picker = m_datePicker(this, m_form.date);
    const auto picked = co_await std::move(picker);
    if (!self || !picked)
        co_return;
    m_form.date = *picked;
    m_error.reset();
    render();
}

QCoro::Task<void> MaintenanceLogFormSheet::pickTime() {
    QPointer<MaintenanceLogFormSheet> self(this);
    QCoro::Task<std::optional<QTime>> picker = m_timePicker(this, m_form.time);
    const auto picked = co_await std::move(picker);
    if (!self || !picked)
        co_return;
    // Cut to the minute again, as in the constructor, because a picker may hand back seconds that
    // the button would not show.
    m_form.time = QTime(picked->hour(), picked->minute());
    m_error.reset();
    render();
}

// Copies the typed fields into the form as raw text; judging them is left to the check in save().
// Date, time and actions are already there, updated as they change, so form() has current text
// only after a save attempt.
void MaintenanceLogFormSheet::readFields() {
    m_form.duration = m_duration->text();
    m_form.angle = m_angle->text();
    m_form.gritLow = m_gritLow->text();
    m_form.gritHigh = m_gritHigh->text();
    m_form.lubricant = m_lubricant->text();
    m_form.torque = m_torque->text();
    m_form.cost = m_cost->text();
    m_form.notes = m_notes->toPlainText();
    const QVariant who = m_doneBy->currentData();
    m_form.performedBy = who.isNull() ? std::nullopt : std::optional<QString>(who.toString());
}

// The fields must be read first, since the check and the entries work on the form and not on the
// widgets. A failed check shows its message and returns with the sheet still open and everything
// typed intact, for example "Pick at least one action." when no chip is chosen.
void MaintenanceLogFormSheet::save() {
    readFields();
    const MaintenanceLogCheck check = checkMaintenanceLogForm(m_form);
    if (check.error) {
        setError(check.error);
        return;
    }
    // The result must be stored before accepted() is emitted, because showMaintenanceLogForm()
    // copies it in that signal's handler. With Sharpening and Clean chosen and a cost of 25, there
    // are two entries: the first has the cost, the second null.
    m_result = MaintenanceLogFormResult{maintenanceLogEntries(m_form, check.accepted),
                                        maintenanceLoggedMessage(maintenanceChosenActions(m_form))};
    Q_EMIT accepted();
    // Finishing comes last, as it lets the waiting caller resume. Outside a sheet there is no
    // overlay to finish, and the signal alone reports the save.
    if (ModalOverlay* sheet = ModalOverlay::of(this))
        sheet->finish(true);
}

// Passing none clears the message and hides its line.
void MaintenanceLogFormSheet::setError(std::optional<QString> error) {
    m_error = std::move(error);
    render();
}

// Brings the buttons, chips, detail rows and error line in step with the form and the message, so
// every change to those ends with this call. It leaves the typed fields alone; they reach the form
// only through readFields(), and writing them back here would lose newer text.
void MaintenanceLogFormSheet::render() {
    m_date->setText(formDateText(m_form.date));
    m_date->setAccessibleName(QStringLiteral("Date, ") + formDateText(m_form.date));
    m_time->setText(formTimeText(m_form.time));
    m_time->setAccessibleName(QStringLiteral("Time, ") + formTimeText(m_form.time));
    for (auto it = m_chips.cbegin(); it != m_chips.cend(); ++it)
        it.value()->setSelected(m_form.chosen.contains(it.key()));
    const auto chosen = [this](const char* key) { return m_form.chosen.contains(QString::fromLatin1(key)); };
    // Each detail row serves two actions and stays visible while either is chosen, so dropping
    // Sharpening keeps the angle and grit fields if Stropping is still on.
    m_sharpeningRow->setVisible(chosen("sharpening") || chosen("stropping"));
    m_pivotRow->setVisible(chosen("pivot_lubrication") || chosen("detent_tuning"));
    m_errorLine->setText(m_error.value_or(QString()));
    m_errorLine->setVisible(m_error.has_value());
}

QCoro::Task<std::optional<MaintenanceLogFormResult>>
showMaintenanceLogForm(QWidget* context, QStringList offered, QDateTime now,
                       std::function<void(MaintenanceLogFormSheet&)> ready) {
    auto* sheet = new MaintenanceLogFormSheet(std::move(offered), std::move(now));
    // The result lives in shared storage because the sheet may already be destroyed when the await
    // below resumes; reading it from the sheet then would be too late.
    auto result = std::make_shared<std::optional<MaintenanceLogFormResult>>();
    QObject::connect(sheet, &MaintenanceLogFormSheet::accepted, sheet,
                     [sheet, result] { *result = sheet->result(); });
    // Passing the actions separately lets the sheet keep the error line and "Save" outside the
    // scrolling part.
    BottomSheet* overlay = BottomSheet::openWithActions(context, sheet, sheet->actions());
    if (!overlay)
        co_return std::nullopt;
    // This runs before the first await, so the callback gets a live sheet before the call returns
    // to its caller; the widget test relies on having its pointer by then.
    if (ready)
        ready(*sheet);
    // The future is kept in a local, so the wait does not go through the overlay pointer again
    // after the sheet closes.
    const SharedFuture<ModalResult> finished = overlay->result();
    const ModalResult closed = co_await finished;
    // A dismissed sheet gives no value or false. Only the finish(true) in save() gets past this,
    // and by then the handler above has stored the result.
    if (!closed || !closed->toBool())
        co_return std::nullopt;
    co_return *result;
}

} // namespace dadav
