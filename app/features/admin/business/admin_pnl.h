// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QCoroTask>
#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace dadav {

class ProviderContainer;

inline const QString kPnlSubscriptionsPath = QStringLiteral("/api/admin/pnl/subscriptions");

namespace pnl_text {
inline const QString kIncomplete =
    QStringLiteral("Incomplete report: some providers are unavailable, unconfigured or partial. Review their "
                   "notes before using these totals.");
inline const QString kStale = QStringLiteral("Some figures are from an older cached snapshot.");
inline const QString kBadAmount =
    QStringLiteral("Enter a nonnegative USD amount with up to two decimal places.");
inline const QString kBadDate = QStringLiteral("Enter a valid date as YYYY-MM-DD.");
inline const QString kEndBeforeStart = QStringLiteral("End date must not be before start.");
inline const QString kMaySaved =
    QStringLiteral("The cost may have been saved. Close this draft and refresh Manual costs before adding "
                   "another; retrying could duplicate it.");
inline const QString kRequired = QStringLiteral("Required");
} // namespace pnl_text

// The period menu: "mtd", "last30", then this UTC month and the 23 before it ("2025-03"), each with
// its label.
[[nodiscard]] std::vector<std::pair<QString, QString>> adminPnlPeriods(const QDate& todayUtc);
// "/api/admin/pnl?period=<key>".
[[nodiscard]] QString adminPnlPath(const QString& period);

// Cents as "$12.34" ("$-2.50" below zero); "—" for anything but a number.
[[nodiscard]] QString adminPnlUsd(const Json* cents);
// A margin in percent with one decimal and "%"; "—" for null or anything but a number.
[[nodiscard]] QString adminPnlMargin(const Json* percent);
// Whether a manual cost can still be ended: no end date, or one after today (UTC).
[[nodiscard]] bool adminPnlCanEndCost(const Json& record, const QString& todayUtc);

// One revenue or cost provider as its expandable row shows it.
struct AdminPnlProvider {
    QString title;
    QString subtitle;
    QString note;
    QString error;
    std::vector<QStringList> lines;
};
inline const QStringList kPnlLineHeaders{
    QStringLiteral("Line"),  QStringLiteral("Category"), QStringLiteral("Amount"), QStringLiteral("Basis"),
    QStringLiteral("Scope"), QStringLiteral("Quantity"), QStringLiteral("Note")};

// What the report shows: its warnings, the period line, the four facts, the cost split lines and
// the providers, revenue first.
struct AdminPnlReport {
    bool incomplete = false;
    bool stale = false;
    QString periodLine;
    std::vector<std::pair<QString, QString>> facts;
    QString splitLine;
    QString otherLine;
    std::vector<AdminPnlProvider> providers;
};
[[nodiscard]] AdminPnlReport adminPnlReport(const Json& answer);

// One manual cost's panel.
struct AdminPnlCost {
    QString title;
    QString amountLine;
    QString datesLine;
    QString notes;
    bool canEnd = false;
};
[[nodiscard]] AdminPnlCost adminPnlCost(const Json& record, const QString& todayUtc);

// The cost editor's inputs, in their order.
enum class PnlInput { vendor, label, category, amount, startedOn, endedOn, notes };
struct PnlInputField {
    PnlInput input;
    const char* key;
    const char* label;
    int limit;
    bool required;
};
[[nodiscard]] const std::array<PnlInputField, 7>& adminPnlInputs();
inline const std::vector<std::pair<QString, QString>> kPnlCadences{
    {QStringLiteral("monthly"), QStringLiteral("Monthly")},
    {QStringLiteral("annual"), QStringLiteral("Annual")},
    {QStringLiteral("one_time"), QStringLiteral("One time")}};
inline const std::vector<std::pair<QString, QString>> kPnlScopes{
    {QStringLiteral("project"), QStringLiteral("DADAV project")},
    {QStringLiteral("shared"), QStringLiteral("Shared")}};

// The manual-cost editor: the trimmed inputs, the checks, the body and the save with its lock after
// an uncertain new cost.
class AdminCostEditor final : public QObject {
    Q_OBJECT

public:
    // Sends the body (with the record's id for an existing cost) and reloads the reports.
    using Save = std::function<QCoro::Task<void>(Json body)>;
    AdminCostEditor(std::optional<Json> record, Save save, QObject* parent = nullptr);

    [[nodiscard]] bool isNew() const { return !m_record; }
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString value(PnlInput input) const;
    void setValue(PnlInput input, const QString& text);
    [[nodiscard]] const QString& cadence() const { return m_cadence; }
    [[nodiscard]] const QString& scope() const { return m_scope; }
    void setCadence(const QString& cadence) { m_cadence = cadence; }
    void setScope(const QString& scope) { m_scope = scope; }

    // The required inputs left blank (after a save was tried).
    [[nodiscard]] std::vector<PnlInput> missing() const;
    // The cost body in its key order; throws FormatError for a bad amount or date.
    [[nodiscard]] Json body() const;

    // Answers whether the editor may close (the save went through).
    QCoro::Task<bool> save();

    [[nodiscard]] bool saving() const { return m_saving; }
    [[nodiscard]] bool locked() const { return m_locked; }
    [[nodiscard]] bool canSave() const { return !m_saving && !m_locked; }
    [[nodiscard]] bool canCancel() const { return !m_saving; }
    [[nodiscard]] bool triedSave() const { return m_tried; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }

Q_SIGNALS:
    void changed();

private:
    std::optional<Json> m_record;
    Save m_save;
    std::array<QString, 7> m_values;
    QString m_cadence;
    QString m_scope;
    bool m_saving = false;
    bool m_locked = false;
    bool m_tried = false;
    std::optional<QString> m_error;
};

// The profit-and-loss screen's state and its calls: the period, one refresh or ending at a time,
// and the save action of the cost editor. Reports into its own error line, without haptics.
class AdminPnl final : public QObject {
    Q_OBJECT

public:
    using Confirm = std::function<QCoro::Task<bool>(QString label)>;
    AdminPnl(ProviderContainer& container, Confirm confirmEnd, QObject* parent = nullptr);

    [[nodiscard]] const QString& period() const { return m_period; }
    void setPeriod(const QString& period);
    [[nodiscard]] QString url() const { return adminPnlPath(m_period); }
    [[nodiscard]] QString todayUtc() const;
    [[nodiscard]] std::vector<std::pair<QString, QString>> periods() const;

    QCoro::Task<void> refresh();
    void reload();
    QCoro::Task<void> endCost(Json record);
    // The editor's save action: the staff check, POST (new) or PATCH with `id`, then the reload.
    [[nodiscard]] AdminCostEditor::Save saveAction(std::optional<Json> record);

    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }

Q_SIGNALS:
    void changed();
    void periodChanged();

private:
    ProviderContainer& m_container;
    Confirm m_confirmEnd;
    QString m_period = QStringLiteral("mtd");
    bool m_busy = false;
    std::optional<QString> m_error;
};

} // namespace dadav
