// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/rest_query.h"

#include "devstack/catalog.h"

#include <QRegularExpression>

namespace dadav::devstack {

namespace {

RestFailure parseFailure(const QString& message, const std::optional<QString>& details = std::nullopt) {
    return RestFailure({400, QStringLiteral("PGRST100"), message, details, std::nullopt});
}

// Splits at top-level commas, keeping parentheses and double-quoted parts together.
QStringList splitTopLevel(const QString& text) {
    QStringList parts;
    QString current;
    int depth = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            current += c;
            if (c == u'\\' && i + 1 < text.size()) {
                current += text[++i];
            } else if (c == u'"') {
                quoted = false;
            }
            continue;
        }
        if (c == u'"') {
            quoted = true;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            if (--depth < 0) {
                throw parseFailure(QStringLiteral("Unbalanced parentheses"), text);
            }
        } else if (c == u',' && depth == 0) {
            parts.append(current);
            current.clear();
            continue;
        }
        current += c;
    }
    if (depth != 0 || quoted) {
        throw parseFailure(QStringLiteral("Unbalanced parentheses or quotes"), text);
    }
    parts.append(current);
    return parts;
}

QString unquote(const QString& text) {
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"')) {
        QString out;
        for (qsizetype i = 1; i + 1 < text.size(); ++i) {
            if (text[i] == u'\\' && i + 2 < text.size()) {
                ++i;
            }
            out += text[i];
        }
        return out;
    }
    return text;
}

// Logic filters inside logic filters, and embedded relations inside embedded ones, at most this
// deep: each level is a recursion here and a nested subquery in the SQL.
constexpr int kMaxLogicDepth = 16;
constexpr int kMaxEmbedDepth = 8;

// Refuses text whose parentheses (outside quotes) nest deeper than `limit`, before any recursion.
void requireNestingAtMost(const QString& text, int limit, const QString& what) {
    int depth = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'\\') {
                ++i;
            } else if (c == u'"') {
                quoted = false;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u'(' && ++depth > limit) {
            throw parseFailure(QStringLiteral("%1 nested deeper than %2 levels").arg(what).arg(limit));
        } else if (c == u')') {
            --depth;
        }
    }
}

// The first ":" that is not part of a "::" cast separates an alias from the name.
qsizetype aliasColon(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u':') {
            if (i + 1 < text.size() && text[i + 1] == u':') {
                return -1;
            }
            return i;
        }
    }
    return -1;
}

void requireIdentifier(const QString& name, const QString& what) {
    if (!isPlainIdentifier(name)) {
        throw parseFailure(QStringLiteral("Invalid %1: \"%2\"").arg(what, name));
    }
}

// The cast reaches the SQL as written, so it is one type name of this list, never free text.
bool isKnownCast(const QString& cast) {
    static const QStringList kTypes = {
        QStringLiteral("text"),        QStringLiteral("integer"),   QStringLiteral("int"),
        QStringLiteral("int4"),        QStringLiteral("bigint"),    QStringLiteral("int8"),
        QStringLiteral("smallint"),    QStringLiteral("numeric"),   QStringLiteral("real"),
        QStringLiteral("float4"),      QStringLiteral("float8"),    QStringLiteral("double precision"),
        QStringLiteral("boolean"),     QStringLiteral("bool"),      QStringLiteral("date"),
        QStringLiteral("timestamptz"), QStringLiteral("timestamp"), QStringLiteral("uuid"),
        QStringLiteral("json"),        QStringLiteral("jsonb"),
    };
    const QString base = cast.endsWith(QStringLiteral("[]")) ? cast.chopped(2) : cast;
    return kTypes.contains(base);
}

