// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/business/admin_pnl.h"

#include "core/api/api_exception.h"
#include "core/async/clock.h"
#include "core/errors/errors.h"
#include "core/errors/failure_text.h"
#include "core/state/provider_container.h"
#include "features/admin/admin_access.h"
#include "features/admin/admin_date.h"
#include "features/admin/admin_json.h"
#include "features/admin/admin_read_repository.h"
#include "features/admin/business/admin_analytics.h"

#include <QPointer>
#include <QRegularExpression>

#include <string_view>

namespace dadav {

namespace {

// The value in its text form, empty for absent or null.
QString pnlText(const Json& object, std::string_view key) {
    // The one accessor behind the plain text fields here, so a missing key and a null look the
    // same to the callers, which test isEmpty() to choose a fallback.
    return adminAnalyticsText(adminBusinessKey(object, key));
}

// Strict on purpose of the type: an absent key, null, 1 or the string "true" all read as false.
// The is_boolean() test has to come first, because get<bool>() throws on another JSON type.
bool pnlTrue(const Json& object, std::string_view key) {
    const Json* value = adminBusinessKey(object, key);
    return value && value->is_boolean() && value->get<bool>();
}

QString pnlDate(const Json& object, std::string_view key) {
    const Json* value = adminBusinessKey(object, key);
    // An absent key is passed on as JSON null, so both cases end in the same text; a row without
    // fetched_at shows "—".
    return adminDate(value ? *value : Json());
}

bool pnlComplete(const Json& row) {
    // ok and configured must be present and true, while a missing partial flag counts as whole. A
    // row with no flags at all is therefore incomplete.
    return pnlTrue(row, "ok") && pnlTrue(row, "configured") && !pnlTrue(row, "partial");
}

AdminPnlProvider pnlProvider(const Json& row) {
    AdminPnlProvider provider;
    provider.title = pnlText(row, "provider") + QStringLiteral(" \u00b7 ") + pnlText(row, "kind") +
                     QStringLiteral(" \u00b7 ") + adminPnlUsd(adminBusinessKey(row, "total_cents"));
    provider.subtitle = pnlTrue(row, "ok") ? QStringLiteral("Available") : QStringLiteral("Unavailable");
    if (pnlTrue(row, "partial"))
        provider.subtitle += QStringLiteral(" \u00b7 partial");
    provider.subtitle += QStringLiteral(" \u00b7 ") + pnlDate(row, "fetched_at");
    provider.note = pnlText(row, "note");
    provider.error = pnlText(row, "error");
    for (const Json& line : adminRows(adminBusinessKey(row, "lines"))) {
        QString quantity = pnlText(line, "quantity");
        // The dash is put in before the unit is added, so 720 with "hours" reads "720 hours" and a
        // null quantity without a unit reads "—".
        if (quantity.isEmpty())
            quantity = QStringLiteral("\u2014");
        if (const QString unit = pnlText(line, "unit"); !unit.isEmpty())
            quantity += u' ' + unit;
        // Seven cells in the order of kPnlLineHeaders. Nothing ties the two lists together but
        // their order, so a column added or moved here must change there as well.
        provider.lines.push_back({pnlText(line, "label"), pnlText(line, "category"),
                                  adminPnlUsd(adminBusinessKey(line, "amount_cents")), pnlText(line, "basis"),
                                  pnlText(line, "scope"), quantity, pnlText(line, "note")});
    }
    return provider;
}

// Whole cents of an amount already checked against the amount pattern: exact, no floating point.
std::int64_t pnlCents(const QString& amount) {
    // Splits at the point and handles both halves as integers. The pattern in body() guarantees
    // digits before the point and one or two after it, if there is one.
    const qsizetype point = amount.indexOf(u'.');
    const QString whole = point < 0 ? amount : amount.left(point);
    QString fraction = point < 0 ? QString() : amount.mid(point + 1);
    // The fraction is padded on the right: "12.5" gives "50" and so 1250 cents, where the bare "5"
    // would give 1205. "12" gets "00" and becomes 1200.
    while (fraction.size() < 2)
        fraction += u'0';
    return whole.toLongLong() * 100 + fraction.toLongLong();
}

bool pnlRealDay(const QString& text) {
    // The fixed shape refuses short forms such as "2025-3-01". body() also relies on it, since it
    // compares two dates as text.
    static const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!shape.match(text).hasMatch())
        return false;
    // The shape alone would let "2025-02-30" or "2025-13-01" through; QDate refuses days the
    // calendar does not have.
    const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    return day.isValid() && day.toString(QStringLiteral("yyyy-MM-dd")) == text;
}

std::size_t pnlIndex(PnlInput input) {
    // Relies on the PnlInput values running from 0 without gaps. A new input needs a larger
    // m_values as well as a new row in adminPnlInputs().
    return static_cast<std::size_t>(input);
}

// A refusal the server answered for certain: nothing was saved.
bool pnlDefiniteRefusal(const std::exception& error) {
    const auto* api = dynamic_cast<const ApiException*>(&error);
    // A 422 counts as refused. A 408, a 5xx or an error that is no ApiException, such as a lost
    // connection, does not, because the server may have stored the cost before the failure.
    return api && api->status() >= 400 && api->status() <= 499 && api->status() != 408;
}

// A free coroutine with its arguments by value, so they live in its frame and the request can
// finish after the screen is gone. The container is a bare pointer and must outlive the request.
QCoro::Task<void> pnlSendCost(ProviderContainer* container, QPointer<AdminPnl> screen,
                              std::optional<QString> id, Json body) {
    // Comes before the request is built, so its StateError tells AdminCostEditor::save() that
    // nothing left the program.
    requireNativeAdmin(*container);
    const std::shared_ptr<AdminReadRepository> repository = container->read(adminReadRepositoryProvider);
    if (id) {
        // The id is added after the other keys, and Json keeps insertion order, so the body's own
        // key order stays as body() made it.
        body["id"] = id->toStdString();
        (void)co_await repository->patch(std::move(body));
    } else {
        (void)co_await repository->post(kPnlSubscriptionsPath, std::move(body));
    }
    // Reached after a successful write, since a failed one throws past it. The write stands even
    // if the screen has closed; then there is nothing to reload for.
    if (screen)
        screen->reload();
}

} // namespace

