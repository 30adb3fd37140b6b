// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/backend/postgrest_query.h"

#include "core/backend/backend_client.h"
#include "core/backend/backend_errors.h"
#include "core/backend/backend_log.h"
#include "core/http/http_client.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace dadav {

namespace {

// Structure characters of the query language stay readable; everything else that is not unreserved
// (including "&", "=", "+", "#", "%", '"' and spaces) is percent-encoded.
QString encodeComponent(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text, ",()*:!"));
}

// The service ignores blanks between selected columns; quoted names keep theirs.
QString cleanSelect(const QString& columns) {
    QString out;
    bool quoted = false;
    for (const QChar c : columns) {
        if (c == u'"')
            quoted = !quoted;
        if (!quoted && c.isSpace())
            continue;
        out += c;
    }
    return out;
}

std::optional<std::int64_t> countFromContentRange(const QByteArray& header) {
    const int slash = header.lastIndexOf('/');
    if (slash < 0)
        return std::nullopt;
    bool ok = false;
    const qint64 total = header.mid(slash + 1).trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return total;
}

// The columns of a batch whose rows do not all name the same ones, in first-seen order; empty when
// they agree (or the body is not a batch of rows), so that such a body is sent as it always was.
QStringList raggedColumns(const Json& rows) {
    if (!rows.is_array() || rows.size() < 2)
        return {};
    QStringList columns;
    QSet<QString> seen;
    bool ragged = false;
    for (const Json& row : rows) {
        if (!row.is_object())
            return {};
        for (const auto& [key, value] : row.items()) {
            const QString name = QString::fromStdString(key);
            if (!seen.contains(name)) {
                seen.insert(name);
                columns.append(name);
            }
        }
    }
    for (const Json& row : rows)
        ragged = ragged || row.size() != static_cast<size_t>(columns.size());
    return ragged ? columns : QStringList();
}

} // namespace

PostgrestQuery::PostgrestQuery(BackendClient* client, QString path, Verb verb)
    : m_client(client)
    , m_path(std::move(path))
    , m_verb(verb) {}

void PostgrestQuery::setParam(const QString& name, const QString& value) {
    for (auto& [key, existing] : m_params) {
        if (key == name) {
            existing = value;
            return;
        }
    }
    m_params.append({name, value});
}

void PostgrestQuery::appendToParam(const QString& name, const QString& value) {
    for (auto& [key, existing] : m_params) {
        if (key == name) {
            existing += u',' + value;
            return;
        }
    }
    m_params.append({name, value});
}

PostgrestQuery& PostgrestQuery::select(const QString& columns) {
    m_select = cleanSelect(columns);
    setParam(QStringLiteral("select"), *m_select);
    return *this;
}

void PostgrestQuery::setWriteBody(Json rows, MissingColumns missing) {
    const QStringList columns = raggedColumns(rows);
    m_missingDefault = !columns.isEmpty() && missing == MissingColumns::Default;
    if (!columns.isEmpty())
        setParam(QStringLiteral("columns"), columns.join(u','));
    m_body = std::move(rows);
}

PostgrestQuery& PostgrestQuery::insert(Json rows, InsertOptions options) {
    m_verb = Verb::Insert;
    setWriteBody(std::move(rows), options.missing);
    return *this;
}

PostgrestQuery& PostgrestQuery::upsert(Json rows, UpsertOptions options) {
    m_verb = Verb::Upsert;
    m_upsert = std::move(options);
    setWriteBody(std::move(rows), m_upsert.missing);
    if (!m_upsert.onConflict.isEmpty())
        setParam(QStringLiteral("on_conflict"), m_upsert.onConflict.join(u','));
    return *this;
}

PostgrestQuery& PostgrestQuery::update(Json values) {
    m_verb = Verb::Update;
    m_body = std::move(values);
    return *this;
}

PostgrestQuery& PostgrestQuery::remove() {
    m_verb = Verb::Delete;
    m_body.reset();
    return *this;
}

PostgrestQuery& PostgrestQuery::filter(const PostgrestFilter& filter) {
    const auto [name, value] = filter.toParameter();
    m_params.append({name, value});
    return *this;
}

PostgrestQuery& PostgrestQuery::order(const QString& column, OrderOptions options) {
    const QString name = options.referencedTable.isEmpty()
                             ? QStringLiteral("order")
                             : options.referencedTable + QStringLiteral(".order");
    appendToParam(name,
                  column + (options.ascending ? QStringLiteral(".asc") : QStringLiteral(".desc")) +
                      (options.nullsFirst ? QStringLiteral(".nullsfirst") : QStringLiteral(".nullslast")));
    return *this;
}

PostgrestQuery& PostgrestQuery::limit(int count, const QString& referencedTable) {
    setParam(referencedTable.isEmpty() ? QStringLiteral("limit") : referencedTable + QStringLiteral(".limit"),
             QString::number(count));
    return *this;
}

PostgrestQuery& PostgrestQuery::range(std::int64_t from, std::int64_t to) {
    setParam(QStringLiteral("offset"), QString::number(from));
    setParam(QStringLiteral("limit"), QString::number(to - from + 1));
    return *this;
}

PostgrestQuery& PostgrestQuery::single() {
    m_cardinality = Cardinality::Single;
    return *this;
}

