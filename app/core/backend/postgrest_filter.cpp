// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/backend/postgrest_filter.h"

#include <nlohmann/json.hpp>

#include <QStringList>

namespace dadav {

namespace {

// Characters that end or structure a value inside a logic group or a list.
bool needsQuotes(const QString& value) {
    if (value.isEmpty() || value.front().isSpace() || value.back().isSpace())
        return true;
    for (const QChar c : value) {
        if (c == u',' || c == u'.' || c == u':' || c == u'(' || c == u')' || c == u'"' || c == u'\\' ||
            c == u'{' || c == u'}')
            return true;
    }
    return false;
}

QString nestedValue(const QString& value) {
    return needsQuotes(value) ? quotePostgrestValue(value) : value;
}

QString isText(IsValue value) {
    switch (value) {
    case IsValue::Null:
        return QStringLiteral("null");
    case IsValue::True:
        return QStringLiteral("true");
    case IsValue::False:
        return QStringLiteral("false");
    case IsValue::Unknown:
        return QStringLiteral("unknown");
    }
    return QStringLiteral("null");
}

} // namespace

QueryValue QueryValue::fromJson(const Json& value) {
    if (value.is_string())
        return QueryValue(toQString(value.get<std::string>()));
    if (value.is_null())
        return QueryValue(QStringLiteral("null"));
    return QueryValue(toQString(value.dump()));
}

QString quotePostgrestValue(const QString& value) {
    QString out;
    out.reserve(value.size() + 2);
    out += u'"';
    for (const QChar c : value) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    out += u'"';
    return out;
}

QString likeLiteral(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\\' || c == u'%' || c == u'_') {
            out += u'\\';
            out += c;
        } else if (c == u'*') {
            out += u'_';
        } else {
            out += c;
        }
    }
    return out;
}

PostgrestFilter PostgrestFilter::text(const QString& column, const char* op, const QString& value) {
    PostgrestFilter f;
    f.m_column = column;
    f.m_op = QString::fromLatin1(op);
    f.m_value = value;
    return f;
}

PostgrestFilter PostgrestFilter::eq(const QString& c, const QueryValue& v) {
    return text(c, "eq", v.text());
}
PostgrestFilter PostgrestFilter::neq(const QString& c, const QueryValue& v) {
    return text(c, "neq", v.text());
}
PostgrestFilter PostgrestFilter::gt(const QString& c, const QueryValue& v) {
    return text(c, "gt", v.text());
}
PostgrestFilter PostgrestFilter::gte(const QString& c, const QueryValue& v) {
    return text(c, "gte", v.text());
}
PostgrestFilter PostgrestFilter::lt(const QString& c, const QueryValue& v) {
    return text(c, "lt", v.text());
}
PostgrestFilter PostgrestFilter::lte(const QString& c, const QueryValue& v) {
    return text(c, "lte", v.text());
}
PostgrestFilter PostgrestFilter::like(const QString& c, const QString& p) {
    return text(c, "like", p);
}
PostgrestFilter PostgrestFilter::ilike(const QString& c, const QString& p) {
    return text(c, "ilike", p);
}

PostgrestFilter PostgrestFilter::imatch(const QString& c, const QString& p) {
    return text(c, "imatch", p);
}

QString regexLiteral(const QString& text) {
    static const QString special = QStringLiteral(".^$*+?()[]{}|\\");
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (special.contains(c))
            out += u'\\';
        out += c;
    }
    return out;
}

PostgrestFilter PostgrestFilter::is(const QString& column, IsValue value) {
    PostgrestFilter f = text(column, "is", isText(value));
    f.m_kind = Kind::Is;
    return f;
}

PostgrestFilter PostgrestFilter::in(const QString& column, const QList<QueryValue>& values) {
    PostgrestFilter f = text(column, "in", {});
    f.m_kind = Kind::In;
    for (const auto& v : values)
        f.m_values.append(v.text());
    return f;
}

PostgrestFilter PostgrestFilter::contains(const QString& column, const QList<QueryValue>& values) {
    PostgrestFilter f = in(column, values);
    f.m_kind = Kind::Contains;
    f.m_op = QStringLiteral("cs");
    return f;
}

PostgrestFilter PostgrestFilter::containsJson(const QString& column, const Json& value) {
    PostgrestFilter f = text(column, "cs", toQString(value.dump()));
    f.m_kind = Kind::ContainsJson;
    return f;
}

PostgrestFilter PostgrestFilter::anyOf(QList<PostgrestFilter> filters) {
    PostgrestFilter f;
    f.m_kind = Kind::Group;
    f.m_op = QStringLiteral("or");
    f.m_children = std::move(filters);
    return f;
}

PostgrestFilter PostgrestFilter::allOf(QList<PostgrestFilter> filters) {
    PostgrestFilter f = anyOf(std::move(filters));
    f.m_op = QStringLiteral("and");
    return f;
}

PostgrestFilter PostgrestFilter::negate(PostgrestFilter filter) {
    filter.m_negated = !filter.m_negated;
    return filter;
}

QString PostgrestFilter::operand(bool nested) const {
    switch (m_kind) {
    case Kind::Text:
        return nested ? nestedValue(m_value) : m_value;
    case Kind::Is:
        return m_value;
    case Kind::In: {
        // Always quoted, so that no value can end the list or start another.
        QStringList quoted;
        for (const auto& v : m_values)
            quoted << quotePostgrestValue(v);
        return u'(' + quoted.join(u',') + u')';
    }
    case Kind::Contains: {
        QStringList quoted;
        for (const auto& v : m_values)
            quoted << quotePostgrestValue(v);
        const QString array = u'{' + quoted.join(u',') + u'}';
        return nested ? quotePostgrestValue(array) : array;
    }
    case Kind::ContainsJson:
        return nested ? quotePostgrestValue(m_value) : m_value;
    case Kind::Group: {
        QStringList parts;
        for (const auto& child : m_children)
            parts << child.toNested();
        return u'(' + parts.join(u',') + u')';
    }
    }
    return {};
}

std::pair<QString, QString> PostgrestFilter::toParameter() const {
    const QString negation = m_negated ? QStringLiteral("not.") : QString();
    if (m_kind == Kind::Group)
        return {negation + m_op, operand(false)};
    return {m_column, negation + m_op + u'.' + operand(false)};
}

QString PostgrestFilter::toNested() const {
    const QString negation = m_negated ? QStringLiteral("not.") : QString();
    if (m_kind == Kind::Group)
        return negation + m_op + operand(true);
    return m_column + u'.' + negation + m_op + u'.' + operand(true);
}

} // namespace dadav