std::vector<std::pair<QString, QString>> adminPnlPeriods(const QDate& todayUtc) {
    std::vector<std::pair<QString, QString>> periods{
        {QStringLiteral("mtd"), QStringLiteral("Month to date")},
        {QStringLiteral("last30"), QStringLiteral("Last 30 days")}};
    // Counting starts from the first of the month, and addMonths() carries over the year: from
    // 2026-01 one step back is 2025-12 and the last step, 23, is 2024-02.
    const QDate first(todayUtc.year(), todayUtc.month(), 1);
    for (int back = 0; back < 24; ++back) {
        const QString month = first.addMonths(-back).toString(QStringLiteral("yyyy-MM"));
        periods.emplace_back(month, month);
    }
    return periods;
}

QString adminPnlPath(const QString& period) {
    // The period is inserted unescaped. That holds for the menu's keys, which are made of letters,
    // digits and hyphens.
    return QStringLiteral("/api/admin/pnl?period=") + period;
}

QString adminPnlUsd(const Json* cents) {
    if (!cents || !cents->is_number())
        return QStringLiteral("\u2014");
    // Goes through double because this is display text and the server may send fractions of a
    // cent: 12.345 becomes "$0.12". There is no digit grouping, so 123456 reads "$1234.56".
    return u'$' + QString::number(cents->get<double>() / 100.0, 'f', 2);
}

QString adminPnlMargin(const Json* percent) {
    if (!percent || !percent->is_number())
        return QStringLiteral("\u2014");
    // The value is already in percent and is not divided: 12.345 becomes "12.3%".
    return QString::number(percent->get<double>(), 'f', 1) + u'%';
}

bool adminPnlCanEndCost(const Json& record, const QString& todayUtc) {
    const Json* ended = adminBusinessKey(record, "ended_on");
    if (!ended || ended->is_null())
        return true;
    // Dates as YYYY-MM-DD sort as text in calendar order. The comparison is strict, so a cost
    // ending today can no longer be ended, and an end date that is not a string refuses too.
    return ended->is_string() && QString::fromStdString(ended->get<std::string>()) > todayUtc;
}