SelectItem parseSelectItem(const QString& raw) {
    const QString text = raw.trimmed();
    if (text.isEmpty()) {
        throw parseFailure(QStringLiteral("Empty item in select"));
    }
    SelectItem item;
    if (text == u"*") {
        item.kind = SelectItem::Kind::Star;
        return item;
    }
    const qsizetype open = text.indexOf(u'(');
    QString head = open < 0 ? text : text.left(open);
    if (const qsizetype colon = aliasColon(head); colon >= 0) {
        item.alias = head.left(colon).trimmed();
        head = head.mid(colon + 1).trimmed();
        requireIdentifier(item.alias, QStringLiteral("alias"));
    }
    if (open >= 0) {
        if (!text.endsWith(u')')) {
            throw parseFailure(QStringLiteral("Expected \")\" after the embedded select"), text);
        }
        item.kind = SelectItem::Kind::Embed;
        QStringList modifiers = head.split(u'!');
        item.name = modifiers.takeFirst().trimmed();
        requireIdentifier(item.name, QStringLiteral("relation"));
        for (const QString& modifier : modifiers) {
            if (modifier == u"inner") {
                item.inner = true;
            } else if (modifier == u"left") {
                item.inner = false;
            } else {
                requireIdentifier(modifier, QStringLiteral("relationship hint"));
                item.hint = modifier;
            }
        }
        item.children = parseSelect(text.mid(open + 1, text.size() - open - 2));
        return item;
    }
    if (const qsizetype cast = head.indexOf(QStringLiteral("::")); cast >= 0) {
        item.cast = head.mid(cast + 2).trimmed();
        head = head.left(cast).trimmed();
        if (!isKnownCast(item.cast)) {
            throw parseFailure(QStringLiteral("Invalid cast: \"%1\"").arg(item.cast));
        }
    }
    item.name = head;
    requireIdentifier(item.name, QStringLiteral("column"));
    return item;
}

Filter parseLeaf(const QString& column, QString expression) {
    Filter filter;
    filter.column = column;
    if (expression.startsWith(QStringLiteral("not."))) {
        filter.negate = true;
        expression = expression.mid(4);
    }
    const qsizetype dot = expression.indexOf(u'.');
    if (dot < 0) {
        throw parseFailure(QStringLiteral("Unknown filter: \"%1\"").arg(expression));
    }
    filter.op = expression.left(dot);
    filter.value = expression.mid(dot + 1);
    static const QStringList known = {
        QStringLiteral("eq"),        QStringLiteral("neq"),   QStringLiteral("gt"),
        QStringLiteral("gte"),       QStringLiteral("lt"),    QStringLiteral("lte"),
        QStringLiteral("like"),      QStringLiteral("ilike"), QStringLiteral("match"),
        QStringLiteral("imatch"),    QStringLiteral("is"),    QStringLiteral("in"),
        QStringLiteral("cs"),        QStringLiteral("cd"),    QStringLiteral("ov"),
        QStringLiteral("isdistinct")};
    if (!known.contains(filter.op)) {
        throw parseFailure(QStringLiteral("Unknown operator: \"%1\"").arg(filter.op));
    }
    return filter;
}

// `depth` counts this group among the logic filters it sits in (1 for a key's own "or"/"and").
Filter parseLogic(Filter::Kind kind, bool negate, const QString& value, int depth) {
    if (depth > kMaxLogicDepth) {
        throw parseFailure(QStringLiteral("Logic filters nested deeper than %1 levels").arg(kMaxLogicDepth));
    }
    if (!value.startsWith(u'(') || !value.endsWith(u')')) {
        throw parseFailure(QStringLiteral("Logic filters need a parenthesised list"), value);
    }
    Filter group;
    group.kind = kind;
    group.negate = negate;
    for (const QString& rawPart : splitTopLevel(value.mid(1, value.size() - 2))) {
        QString part = rawPart.trimmed();
        bool partNegate = false;
        if (part.startsWith(QStringLiteral("not.and(")) || part.startsWith(QStringLiteral("not.or("))) {
            partNegate = true;
            part = part.mid(4);
        }
        if (part.startsWith(QStringLiteral("and("))) {
            group.children.append(parseLogic(Filter::Kind::And, partNegate, part.mid(3), depth + 1));
        } else if (part.startsWith(QStringLiteral("or("))) {
            group.children.append(parseLogic(Filter::Kind::Or, partNegate, part.mid(2), depth + 1));
        } else {
            const qsizetype dot = part.indexOf(u'.');
            if (dot <= 0) {
                throw parseFailure(QStringLiteral("Invalid logic filter: \"%1\"").arg(part));
            }
            Filter leaf = parseLeaf(part.left(dot), part.mid(dot + 1));
            leaf.value = unquote(leaf.value);
            group.children.append(leaf);
        }
    }
    return group;
}

