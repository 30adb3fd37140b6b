// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/async/clock.h"
#include "core/json/json.h"
#include "features/maintenance/maintenance_log_form.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QDate>
#include <QHash>
#include <QTime>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace dadav {

class Chip;

// What an accepted log form writes: one entry per chosen action, and the success message.
struct MaintenanceLogFormResult {
    std::vector<Json> entries;
    QString message;
};

// The two pickers of the form in text-entry form, in the app's dialog; none when cancelled.
// Keys "maintenanceDatePicker" / "maintenanceTimePicker" with "maintenancePickerOk" and
// "maintenancePickerCancel".
QCoro::Task<std::optional<QDate>> pickMaintenanceDate(QWidget* context, QDate initial);
QCoro::Task<std::optional<QTime>> pickMaintenanceTime(QWidget* context, QTime initial);

// The content of the "Log maintenance" sheet: the date and time buttons ("maintenance-date",
// "maintenance-time"), "maintenanceDuration", one chip per offered action ("maintenanceAction-<key>"),
// the sharpening row ("maintenanceAngle", "maintenanceGritLow", "maintenanceGritHigh"), the pivot row
// ("maintenanceLubricant", "maintenanceTorque"), "maintenanceDoneBy", "maintenanceCost",
// "maintenanceNotes", the error line "maintenanceFormError" and "maintenanceSave".
class MaintenanceLogFormSheet final : public QWidget {
    Q_OBJECT
public:
    using DatePicker = std::function<QCoro::Task<std::optional<QDate>>(QWidget*, QDate)>;
    using TimePicker = std::function<QCoro::Task<std::optional<QTime>>(QWidget*, QTime)>;

    // Starts on `now`'s local date and hour and minute.
    MaintenanceLogFormSheet(QStringList offered, QDateTime now, QWidget* parent = nullptr);

    void setPickers(DatePicker date, TimePicker time);
    [[nodiscard]] const MaintenanceLogForm& form() const { return m_form; }
    // Filled when "Save" passed its checks.
    [[nodiscard]] const std::optional<MaintenanceLogFormResult>& result() const { return m_result; }
    // The error line and "Save", at the form's end until a sheet pins them below it.
    [[nodiscard]] QWidget* actions() const { return m_actions; }

    void save();
    QCoro::Task<void> pickDate();
    QCoro::Task<void> pickTime();

Q_SIGNALS:
    void accepted();

private:
    void toggle(const QString& action);
    void render();
    void setError(std::optional<QString> error);
    void readFields();

    MaintenanceLogForm m_form;
    std::optional<QString> m_error;
    std::optional<MaintenanceLogFormResult> m_result;
    DatePicker m_datePicker;
    TimePicker m_timePicker;
    QPushButton* m_date = nullptr;
    QPushButton* m_time = nullptr;
    QLineEdit* m_duration = nullptr;
    QHash<QString, Chip*> m_chips;
    QWidget* m_sharpeningRow = nullptr;
    QWidget* m_pivotRow = nullptr;
    QLineEdit* m_angle = nullptr;
    QLineEdit* m_gritLow = nullptr;
    QLineEdit* m_gritHigh = nullptr;
    QLineEdit* m_lubricant = nullptr;
    QLineEdit* m_torque = nullptr;
    QComboBox* m_doneBy = nullptr;
    QLineEdit* m_cost = nullptr;
    QPlainTextEdit* m_notes = nullptr;
    QWidget* m_actions = nullptr;
    QLabel* m_errorLine = nullptr;
};

// Opens the sheet over `context`'s window; the result when the member saved, none when dismissed.
// `now` gives the starting date and time; `ready` sees the sheet once it shows (tests drive it).
QCoro::Task<std::optional<MaintenanceLogFormResult>>
showMaintenanceLogForm(QWidget* context, QStringList offered, QDateTime now,
                       std::function<void(MaintenanceLogFormSheet&)> ready = {});

} // namespace dadav