AdminPnlReport adminPnlReport(const Json& answer) {
    AdminPnlReport report;
    // A missing totals object does not fail the report; its figures then show as "—".
    const Json totals = adminMap(adminBusinessKey(answer, "totals"));
    const std::vector<Json> revenue = adminRows(adminBusinessKey(answer, "revenue"));
    const std::vector<Json> costs = adminRows(adminBusinessKey(answer, "costs"));
    // One incomplete row in either list marks the whole report. With no rows at all the flag stays
    // false.
    for (const std::vector<Json>* rows : {&revenue, &costs})
        for (const Json& row : *rows)
            report.incomplete = report.incomplete || !pnlComplete(row);
    report.stale = pnlTrue(answer, "stale");
    report.periodLine = pnlText(adminMap(adminBusinessKey(answer, "period")), "label") +
                        QStringLiteral(" \u00b7 Generated ") + pnlDate(answer, "generated_at");
    // The figures are shown as the server sent them. Net and margin are not worked out from
    // revenue and cost here, so they can differ from what those two suggest.
    report.facts = {{QStringLiteral("Revenue"), adminPnlUsd(adminBusinessKey(totals, "revenue_cents"))},
                    {QStringLiteral("Cost"), adminPnlUsd(adminBusinessKey(totals, "cost_cents"))},
                    {QStringLiteral("Net"), adminPnlUsd(adminBusinessKey(totals, "net_cents"))},
                    {QStringLiteral("Margin"), adminPnlMargin(adminBusinessKey(totals, "margin_pct"))}};
    report.splitLine =
        QStringLiteral("Project costs: ") + adminPnlUsd(adminBusinessKey(totals, "cost_project_cents")) +
        QStringLiteral(" \u00b7 Shared costs: ") + adminPnlUsd(adminBusinessKey(totals, "cost_shared_cents"));
    report.otherLine = QStringLiteral("Other projects: ") +
                       adminPnlUsd(adminBusinessKey(totals, "cost_other_project_cents")) +
                       QStringLiteral(" (excluded from this P&L)");
    // The order comes from this list, not from the answer, so revenue leads even when the answer
    // names costs first.
    for (const std::vector<Json>* rows : {&revenue, &costs})
        for (const Json& row : *rows)
            report.providers.push_back(pnlProvider(row));
    return report;
}

AdminPnlCost adminPnlCost(const Json& record, const QString& todayUtc) {
    AdminPnlCost cost;
    cost.title = pnlText(record, "vendor") + QStringLiteral(" \u00b7 ") + pnlText(record, "label");
    cost.amountLine = adminPnlUsd(adminBusinessKey(record, "amount_cents")) + QStringLiteral(" \u00b7 ") +
                      pnlText(record, "cadence") + QStringLiteral(" \u00b7 ") + pnlText(record, "scope") +
                      QStringLiteral(" \u00b7 ") + pnlText(record, "category");
    QString started = pnlText(record, "started_on");
    QString ended = pnlText(record, "ended_on");
    // The two blanks mean different things: no start shows "—", while no end means the cost is
    // still running and shows "ongoing".
    cost.datesLine = (started.isEmpty() ? QStringLiteral("\u2014") : started) + QStringLiteral(" to ") +
                     (ended.isEmpty() ? QStringLiteral("ongoing") : ended);
    cost.notes = pnlText(record, "notes");
    cost.canEnd = adminPnlCanEndCost(record, todayUtc);
    return cost;
}

const std::array<PnlInputField, 7>& adminPnlInputs() {
    // The row order is the order in which missing() reports blanks. Each key is also the name
    // under which the constructor looks the value up in a stored record.
    static const std::array<PnlInputField, 7> inputs{{
        {PnlInput::vendor, "vendor", "Vendor", 100, true},
        {PnlInput::label, "label", "Label", 200, true},
        {PnlInput::category, "category", "Category", 50, true},
        {PnlInput::amount, "amount", "Amount in USD", 12, true},
        {PnlInput::startedOn, "started_on", "Started on (YYYY-MM-DD, optional)", 10, false},
        {PnlInput::endedOn, "ended_on", "Ended on (YYYY-MM-DD, optional)", 10, false},
        {PnlInput::notes, "notes", "Notes (optional)", 1000, false},
    }};
    return inputs;
}

AdminCostEditor::AdminCostEditor(std::optional<Json> record, Save save, QObject* parent)
    : QObject(parent)
    , m_record(std::move(record))
    , m_save(std::move(save)) {
    // A new cost reads from an empty object, so the same code fills both kinds of editor and the
    // defaults below apply wherever a text came out empty.
    const Json row = m_record.value_or(Json::object());
    for (const PnlInputField& field : adminPnlInputs())
        m_values[pnlIndex(field.input)] = pnlText(row, field.key).trimmed();
    // Also applies to a stored cost without a category. It is set once here; a category the user
    // later clears stays blank and is reported by missing().
    if (m_values[pnlIndex(PnlInput::category)].isEmpty())
        m_values[pnlIndex(PnlInput::category)] = QStringLiteral("other");
    // Must follow the loop, which has put the raw cents, such as "2500", into the amount slot.
    // This replaces them with dollars, "25.00", the form that body() parses.
    const Json* cents = adminBusinessKey(row, "amount_cents");
    m_values[pnlIndex(PnlInput::amount)] =
        cents && cents->is_number() ? QString::number(cents->get<double>() / 100.0, 'f', 2) : QString();
    m_cadence = pnlText(row, "cadence");
    if (m_cadence.isEmpty())
        m_cadence = QStringLiteral("monthly");
    m_scope = pnlText(row, "scope");
    if (m_scope.isEmpty())
        m_scope = QStringLiteral("project");
}