QStringList parseList(const QString& value) {
    if (!value.startsWith(u'(') || !value.endsWith(u')')) {
        throw parseFailure(QStringLiteral("\"in\" needs a parenthesised list"), value);
    }
    const QString inner = value.mid(1, value.size() - 2);
    if (inner.trimmed().isEmpty()) {
        return {};
    }
    QStringList items;
    for (const QString& item : splitTopLevel(inner)) {
        items.append(unquote(item.trimmed()));
    }
    return items;
}

QList<OrderTerm> parseOrder(const QString& value) {
    QList<OrderTerm> terms;
    for (const QString& raw : value.split(u',', Qt::SkipEmptyParts)) {
        QStringList parts = raw.trimmed().split(u'.');
        OrderTerm term;
        term.column = parts.takeFirst();
        requireIdentifier(term.column, QStringLiteral("order column"));
        for (const QString& modifier : parts) {
            if (modifier == u"asc") {
                term.descending = false;
            } else if (modifier == u"desc") {
                term.descending = true;
            } else if (modifier == u"nullsfirst") {
                term.nullsFirst = true;
            } else if (modifier == u"nullslast") {
                term.nullsFirst = false;
            } else {
                throw parseFailure(QStringLiteral("Invalid order modifier: \"%1\"").arg(modifier));
            }
        }
        terms.append(term);
    }
    return terms;
}

qint64 parseCount(const QString& value) {
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    // Bounded so that offset plus count can never overflow.
    if (!ok || number < 0 || number > (qint64(1) << 53)) {
        throw parseFailure(QStringLiteral("Invalid limit or offset: \"%1\"").arg(value));
    }
    return number;
}

int statusForSqlState(const QByteArray& code, bool member) {
    if (code == "23503" || code == "23505") {
        return 409;
    }
    if (code == "42501") {
        return member ? 403 : 401;
    }
    if (code == "25006") {
        return 405;
    }
    if (code == "42883" || code == "42P01") {
        return 404;
    }
    if (code == "P0001" || code == "42P17") {
        return code == "P0001" ? 400 : 500;
    }
    if (code == "53400") {
        return 500;
    }
    const QByteArray cls = code.left(2);
    if (cls == "08" || cls == "53") {
        return 503;
    }
    if (cls == "0L" || cls == "0P" || cls == "28") {
        return 403;
    }
    static const QList<QByteArray> serverClasses = {"09", "25", "2D", "38", "39", "3B", "40", "54",
                                                    "55", "57", "58", "F0", "HV", "P0", "XX"};
    if (serverClasses.contains(cls)) {
        return 500;
    }
    return 400;
}

} // namespace

Json RestError::toJson() const {
    auto optional = [](const std::optional<QString>& value) {
        return value ? Json(value->toStdString()) : Json(nullptr);
    };
    return Json{{"code", code.toStdString()},
                {"details", optional(details)},
                {"hint", optional(hint)},
                {"message", message.toStdString()}};
}

RestError RestError::fromDb(const DbError& error, bool member) {
    return {statusForSqlState(error.code, member), QString::fromLatin1(error.code), error.message,
            error.details, error.hint};
}

RestFailure::RestFailure(RestError error)
    : std::runtime_error(error.message.toStdString())
    , m_error(std::move(error)) {}

QList<SelectItem> parseSelect(const QString& text) {
    QList<SelectItem> items;
    if (text.trimmed().isEmpty()) {
        items.append(SelectItem{SelectItem::Kind::Star});
        return items;
    }
    for (const QString& part : splitTopLevel(text)) {
        items.append(parseSelectItem(part));
    }
    return items;
}

Filter parseFilterValue(const QString& column, const QString& value) {
    return parseLeaf(column, value);
}

