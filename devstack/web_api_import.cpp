// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/web_api_import.h"

#include "devstack/database.h"
#include "devstack/web_api.h"
#include "devstack/web_api_body.h"

#include <QRegularExpression>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace dadav::devstack {

namespace {

// Fixture sheets by their document id: the only "shared sheets" the local backend knows.
const char* fixtureCsv(const QString& documentId) {
    // Both sheets are string literals, so the pointer stays valid for the whole run and nobody has
    // to free it. The id is compared exactly, case included.
    if (documentId == u"fixture-inventory")
        return "Brand,Model,Blade Steel,Price,Qty\nAcme,Trail 3.5,M390,120,1\nBolt,Ridge,S30V,95,2\n";
    // A sheet with headers and no data rows: it is found and answered with 200, unlike an unknown
    // id.
    if (documentId == u"fixture-empty")
        return "Brand,Model\n";
    // Null tells sheet() that the id is unknown, which it turns into a 404.
    return nullptr;
}

// Header words to import field keys, by the header's letters and digits in lower case.
const std::vector<std::pair<const char*, const char*>>& headerRules() {
    // Each left-hand word must already be in the compact form that fieldFor() builds, since it is
    // compared as it stands: an entry written "blade steel" would never match. Several words may
    // lead to the same field.
    static const std::vector<std::pair<const char*, const char*>> rules = {
        {"brand", "brand"},
        {"make", "brand"},
        {"maker", "brand"},
        {"manufacturer", "brand"},
        {"model", "model"},
        {"name", "model"},
        {"variant", "variant"},
        {"sku", "variant"},
        {"category", "category"},
        {"type", "category"},
        {"bladesteel", "blade_steel"},
        {"steel", "blade_steel"},
        {"price", "purchase_price"},
        {"paid", "purchase_price"},
        {"purchaseprice", "purchase_price"},
        {"cost", "purchase_price"},
        {"qty", "quantity"},
        {"quantity", "quantity"},
        {"notes", "notes"},
        {"photo", "photo_url"},
        {"photourl", "photo_url"},
        {"imageurl", "photo_url"},
        {"url", "source_url"},
        {"handle", "handle_material"},
        {"lock", "lock_type"},
        {"condition", "condition"},
        {"date", "acquired_date"},
        {"acquired", "acquired_date"},
        {"value", "current_value"},
        {"msrp", "msrp"},
    };
    return rules;
}

// The whole compacted header has to equal a rule word; a part is not enough. "Blade Steel" becomes
// "bladesteel" and gives blade_steel, "Price ($)" becomes "price" and gives purchase_price, but
// "Steel type" becomes "steeltype" and gives none.
std::optional<std::string> fieldFor(const std::string& column) {
    std::string compact;
    // The casts matter because isalnum and tolower are undefined for negative values, and bytes of
    // non-ASCII text can be negative where char is signed.
    for (const char c : column)
        if (std::isalnum(static_cast<unsigned char>(c)))
            compact.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    for (const auto& [word, field] : headerRules())
        if (compact == word)
            return field;
    return std::nullopt;
}

bool loopbackHttp(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    const QString host = url.host().toLower();
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") &&
           (host == u"127.0.0.1" || host == u"localhost" || host == u"::1");
}

} // namespace

WebApiImport::WebApiImport(Database& db)
    : m_db(db) {}

// The path is tested before the method, so a known path with the wrong method gets a 405 and only
// a foreign path gets none.
std::optional<HttpReply> WebApiImport::handle(const HttpRequest& request, const QString& subPath,
                                              const Caller& caller) {
    const bool post = request.method == "POST";
    if (subPath == u"import/sheet")
        return post ? sheet(request) : apiError(405, "method_not_allowed", "Method not allowed.");
    if (subPath == u"import/map")
        return post ? map(request) : apiError(405, "method_not_allowed", "Method not allowed.");
    if (subPath == u"import/photos")
        return post ? photos(request, caller) : apiError(405, "method_not_allowed", "Method not allowed.");
    if (subPath == u"import/photo-upload")
        return post ? photoUpload(request, caller)
                    : apiError(405, "method_not_allowed", "Method not allowed.");
    return std::nullopt;
}

HttpReply WebApiImport::sheet(const HttpRequest& request) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    const std::optional<QString> link = body ? body->text("url") : std::nullopt;
    if (!link)
        return apiError(400, "invalid_request", "Paste a Google Sheets link.");
    const QUrl url(*link);
    // Takes the path segment after "/d/" up to the next slash:
    // "/spreadsheets/d/fixture-inventory/edit" gives "fixture-inventory".
    static const QRegularExpression document(QStringLiteral("^/spreadsheets/d/([^/]+)"));
    const auto match = document.match(url.path());
    const char* csv =
        url.scheme() == u"https" &&
                url.host().compare(QStringLiteral("docs.google.com"), Qt::CaseInsensitive) == 0 &&
                match.hasMatch()
            ? fixtureCsv(match.captured(1))
            : nullptr;
    // Another host, another path shape and an unknown document id all end in this same 404.
    if (csv == nullptr)
        return apiError(404, "sheet_not_found", "That sheet is not shared with anyone who has the link.");
    return HttpReply::json(200, Json{{"csv", csv}, {"title", "Fixture inventory"}});
}