QString AdminCostEditor::title() const {
    return m_record ? QStringLiteral("Edit manual cost") : QStringLiteral("Add manual cost");
}

QString AdminCostEditor::value(PnlInput input) const {
    return m_values[pnlIndex(input)];
}

void AdminCostEditor::setValue(PnlInput input, const QString& text) {
    // Trimming on entry lets missing() and body() test for blanks with isEmpty(): a value of
    // spaces alone counts as left out.
    m_values[pnlIndex(input)] = text.trimmed();
    Q_EMIT changed();
}

// Works from the current values alone and does not look at m_tried; triedSave() lets a view hold
// the marks back until the first attempt.
std::vector<PnlInput> AdminCostEditor::missing() const {
    std::vector<PnlInput> blank;
    for (const PnlInputField& field : adminPnlInputs())
        if (field.required && value(field.input).isEmpty())
            blank.push_back(field.input);
    return blank;
}

Json AdminCostEditor::body() const {
    // Refuses signs, exponents, thousands commas and a bare point on either side, so "-1", "1e3",
    // ".5" and "12." all throw. pnlCents() depends on this check having passed.
    static const QRegularExpression amountShape(QStringLiteral("^\\d+(\\.\\d{1,2})?$"));
    const QString amount = value(PnlInput::amount);
    if (!amountShape.match(amount).hasMatch())
        throw FormatError(pnl_text::kBadAmount);
    const QString started = value(PnlInput::startedOn);
    const QString ended = value(PnlInput::endedOn);
    // Each date is checked before the two are compared, because the text comparison below is right
    // just for full YYYY-MM-DD days. Equal days pass.
    for (const QString& day : {started, ended})
        if (!day.isEmpty() && !pnlRealDay(day))
            throw FormatError(pnl_text::kBadDate);
    if (!started.isEmpty() && !ended.isEmpty() && ended < started)
        throw FormatError(pnl_text::kEndBeforeStart);
    Json body{{"vendor", value(PnlInput::vendor).toStdString()},
              {"label", value(PnlInput::label).toStdString()},
              {"category", value(PnlInput::category).toStdString()},
              {"amount_cents", pnlCents(amount)},
              {"currency", "USD"},
              {"cadence", m_cadence.toStdString()},
              {"scope", m_scope.toStdString()}};
    // A blank start leaves the key out of the body, whereas a blank end date or note is sent as an
    // explicit null.
    if (!started.isEmpty())
        body["started_on"] = started.toStdString();
    body["ended_on"] = ended.isEmpty() ? Json() : Json(ended.toStdString());
    const QString notes = value(PnlInput::notes);
    body["notes"] = notes.isEmpty() ? Json() : Json(notes.toStdString());
    return body;
}

QCoro::Task<bool> AdminCostEditor::save() {
    if (!canSave())
        co_return false;
    // Set before the check for blanks, so that a refused attempt already counts as tried when
    // changed() goes out.
    m_tried = true;
    if (!missing().empty()) {
        Q_EMIT changed();
        co_return false;
    }
    // Set before the first suspension. canSave() then refuses a second call while this one waits,
    // which could otherwise post the cost twice.
    m_saving = true;
    m_error.reset();
    Q_EMIT changed();
    const QPointer<AdminCostEditor> self(this);
    // The copy lives in the coroutine frame, so the function and its captures stay valid if the
    // editor is destroyed while the request runs.
    const Save save = m_save;
    bool saved = false;
    try {
        // Built inside the try so that a bad amount or date ends up in m_error like other
        // failures. Nothing has been sent at that point, and the editor stays open for a
        // correction.
        Json sent = body();
        co_await save(std::move(sent));
        saved = true;
    } catch (const FormatError& e) {
        if (self)
            m_error = failureText(e);
    } catch (const StateError& e) {
        // The staff check refused before anything was sent.
        if (self)
            m_error = failureText(e);
    } catch (const std::exception& e) {
        if (self) {
            // This handler must stay last: a FormatError or StateError landing here would lock a
            // new cost that was never sent. An edit may be retried after any failure, because it
            // addresses the same record by id.
            if (m_record || pnlDefiniteRefusal(e)) {
                m_error = failureText(e);
            } else {
                // No method clears this lock. The draft can be cancelled but not saved again,
                // since a second POST could store the cost twice.
                m_locked = true;
                m_error = failureText(StateError(pnl_text::kMaySaved));
            }
        }
    }
    // The members are gone if the editor was destroyed during the wait, so just the local result
    // is returned.
    if (!self)
        co_return saved;
    m_saving = false;
    Q_EMIT changed();
    co_return saved;
}