RestQuery RestQuery::parse(const QList<QPair<QString, QString>>& query) {
    static const QStringList ignored = {QStringLiteral("columns"), QStringLiteral("on_conflict"),
                                        QStringLiteral("apikey")};
    RestQuery out;
    bool selected = false;
    for (const auto& [key, value] : query) {
        if (ignored.contains(key)) {
            continue;
        }
        if (key == u"select") {
            requireNestingAtMost(value, kMaxEmbedDepth, QStringLiteral("Embedded relations"));
            out.select = parseSelect(value);
            selected = true;
            continue;
        }
        const qsizetype dot = key.lastIndexOf(u'.');
        QString path = dot < 0 ? QString() : key.left(dot);
        QString name = dot < 0 ? key : key.mid(dot + 1);
        // "not.or" and "not.and" carry their negation in the key.
        bool negate = false;
        if (name == u"or" || name == u"and") {
            if (path == u"not" || path.endsWith(QStringLiteral(".not"))) {
                negate = true;
                path = path == u"not" ? QString() : path.left(path.size() - 4);
            }
        }
        if (name == u"order") {
            out.order[path] = parseOrder(value);
        } else if (name == u"limit") {
            out.limits[path] = parseCount(value);
        } else if (name == u"offset") {
            out.offsets[path] = parseCount(value);
        } else if (name == u"or" || name == u"and") {
            // Bounds the recursion before it starts: one level more than the logic filters may
            // nest, for an "in" list inside the deepest one; parseLogic counts the logic levels.
            requireNestingAtMost(value, kMaxLogicDepth + 1, QStringLiteral("Logic filters"));
            out.filters[path].append(
                parseLogic(name == u"or" ? Filter::Kind::Or : Filter::Kind::And, negate, value, 1));
        } else {
            requireIdentifier(name, QStringLiteral("filter column"));
            out.filters[path].append(parseLeaf(name, value));
        }
    }
    if (!selected) {
        out.select = parseSelect(QString());
    }
    return out;
}

QByteArray arrayLiteral(const QStringList& items) {
    QByteArray out = "{";
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        QByteArray item = items[i].toUtf8();
        item.replace("\\", "\\\\").replace("\"", "\\\"");
        out += '"' + item + '"';
    }
    return out + '}';
}

SqlBuilder::SqlBuilder(const Catalog& catalog)
    : m_catalog(catalog) {}

QString SqlBuilder::bind(const std::optional<QByteArray>& value) {
    m_params.append(value);
    return u'$' + QString::number(m_params.size());
}

QString SqlBuilder::nextAlias() {
    return QStringLiteral("t") + QString::number(++m_aliases);
}

QString SqlBuilder::columnRef(const CatalogTable& table, const QString& alias, const QString& column) const {
    if (table.column(column) == nullptr) {
        throw RestFailure({400, QStringLiteral("42703"),
                           QStringLiteral("column %1.%2 does not exist").arg(table.name, column),
                           std::nullopt, std::nullopt});
    }
    return alias + u'.' + quoteIdentifier(column);
}

QString SqlBuilder::selectRows(const CatalogTable& table, const QString& source, const RestQuery& query,
                               bool filtered) {
    return renderSelect(table, source, QStringLiteral("t0"), query.select, query, QString(), QString(),
                        filtered, true);
}

QString SqlBuilder::whereClause(const CatalogTable& table, const RestQuery& query) {
    return conditions(table, QStringLiteral("t0"), query.select, query, QString(), true);
}

QString SqlBuilder::renderSelect(const CatalogTable& table, const QString& source, const QString& alias,
                                 const QList<SelectItem>& items, const RestQuery& query, const QString& path,
                                 const QString& extraWhere, bool filtered, bool paged) {
    QStringList columns;
    for (const SelectItem& item : items) {
        switch (item.kind) {
        case SelectItem::Kind::Star:
            for (const CatalogColumn& column : table.columns) {
                columns.append(alias + u'.' + quoteIdentifier(column.name) + QStringLiteral(" as ") +
                               quoteIdentifier(column.name));
            }
            break;
        case SelectItem::Kind::Column: {
            QString ref = columnRef(table, alias, item.name);
            if (!item.cast.isEmpty()) {
                ref += QStringLiteral("::") + item.cast;
            }
            columns.append(ref + QStringLiteral(" as ") +
                           quoteIdentifier(item.alias.isEmpty() ? item.name : item.alias));
            break;
        }
        case SelectItem::Kind::Embed:
            columns.append(embedExpression(table, alias, item, query, path) + QStringLiteral(" as ") +
                           quoteIdentifier(item.alias.isEmpty() ? item.name : item.alias));
            break;
        }
    }
    QString sql = QStringLiteral("select ") +
                  (columns.isEmpty() ? QStringLiteral("1") : columns.join(u", ")) + QStringLiteral(" from ") +
                  source + u' ' + alias;
    QString where = conditions(table, alias, items, query, path, filtered);
    if (!extraWhere.isEmpty()) {
        where = extraWhere + QStringLiteral(" and ") + where;
    }
    sql += QStringLiteral(" where ") + where;
    if (const auto order = query.order.value(path); !order.isEmpty()) {
        sql += QStringLiteral(" order by ") + orderSql(table, alias, order);
    }
    if (paged) {
        if (const auto limit = query.limits.constFind(path); limit != query.limits.constEnd()) {
            sql += QStringLiteral(" limit ") + QString::number(*limit);
        }
        if (const auto offset = query.offsets.constFind(path); offset != query.offsets.constEnd()) {
            sql += QStringLiteral(" offset ") + QString::number(*offset);
        }
    }
    return sql;
}