// Works in three passes: collect the column names, settle one field per column, then rebuild each
// row under the field keys.
HttpReply WebApiImport::map(const HttpRequest& request) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    const Json* sent = body ? body->list("rows") : nullptr;
    if (!sent)
        return apiError(400, "invalid_request", "Send the rows to map.");
    const Json& rows = *sent;
    const Json* chosenFields = body->object("overrides");
    // Without overrides an empty object stands in, so the loop below falls back to the header
    // rules for each column.
    const Json overrides = chosenFields ? *chosenFields : Json::object();
    // The columns in first-seen order, each with its field by the header rules or the override.
    std::vector<std::string> columns;
    // Rows need not share the same members, so all of them are walked; a column that first appears
    // in the last row still counts. Rows that are not objects add no columns.
    for (const Json& row : rows)
        if (row.is_object())
            for (const auto& [name, value] : row.items())
                if (std::find(columns.begin(), columns.end(), name) == columns.end())
                    columns.push_back(name);
    Json columnReplies = Json::array();
    std::vector<std::pair<std::string, std::optional<std::string>>> fields;
    for (const std::string& column : columns) {
        std::optional<std::string> field = fieldFor(column);
        Json reply = {{"source", column}};
        // An override that is not a string is ignored and the header rule stands.
        if (overrides.is_object() && overrides.contains(column) && overrides[column].is_string()) {
            const std::string chosen = overrides[column].get<std::string>();
            // The marker "__dont_import__" drops the column even where a header rule matched.
            // Other text is taken as the field key without a check against the known fields.
            field = chosen == "__dont_import__" ? std::nullopt : std::optional<std::string>(chosen);
            reply["reason"] = "Chosen by you.";
        } else {
            reply["reason"] = field ? "Matched by the column name." : "No matching field.";
        }
        reply["field"] = field ? Json(*field) : Json(nullptr);
        columnReplies.push_back(std::move(reply));
        fields.emplace_back(column, field);
    }
    Json proposed = Json::array();
    // Every row yields one item, even a row that is not an object, so `_source_row` (counted from
    // 0) equals the item's position in the reply.
    for (size_t i = 0; i < rows.size(); ++i) {
        Json item = {{"_source_row", static_cast<int>(i)}};
        // The first column with a value for a field wins. If "Price" was seen before "Cost", a row
        // with 120 and 100 gets purchase_price 120. The same test keeps an override from replacing
        // `_source_row`.
        for (const auto& [column, field] : fields)
            if (field && rows[i].is_object() && rows[i].contains(column) && !item.contains(*field))
                item[*field] = rows[i][column];
        proposed.push_back(std::move(item));
    }
    return HttpReply::json(
        200, Json{{"proposed", proposed}, {"columns", columnReplies}, {"sourceRowsPreserved", true}});
}

// Runs as the caller, because the query takes the member from auth.uid(). A database failure gives
// the same false as a knife that is not the caller's.
bool WebApiImport::ownsKnife(const Caller& caller, const QString& knifeId) {
    Transaction tx(m_db, caller);
    if (tx.startError())
        return false;
    // Comparing the id as text lets a malformed id find no row instead of failing on a cast.
    const DbResult found = tx.exec("select 1 from public.knives where id::text = $1 and user_id = auth.uid()",
                                   {knifeId.toUtf8()});
    (void)tx.commit();
    return found.ok() && !found.rows.isEmpty();
}

// Counts the items that pass both tests; no photo is fetched or stored here.
HttpReply WebApiImport::photos(const HttpRequest& request, const Caller& caller) {
    const std::optional<ApiBody> body = ApiBody::of(request);
    const Json* items = body ? body->list("items") : nullptr;
    if (!items)
        return apiError(400, "invalid_request", "Send the photos to import.");
    int imported = 0;
    for (const Json& item : *items) {
        // Unusable items are skipped and the rest still count. The contains() tests must come
        // first, since reading a missing key from a const Json object is undefined.
        if (!item.is_object() || !item.contains("knife_id") || !item.contains("photo_url") ||
            !item["knife_id"].is_string() || !item["photo_url"].is_string())
            continue;
        // Only loopback fixtures are ever taken; no other host is contacted.
        if (loopbackHttp(QString::fromStdString(item["photo_url"].get<std::string>())) &&
            ownsKnife(caller, QString::fromStdString(item["knife_id"].get<std::string>())))
            ++imported;
    }
    return HttpReply::json(200, Json{{"photosImported", imported}});
}

HttpReply WebApiImport::photoUpload(const HttpRequest& request, const Caller& caller) {
    // After the field's name the pattern skips further part headers, needs a blank line, then
    // takes exactly 36 hex digits or hyphens ended by a line break.
    static const QRegularExpression knifeField(
        QStringLiteral("name=\"knife_id\"\\r\\n(?:[^\\r\\n]*\\r\\n)*\\r\\n([0-9a-fA-F-]{36})\\r\\n"));
    // Latin-1 turns each byte into one character, so binary photo data cannot upset the search.
    const auto match = knifeField.match(QString::fromLatin1(request.body));
    const bool hasFile = request.body.contains("name=\"file\"");
    if (!match.hasMatch() || !hasFile)
        return apiError(400, "invalid_request", "Send knife_id and file.");
    // A knife the caller does not own is answered with 200 and false, not with an error status.
    return HttpReply::json(200, Json{{"photoImported", ownsKnife(caller, match.captured(1))}});
}

} // namespace dadav::devstack