AdminPnl::AdminPnl(ProviderContainer& container, Confirm confirmEnd, QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_confirmEnd(std::move(confirmEnd)) {}

void AdminPnl::setPeriod(const QString& period) {
    // Refused while busy, because refresh() calls url() before and after its wait and both must
    // name the same period.
    if (m_busy || period == m_period)
        return;
    m_period = period;
    Q_EMIT periodChanged();
}

QString AdminPnl::todayUtc() const {
    return utcToday(adminClock(m_container));
}

std::vector<std::pair<QString, QString>> AdminPnl::periods() const {
    return adminPnlPeriods(QDate::fromString(todayUtc(), QStringLiteral("yyyy-MM-dd")));
}

void AdminPnl::reload() {
    // Drops both cached reads: the report of the selected period and the list of manual costs.
    m_container.invalidate(adminReadProvider(url()));
    m_container.invalidate(adminReadProvider(kPnlSubscriptionsPath));
}

QCoro::Task<void> AdminPnl::refresh() {
    if (m_busy)
        co_return;
    // Raised before the wait, so a second refresh or an ending returns at once until this one is
    // done.
    m_busy = true;
    m_error.reset();
    Q_EMIT changed();
    const QPointer<AdminPnl> self(this);
    try {
        // Inside the try, so a refused staff check shows in the error line and m_busy is still
        // lowered below.
        requireNativeAdmin(m_container);
        const std::shared_ptr<AdminReadRepository> repository = m_container.read(adminReadRepositoryProvider);
        (void)co_await repository->read(url() + QStringLiteral("&force=1"));
        if (!self)
            co_return;
        // The forced read's answer is not used itself. The cached read is keyed by the URL without
        // force=1, so it has to be invalidated to pick up the new figures.
        reload();
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        m_error = failureText(e);
    }
    m_busy = false;
    Q_EMIT changed();
}

QCoro::Task<void> AdminPnl::endCost(Json record) {
    // Checked before asking, so the user is not asked about a cost that has already ended. The
    // record is taken by value because it is needed again after the wait.
    if (m_busy || !adminPnlCanEndCost(record, todayUtc()))
        co_return;
    const QPointer<AdminPnl> self(this);
    bool confirmed = false;
    // Without a confirm function the answer stays false and nothing is removed.
    if (m_confirmEnd)
        confirmed = co_await m_confirmEnd(pnlText(record, "label"));
    // m_busy is tested again because it is not raised while the question is open, so a refresh may
    // have started in the meantime.
    if (!self || !confirmed || m_busy)
        co_return;
    m_busy = true;
    m_error.reset();
    Q_EMIT changed();
    try {
        requireNativeAdmin(m_container);
        const std::shared_ptr<AdminReadRepository> repository = m_container.read(adminReadRepositoryProvider);
        Json body{{"id", record.contains("id") ? record.at("id") : Json()}};
        (void)co_await repository->remove(std::move(body));
        if (!self)
            co_return;
        reload();
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        m_error = failureText(e);
    }
    m_busy = false;
    Q_EMIT changed();
}

AdminCostEditor::Save AdminPnl::saveAction(std::optional<Json> record) {
    std::optional<QString> id;
    // The id is taken when the action is made; without a record it stays empty, which is what
    // selects POST over PATCH.
    if (record)
        id = pnlText(*record, "id");
    ProviderContainer* const container = &m_container;
    const QPointer<AdminPnl> self(this);
    // Captures the container and a guarded pointer rather than the bare screen, so saving still
    // works after the screen closes and just the reload is skipped.
    return [container, self, id](Json body) { return pnlSendCost(container, self, id, std::move(body)); };
}

} // namespace dadav