QString SqlBuilder::conditions(const CatalogTable& table, const QString& alias,
                               const QList<SelectItem>& items, const RestQuery& query, const QString& path,
                               bool filtered) {
    QStringList parts;
    if (filtered) {
        for (const Filter& filter : query.filters.value(path)) {
            parts.append(filterSql(table, alias, filter));
        }
    }
    for (const SelectItem& item : items) {
        if (item.kind == SelectItem::Kind::Embed && item.inner) {
            const Relation rel = relation(table, item);
            const QString expression = embedExpression(table, alias, item, query, path);
            parts.append(rel.toMany ? QString(QStringLiteral("json_array_length(") + expression +
                                              QStringLiteral(") > 0"))
                                    : QString(expression + QStringLiteral(" is not null")));
        }
    }
    return parts.isEmpty() ? QStringLiteral("true") : parts.join(QStringLiteral(" and "));
}

QString SqlBuilder::embedExpression(const CatalogTable& parent, const QString& parentAlias,
                                    const SelectItem& item, const RestQuery& query, const QString& path) {
    const Relation rel = relation(parent, item);
    const QString name = item.alias.isEmpty() ? item.name : item.alias;
    const QString childPath = path.isEmpty() ? name : path + u'.' + name;
    const QString alias = nextAlias();
    QStringList join;
    for (qsizetype i = 0; i < rel.childColumns.size(); ++i) {
        join.append(alias + u'.' + quoteIdentifier(rel.childColumns[i]) + QStringLiteral(" = ") +
                    parentAlias + u'.' + quoteIdentifier(rel.parentColumns[i]));
    }
    // Every row of an embedded list counts against the answer's bound; a to-one embed adds at most
    // one row to each row above it, so the lists bound the whole answer.
    if (rel.toMany) {
        join.append(QStringLiteral("rest_bounds.embedded_row(%1)").arg(kMaxEmbeddedRows));
    }
    const QString inner =
        renderSelect(*rel.child, QStringLiteral("public.") + quoteIdentifier(rel.child->name), alias,
                     item.children, query, childPath, join.join(QStringLiteral(" and ")), true, true);
    const QString rows = QStringLiteral("_") + alias;
    if (rel.toMany) {
        return QStringLiteral("(select coalesce(json_agg(%1), '[]'::json) from (%2) %1)").arg(rows, inner);
    }
    return QStringLiteral("(select row_to_json(%1) from (%2) %1 limit 1)").arg(rows, inner);
}

SqlBuilder::Relation SqlBuilder::relation(const CatalogTable& parent, const SelectItem& item) const {
    const CatalogTable* child = m_catalog.table(item.name);
    auto missing = [&] {
        return RestFailure(
            {400, QStringLiteral("PGRST200"),
             QStringLiteral("Could not find a relationship between '%1' and '%2' in the schema cache")
                 .arg(parent.name, item.name),
             std::nullopt, std::nullopt});
    };
    if (child == nullptr) {
        throw missing();
    }
    QList<Relation> found;
    for (const CatalogForeignKey& fk : m_catalog.foreignKeys()) {
        const bool hinted = item.hint.isEmpty() || fk.name == item.hint ||
                            (fk.columns.size() == 1 && fk.columns.first() == item.hint);
        if (!hinted) {
            continue;
        }
        if (fk.table == child->name && fk.refTable == parent.name) {
            found.append({child, true, fk.columns, fk.refColumns});
        } else if (fk.table == parent.name && fk.refTable == child->name) {
            found.append({child, false, fk.refColumns, fk.columns});
        }
    }
    if (found.isEmpty()) {
        throw missing();
    }
    if (found.size() > 1) {
        throw RestFailure(
            {300, QStringLiteral("PGRST201"),
             QStringLiteral("Could not embed because more than one relationship was found for '%1' "
                            "and '%2'")
                 .arg(parent.name, item.name),
             std::nullopt, QStringLiteral("Name the relationship with '!' and its foreign key")});
    }
    return found.first();
}

