// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/admin/business/admin_price_reports.h"

#include "core/errors/failure_text.h"
#include "core/state/provider_container.h"
#include "features/admin/admin_access.h"
#include "features/admin/admin_date.h"
#include "features/admin/admin_json.h"
#include "features/admin/admin_read_repository.h"
#include "features/admin/admin_repository.h"
#include "features/admin/business/admin_analytics.h"

#include <QPointer>

#include <string_view>

namespace dadav {

namespace {

// A missing key and a JSON null count the same. Any other value is present, even 0 or an empty
// string, so a card line that must not be empty needs its own test.
bool pricePresent(const Json* value) {
    return value && !value->is_null();
}

// Turns {"price": 3, "too_low": 1} into "3 Price off, 1 Too low", in the order the object yields
// its keys. Anything but an object, such as the array ["price"], gives an empty string.
QString priceReasons(const Json& entry) {
    const Json* reasons = adminBusinessKey(entry, "reasons");
    if (!reasons || !reasons->is_object())
        return {};
    QStringList parts;
    for (const auto& [code, count] : reasons->items())
        parts << adminAnalyticsText(&count) + u' ' + adminPriceReasonLabel(QString::fromStdString(code));
    return parts.join(QStringLiteral(", "));
}

AdminPriceReportCard priceCard(const Json& row) {
    AdminPriceReportCard card;
    card.id = adminAnalyticsText(adminBusinessKey(row, "id"));
    card.title = adminAnalyticsText(adminBusinessKey(row, "raw_title"));
    const Json* reason = adminBusinessKey(row, "reason");
    const Json* created = adminBusinessKey(row, "created_at");
    // A reason that is not a string goes on as an empty code, which the label lookup turns into
    // "Other". A missing date goes on as a null Json, because adminDate is handed a value and not
    // a pointer.
    card.reasonLine =
        adminPriceReasonLabel(reason && reason->is_string() ? adminAnalyticsText(reason) : QString()) +
        QStringLiteral(" \u00b7 ") + adminDate(created ? *created : Json());
    // Each figure falls back to a dash by itself, so this line is written even when the row has no
    // amounts at all.
    card.pricesLine = QStringLiteral("Shown median ") + adminPrice(adminBusinessKey(row, "shown_median")) +
                      QStringLiteral(" \u00b7 Range ") + adminPrice(adminBusinessKey(row, "shown_low")) +
                      u'\u2013' + adminPrice(adminBusinessKey(row, "shown_high"));
    if (const Json* source = adminBusinessKey(row, "source"); pricePresent(source))
        card.sourceLine = QStringLiteral("Source: ") + adminAnalyticsText(source);
    if (const Json* suggested = adminBusinessKey(row, "suggested_value"); pricePresent(suggested))
        card.suggestedLine = QStringLiteral("Suggested value: ") + adminPrice(suggested);
    // An empty note is treated like a missing one, so the optional stays unset and holds no blank
    // text.
    if (const Json* note = adminBusinessKey(row, "note");
        pricePresent(note) && !adminAnalyticsText(note).isEmpty())
        card.note = adminAnalyticsText(note);
    card.listing = adminListingAddress(adminBusinessKey(row, "page_url"));
    return card;
}

} // namespace

QString adminPriceReasonLabel(const QString& code) {
    static const std::vector<std::pair<QString, QString>> labels{
        {QStringLiteral("price"), QStringLiteral("Price off")},
        {QStringLiteral("model"), QStringLiteral("Wrong model")},
        {QStringLiteral("both"), QStringLiteral("Price + model")},
        {QStringLiteral("too_high"), QStringLiteral("Too high")},
        {QStringLiteral("too_low"), QStringLiteral("Too low")},
        {QStringLiteral("wrong_item"), QStringLiteral("Wrong item")},
        {QStringLiteral("other"), QStringLiteral("Other")},
    };
    // The comparison is exact and case-sensitive: "Price" does not match "price" and ends at the
    // fallback below.
    for (const auto& [known, label] : labels)
        if (known == code)
            return label;
    return QStringLiteral("Other");
}

QString adminPrice(const Json* value) {
    // Numeric text is not converted: the string "120" gives the dash, the number 120 gives
    // "$120.00".
    if (!value || !value->is_number())
        return QStringLiteral("\u2014");
    return u'$' + QString::number(value->get<double>(), 'f', 2);
}

std::optional<QUrl> adminListingAddress(const Json* pageUrl) {
    if (!pageUrl || !pageUrl->is_string())
        return std::nullopt;
    const QUrl url(QString::fromStdString(pageUrl->get<std::string>()), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QString adminPriceReportsPath(std::int64_t page) {
    return QStringLiteral("/api/admin/price-reports?page=%1&limit=50").arg(page);
}

QString adminPriceReportPath(const QString& id) {
    // Encoding keeps the id from altering the route: "../x" becomes "%2E%2E%2Fx" and stays below
    // price-reports.
    return QStringLiteral("/api/admin/price-reports/") + adminPathSegment(id);
}

AdminPriceReportsPage adminPriceReportsPage(const Json& answer) {
    AdminPriceReportsPage page;
    const Json* total = adminBusinessKey(answer, "total");
    page.totalLine = adminAnalyticsText(total) + QStringLiteral(" open reports");
    // This local has to outlive the flag's pointer, which points into it.
    const Json scope = adminMap(adminBusinessKey(answer, "scope"));
    const Json* truncated = adminBusinessKey(scope, "digest_truncated");
    // The type is tested first because get<bool> throws on a value that is not a boolean.
    page.digestTruncated = truncated && truncated->is_boolean() && truncated->get<bool>();
    for (const Json& entry : adminRows(adminBusinessKey(answer, "digest")))
        page.digest.push_back({adminAnalyticsText(adminBusinessKey(entry, "title")),
                               adminAnalyticsText(adminBusinessKey(entry, "count")), priceReasons(entry)});
    const std::vector<Json> rows = adminRows(adminBusinessKey(answer, "rows"));
    if (rows.empty()) {
        // Only a numeric total of 0 proves that nothing is open. With a total of 51 and no rows,
        // or with no total, the text speaks of this page alone.
        const bool none = total && total->is_number() && total->get<double>() == 0;
        page.emptyText =
            none ? QStringLiteral("No open price reports.") : QStringLiteral("No reports on this page.");
    }
    for (const Json& row : rows)
        page.cards.push_back(priceCard(row));
    // The pager gets the whole answer, and an empty object stands in when the answer is not an
    // object.
    page.pager = answer.is_object() ? answer : Json::object();
    return page;
}

AdminPriceReports::AdminPriceReports(ProviderContainer& container, Opener opener, QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_opener(std::move(opener)) {}

// Stores the number as given, without a range check, and loads nothing itself; listeners of
// pathChanged have to read path() again.
void AdminPriceReports::setPage(std::int64_t page) {
    m_page = page;
    Q_EMIT pathChanged();
}

void AdminPriceReports::refresh() {
    m_container.invalidate(adminReadProvider(path()));
}

// The id is taken by value because the coroutine still needs its own copy after the caller has
// moved on.
QCoro::Task<void> AdminPriceReports::resolve(QString id) {
    // The flag is tested and set before the first suspension, so a second call made during a post
    // returns without sending anything.
    if (m_busy)
        co_return;
    m_busy = true;
    m_error.reset();
    Q_EMIT changed();
    // The object may be destroyed while the post is under way, so members are touched after the
    // await only once this pointer has been checked.
    const QPointer<AdminPriceReports> self(this);
    try {
        // The access check stands inside the try, so a refusal ends up in m_error like a failed
        // request and nothing is posted.
        requireNativeAdmin(m_container);
        const std::shared_ptr<AdminReadRepository> repository = m_container.read(adminReadRepositoryProvider);
        (void)co_await repository->post(adminPriceReportPath(id), Json::object());
        if (!self)
            co_return;
        refresh();
    } catch (const std::exception& e) {
        // The exception may have come out of the await, so the object's life is checked on this
        // path too.
        if (!self)
            co_return;
        m_error = failureText(e);
    }
    // Success and failure both arrive here; leaving the flag set would block every later resolve.
    m_busy = false;
    Q_EMIT changed();
}

QCoro::Task<void> AdminPriceReports::openListing(QUrl address) {
    const QPointer<AdminPriceReports> self(this);
    // The copy lives in the coroutine's frame, so the callable survives the await even if this
    // object does not.
    const Opener opener = m_opener;
    bool opened = false;
    try {
        if (opener)
            opened = co_await opener(address);
    } catch (const std::exception&) {
        opened = false;
    }
    // A success returns without a signal and keeps an earlier error. An empty opener, a false
    // answer and an exception all go on to the message.
    if (!self || opened)
        co_return;
    m_error = price_reports_text::kCouldNotOpen;
    Q_EMIT changed();
}

} // namespace dadav
