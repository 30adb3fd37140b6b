// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/import/import_repository.h"

#include "core/api/api_client.h"
#include "core/backend/backend_client.h"
#include "core/backend/session_providers.h"
#include "core/errors/errors.h"
#include "features/import/delimited_reader.h"
#include "features/import/import_fields.h"

#include <QCoroFuture>
#include <QRegularExpression>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>

#include <QHash>

namespace dadav {

namespace {

// Brings sheets into the import review and matches the review's rows against the member's
// collection. A link or a file becomes a WorkbookImport parsed on a worker thread; source rows go
// through mapDetailed, which decodes the web API's proposals, stamps them with the member and
// passes them to refreshDuplicates. The selection helpers at the end adjust such rows in place.
// Both mapDetailed and refreshDuplicates read the member before their first await and compare
// again after it, so an answer that outlives its account is not used.
constexpr int kDuplicatePage = 200;
constexpr qsizetype kSheetCsvCap = 5'242'880;
// The answer is JSON with the CSV escaped inside it (quotes, line ends): room for twice the CSV and a
// title. A larger answer is refused as it arrives, never read whole.
constexpr qint64 kSheetAnswerCap = 2 * kSheetCsvCap + 64 * 1024;
const QString kKnives = QStringLiteral("knives");
const QString kDuplicateColumns = QStringLiteral("id,brand,model,variant,updated_at,category");

// A missing key, null and a non-string value all read as empty text, so an item stored with a null
// variant gets the same duplicate key as a row without one.
QString textOf(const Json& row, const char* key) {
    const auto it = row.find(key);
    return it != row.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Keeps an absent value apart from an empty text, which textOf does not.
std::optional<QString> optionalTextOf(const Json& row, const char* key) {
    const auto it = row.find(key);
    if (it == row.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

QString importDuplicateKey(const QString& brand, const QString& model, const QString& variant) {
    static const QRegularExpression stripped(QStringLiteral("[\\s_\\-./]"));
    // The "::" joins are added after the stripping, so the three parts stay apart. "Acme", "Trail
    // 3.5" and no variant give "acme::trail35::".
    const auto part = [](QString text) { return text.toLower().remove(stripped); };
    return part(brand.trimmed()) + QStringLiteral("::") + part(model.trimmed()) + QStringLiteral("::") +
           part(variant);
}

QString importSheetLinkMessage() {
    return QStringLiteral("Paste a Google Sheets link (") + QString::fromUtf8(import_text::kSheetsHost) +
           QStringLiteral("/spreadsheets/\u2026).");
}

// The length limit counts the link as given, outer spaces included, while the other checks use the
// trimmed text. The path is checked besides the host, so a link to "/document/" on the right host
// is refused too.
void checkImportSheetLink(const QString& link) {
    const QString trimmed = link.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    if (link.size() > 2048 || trimmed.isEmpty() || !url.isValid() || url.scheme() != u"https" ||
        url.host().compare(QString::fromUtf8(import_text::kSheetsHost), Qt::CaseInsensitive) != 0 ||
        !url.path().startsWith(u"/spreadsheets/") || !url.userInfo().isEmpty() ||
        importUrlHasUserInfo(trimmed))
        throw FormatError(importSheetLinkMessage());
}

ImportRepository::ImportRepository(std::shared_ptr<BackendClient> backend, std::shared_ptr<ApiClient> api,
                                   std::shared_ptr<OfflineCacheStore> cache,
                                   std::shared_ptr<VaultOutboxStore> outbox)
    : m_backend(std::move(backend))
    , m_api(std::move(api))
    , m_cache(std::move(cache))
    , m_outbox(std::move(outbox)) {}

QCoro::Task<WorkbookImport> ImportRepository::googleSheet(QString link) {
    checkImportSheetLink(link);
    // Named before the await: GCC 12 mishandles braced initialisers inside co_await.
    Json body = Json::object();
    body["url"] = link.trimmed().toStdString();
    HttpRequest request = ApiClient::request("POST", QStringLiteral("/api/import/sheet"), std::move(body),
                                             signedInUserId(*m_backend));
    request.maxAnswerBytes = kSheetAnswerCap;
    Json reply;
    try {
        reply = co_await ApiCall::json(*m_api, std::move(request));
    } catch (const ApiException& e) {
        // An answer past maxAnswerBytes arrives as this error and is given the sheet's own
        // message; other API failures go on unchanged.
        if (e.error() == u"answer_too_large")
            throw FormatError(import_text::kSheetResponseInvalid);
        throw;
    }
    // find needs an object, so for any other reply the end iterator stands in, and the next
    // condition stops at is_object before it looks at it.
    const auto csv = reply.is_object() ? reply.find("csv") : reply.end();
    // The size is that of the unescaped CSV in UTF-8 bytes, not characters; exactly 5,242,880
    // bytes still pass.
    if (!reply.is_object() || csv == reply.end() || !csv->is_string() ||
        static_cast<qsizetype>(csv->get_ref<const std::string&>().size()) > kSheetCsvCap)
        throw FormatError(import_text::kSheetResponseInvalid);
    const QString text = QString::fromStdString(csv->get<std::string>());
    const std::optional<QString> title = optionalTextOf(reply, "title");
    // The worker captures its own copies of text and title, so it does not lean on this
    // coroutine's locals.
    QFuture<WorkbookImport> parsing =
        QtConcurrent::run([text, title] { return parseGoogleSheetCsv(text, title); });
    co_return co_await parsing;
}

QCoro::Task<WorkbookImport> readImportSpreadsheetInBackground(QByteArray bytes) {
    // The worker hands back the result or the failure's kind and text: exceptions do not cross
    // QtConcurrent intact.
    struct Outcome {
        std::optional<WorkbookImport> result;
        bool formatError = false;
        std::string message;
    };
    QFuture<Outcome> reading = QtConcurrent::run([bytes] {
        Outcome out;
        try {
            // The FormatError handler has to come first: behind the general one it would never be
            // reached, and the kind of the failure would be lost.
            out.result = readImportSpreadsheet(bytes);
        } catch (const FormatError& error) {
            out.formatError = true;
            out.message = error.what();
        } catch (const std::exception& error) {
            out.message = error.what();
        }
        return out;
    });
    Outcome outcome = co_await reading;
    if (outcome.result)
        co_return std::move(*outcome.result);
    if (outcome.formatError)
        throw FormatError(outcome.message);
    throw std::runtime_error(outcome.message);
}

QCoro::Task<ImportMappingResult>
ImportRepository::mapDetailed(QList<ImportRow> rows, std::optional<ImportMappingResult> baseline,
                              std::optional<std::map<QString, QString>> overrides) {
    const std::optional<QString> member = signedInUserId(*m_backend);
    // A baseline carries one member's proposals, so it is refused for another member before any
    // request is made.
    if (!member || (baseline && baseline->ownerId != *member))
        throw StateError(import_text::kSignBackIn);
    const Json body = importMapRequest(rows, baseline ? &*baseline : nullptr, overrides);
    HttpRequest request = ApiClient::request("POST", QStringLiteral("/api/import/map"), body, member);
    const Json reply = co_await ApiCall::json(*m_api, std::move(request));
    // The account may have changed while the request was under way; the check comes before any
    // part of the reply is decoded.
    if (signedInUserId(*m_backend) != member)
        throw StateError(import_text::kAccountChanged);
    // Has to match the row cap of importMapRequest. For 250 source rows 200 are sent, so a reply
    // naming source row 200 points at a row the API never saw.
    const int sent = static_cast<int>(std::min<qsizetype>(rows.size(), 200));
    auto proposals = std::make_shared<std::vector<ProposedKnife>>(decodeImportProposals(reply, sent));
    std::vector<ImportColumnMapping> columns;
    // Missing or null columns mean an empty list; any other value that is not a list fails the
    // whole mapping.
    if (reply.contains("columns") && !reply["columns"].is_null()) {
        if (!reply["columns"].is_array())
            throw FormatError("The mapping reply's columns must be a list.");
        for (const Json& column : reply["columns"])
            columns.push_back(ImportColumnMapping::fromJson(column));
    }
    for (ProposedKnife& proposal : *proposals) {
        proposal.ownerId = *member;
        proposal.categoryGiven = importCategoryGiven(proposal, columns, rows);
    }
    // The proposals already carry their owner here, so an account change since the check above
    // makes the scan's own owner check throw. The reset starts duplicates off unticked.
    co_await refreshDuplicates(proposals, true);
    // The reply's flag alone is not enough: one proposal without a usable source row, such as a
    // repeated number, turns it off for the whole result.
    bool preserved = reply.contains("sourceRowsPreserved") && reply["sourceRowsPreserved"].is_boolean() &&
                     reply["sourceRowsPreserved"].get<bool>();
    for (const ProposedKnife& proposal : *proposals)
        preserved = preserved && proposal.sourceRow().has_value();
    co_return ImportMappingResult::make(std::move(*proposals), std::move(columns), *member, preserved,
                                        optionalTextOf(reply, "headerNotice"));
}

// Works in two halves. The first does the network reads and checks and may throw; the second
// writes the marks in one pass without an await, so a failed scan leaves the rows as they were.
QCoro::Task<void> ImportRepository::refreshDuplicates(ImportProposals rows, bool resetSelection) {
    const std::optional<QString> member = signedInUserId(*m_backend);
    if (!member)
        throw StateError(import_text::kSignBackIn);
    for (const ProposedKnife& row : *rows)
        if (row.ownerId && *row.ownerId != *member)
            throw StateError(import_text::kSignBackIn);

    // Asks for the exact total and at most one row, since just the count is used. The lambda is
    // kept in a local because its coroutine uses the captures after suspending; a temporary
    // closure could be gone by then.
    const auto countItems = [this, member]() -> QCoro::Task<std::int64_t> {
        auto query = m_backend->from(kKnives)
                         .select(QStringLiteral("id"))
                         .eq(QStringLiteral("user_id"), *member)
                         .eq(QStringLiteral("is_archived"), false)
                         .countExact();
        query.limit(1);
        const PostgrestResponse response = co_await query.execute();
        co_return response.count.value_or(0);
    };
    const std::int64_t count = co_await countItems();
    QHash<QString, std::vector<Json>> existing;
    std::int64_t read = 0;
    while (read < count) {
        auto query = m_backend->from(kKnives)
                         .select(kDuplicateColumns)
                         .eq(QStringLiteral("user_id"), *member)
                         .eq(QStringLiteral("is_archived"), false);
        // Pages fit together only under a fixed order; without one an item could show up on two
        // pages and another on none.
        query.order(QStringLiteral("id"), {.ascending = false});
        // Both ends are inclusive: 450 items are asked for as 0-199, 200-399 and 400-599. The next
        // start follows the number of items received, so a short page leaves no gap.
        query.range(read, read + kDuplicatePage - 1);
        const PostgrestResponse page = co_await query.execute();
        // An empty page before the count is reached would repeat this loop forever, so it ends the
        // scan as incomplete.
        if (!page.data.is_array() || page.data.empty())
            throw StateError(import_text::kIncompleteRead);
        for (const Json& item : page.data)
            existing[importDuplicateKey(textOf(item, "brand"), textOf(item, "model"),
                                        textOf(item, "variant"))]
                .push_back(item);
        read += static_cast<std::int64_t>(page.data.size());
    }
    // Counts again after the last page: an item added or removed meanwhile changes the total, and
    // the pages may then not belong together.
    if (read > count || co_await countItems() != count || signedInUserId(*m_backend) != member)
        throw StateError(import_text::kCollectionChanged);

    // Holds the keys of earlier rows only, so of two equal new rows the first stays clear and the
    // second becomes the duplicate.
    QSet<QString> seen;
    for (ProposedKnife& row : *rows) {
        const QString key = importDuplicateKey(row.brand(), row.model(), textOf(row.values, "variant"));
        const std::vector<Json> matches = existing.value(key);
        row.duplicate = !matches.empty() || seen.contains(key);
        // Taken before the fields are overwritten, to tell below whether the match is still the
        // item found by the previous scan.
        const std::optional<QString> previousId = row.existingId;
        const std::optional<QString> previousUpdatedAt = row.existingUpdatedAt;
        // An overwrite needs one definite target. With no match, or with several, the id, time
        // stamp and category are cleared together so that none lingers from an earlier scan.
        if (matches.size() == 1) {
            row.existingId = optionalTextOf(matches.front(), "id");
            row.existingUpdatedAt = optionalTextOf(matches.front(), "updated_at");
            row.existingCategory = optionalTextOf(matches.front(), "category");
        } else {
            row.existingId.reset();
            row.existingUpdatedAt.reset();
            row.existingCategory.reset();
        }
        // The overwrite guard compares with the item as the member first reviewed it.
        if (row.existingId && row.existingId == previousId && previousUpdatedAt)
            row.existingUpdatedAt = previousUpdatedAt;
        row.multipleMatches = matches.size() > 1;
        row.ownerId = *member;
        // Without the reset the ticks stay as they are, even for a row that has just become a
        // duplicate.
        if (resetSelection)
            row.skipped = row.duplicate;
        seen.insert(key);
    }
}

// With overwrite on, a duplicate is ticked only if it has one stored item to replace; repeats
// within the list and rows with several matches are unticked. With it off, duplicates are ticked,
// to be saved as further items. Rows that are no duplicates keep their state.
void applyImportDuplicateMode(std::vector<ProposedKnife>& rows, bool overwrite) {
    for (ProposedKnife& row : rows)
        if (row.duplicate && !row.selectionTouched)
            row.skipped = overwrite ? !row.existingId.has_value() : false;
}

void skipImportDuplicates(std::vector<ProposedKnife>& rows) {
    for (ProposedKnife& row : rows)
        if (row.duplicate) {
            row.skipped = true;
            // Marking the row as touched keeps a later applyImportDuplicateMode from ticking it
            // again.
            row.selectionTouched = true;
        }
}

void clearInvalidImportNumbers(std::vector<ProposedKnife>& rows) {
    for (ProposedKnife& row : rows) {
        if (row.skipped)
            continue;
        // The errors come from a single call made before the loop changes the row. A failing field
        // that is not numeric is passed over, so such a row may still be refused afterwards.
        for (const auto& [key, error] : importRowErrors(row.values))
            if (importNumericFields().contains(key))
                row.values[key.toStdString()] = nullptr;
    }
}

} // namespace dadav