QString SqlBuilder::filterSql(const CatalogTable& table, const QString& alias, const Filter& filter) {
    QString sql;
    if (filter.kind != Filter::Kind::Leaf) {
        QStringList parts;
        for (const Filter& child : filter.children) {
            parts.append(filterSql(table, alias, child));
        }
        const QString glue =
            filter.kind == Filter::Kind::And ? QStringLiteral(" and ") : QStringLiteral(" or ");
        sql = parts.isEmpty() ? QStringLiteral("true") : u'(' + parts.join(glue) + u')';
    } else {
        const QString ref = columnRef(table, alias, filter.column);
        const QString& op = filter.op;
        static const QHash<QString, QString> comparisons = {
            {QStringLiteral("eq"), QStringLiteral("=")},
            {QStringLiteral("neq"), QStringLiteral("<>")},
            {QStringLiteral("gt"), QStringLiteral(">")},
            {QStringLiteral("gte"), QStringLiteral(">=")},
            {QStringLiteral("lt"), QStringLiteral("<")},
            {QStringLiteral("lte"), QStringLiteral("<=")},
            {QStringLiteral("cs"), QStringLiteral("@>")},
            {QStringLiteral("cd"), QStringLiteral("<@")},
            {QStringLiteral("ov"), QStringLiteral("&&")},
            {QStringLiteral("isdistinct"), QStringLiteral("is distinct from")}};
        if (comparisons.contains(op)) {
            QByteArray value = filter.value.toUtf8();
            // Arrays may be written "(a,b)" as in "in"; the database reads "{...}".
            if ((op == u"cs" || op == u"cd" || op == u"ov") && filter.value.startsWith(u'(')) {
                value = arrayLiteral(parseList(filter.value));
            }
            sql = ref + u' ' + comparisons.value(op) + u' ' + bind(value);
        } else if (op == u"like" || op == u"ilike") {
            QString pattern = filter.value;
            pattern.replace(u'*', u'%');
            sql = ref + QStringLiteral("::text ") + op + u' ' + bind(pattern.toUtf8());
        } else if (op == u"match" || op == u"imatch") {
            sql = ref + QStringLiteral("::text ") +
                  (op == u"match" ? QStringLiteral("~") : QStringLiteral("~*")) + u' ' +
                  bind(filter.value.toUtf8());
        } else if (op == u"is") {
            static const QHash<QString, QString> values = {
                {QStringLiteral("null"), QStringLiteral("null")},
                {QStringLiteral("not_null"), QStringLiteral("not null")},
                {QStringLiteral("true"), QStringLiteral("true")},
                {QStringLiteral("false"), QStringLiteral("false")},
                {QStringLiteral("unknown"), QStringLiteral("unknown")}};
            const QString value = values.value(filter.value.toLower());
            if (value.isEmpty()) {
                throw parseFailure(QStringLiteral("\"is\" takes null, not_null, true, false or unknown"));
            }
            sql = ref + QStringLiteral(" is ") + value;
        } else if (op == u"in") {
            const QStringList items = parseList(filter.value);
            sql = items.isEmpty() ? QStringLiteral("false")
                                  : ref + QStringLiteral(" = any(") + bind(arrayLiteral(items)) + u')';
        }
    }
    return filter.negate ? QStringLiteral("not (") + sql + u')' : sql;
}

QString SqlBuilder::orderSql(const CatalogTable& table, const QString& alias, const QList<OrderTerm>& terms) {
    QStringList parts;
    for (const OrderTerm& term : terms) {
        QString part = columnRef(table, alias, term.column) +
                       (term.descending ? QStringLiteral(" desc") : QStringLiteral(" asc"));
        if (term.nullsFirst) {
            part += *term.nullsFirst ? QStringLiteral(" nulls first") : QStringLiteral(" nulls last");
        }
        parts.append(part);
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace dadav::devstack