PostgrestQuery& PostgrestQuery::maybeSingle() {
    m_cardinality = Cardinality::MaybeSingle;
    return *this;
}

PostgrestQuery& PostgrestQuery::countExact() {
    m_countExact = true;
    return *this;
}

QByteArray PostgrestQuery::method() const {
    switch (m_verb) {
    case Verb::Select:
    case Verb::RpcGet:
        return "GET";
    case Verb::Insert:
    case Verb::Upsert:
    case Verb::RpcPost:
        return "POST";
    case Verb::Update:
        return "PATCH";
    case Verb::Delete:
        return "DELETE";
    }
    return "GET";
}

QString PostgrestQuery::queryText() const {
    QStringList parts;
    for (const auto& [name, value] : m_params)
        parts << encodeComponent(name) + u'=' + encodeComponent(value);
    return parts.join(u'&');
}

QList<QPair<QByteArray, QByteArray>> PostgrestQuery::headers() const {
    QList<QPair<QByteArray, QByteArray>> out;
    out.append({QByteArray("Accept"),
                QByteArray(m_cardinality == Cardinality::Single ? "application/vnd.pgrst.object+json"
                                                                : "application/json")});
    QList<QByteArray> prefer;
    if (m_verb == Verb::Upsert)
        prefer << (m_upsert.ignoreDuplicates ? "resolution=ignore-duplicates"
                                             : "resolution=merge-duplicates");
    if (m_verb == Verb::Insert || m_verb == Verb::Upsert || m_verb == Verb::Update || m_verb == Verb::Delete)
        prefer << (m_select ? "return=representation" : "return=minimal");
    if (m_missingDefault)
        prefer << "missing=default";
    if (m_countExact)
        prefer << "count=exact";
    if (!prefer.isEmpty())
        out.append({QByteArray("Prefer"), prefer.join(',')});
    return out;
}

QCoro::Task<PostgrestResponse> PostgrestQuery::execute() const {
    return run(*this);
}

QCoro::Task<QByteArray> PostgrestQuery::executeText() const {
    const HttpResponse response = co_await send(*this);
    co_return response.body;
}

QCoro::Task<HttpResponse> PostgrestQuery::send(PostgrestQuery query) {
    HttpRequest request;
    request.method = query.method();
    QUrl url;
    url.setPath(query.m_path);
    const QString text = query.queryText();
    if (!text.isEmpty())
        url.setQuery(text, QUrl::TolerantMode);
    request.url = url;
    for (const auto& [name, value] : query.headers())
        request.headers.set(name, value);
    if (query.m_body)
        request.body = *query.m_body;
    // The service's refusals are read here, whatever their status.
    request.acceptStatus = [](int) { return true; };

    HttpResponse response = co_await query.m_client->sendAuthorized(std::move(request));
    if (!response.isSuccess())
        throw postgrestErrorFromResponse(response.status, response.body);
    co_return response;
}

QCoro::Task<PostgrestResponse> PostgrestQuery::run(PostgrestQuery query) {
    const HttpResponse response = co_await send(query);
    PostgrestResponse out;
    out.status = response.status;
    // A list is read row by row, so that one row nested too deep for anyone to read (a member's
    // stored value) leaves that row out instead of failing the whole list for everyone who reads it.
    const bool list =
        query.m_cardinality == Cardinality::Many &&
        (query.m_verb == Verb::Select || query.m_verb == Verb::RpcGet || query.m_verb == Verb::RpcPost);
    if (list && !response.body.trimmed().isEmpty()) {
        out.data = parseJsonRows(response.body, out.skipped);
        for (const QString& line : skippedRowLines(out.skipped, QStringLiteral("row")))
            qCWarning(lcBackend).noquote() << query.m_path << line;
    } else {
        out.data = response.json();
    }
    if (query.m_countExact)
        out.count = countFromContentRange(response.headers.value("Content-Range"));
    if (query.m_cardinality == Cardinality::MaybeSingle && out.data.is_array()) {
        if (out.data.size() > 1) {
            throw PostgrestException(QStringLiteral("JSON object requested, multiple (or no) rows returned"),
                                     QStringLiteral("PGRST116"),
                                     QStringLiteral("The result contains %1 rows").arg(out.data.size()), {},
                                     406);
        }
        out.data = out.data.empty() ? Json(nullptr) : Json(out.data.front());
    }
    co_return out;
}

QCoro::Task<Json> allPages(PostgrestQuery query, int pageRows, std::optional<int> most) {
    Json rows = Json::array();
    for (std::int64_t from = 0;;) {
        const std::int64_t wanted = most ? std::min<std::int64_t>(pageRows, *most - from) : pageRows;
        PostgrestQuery page = query;
        page.range(from, from + wanted - 1);
        const PostgrestResponse response = co_await page.execute();
        // A row left out still came in: the page is short only when the service sent fewer rows.
        const std::int64_t received =
            response.data.is_array()
                ? static_cast<std::int64_t>(response.data.size() + response.skipped.size())
                : 0;
        for (const Json& row : response.data)
            rows.push_back(row);
        from += received;
        if (received < wanted || (most && from >= *most))
            break;
    }
    co_return rows;
}

} // namespace dadav
