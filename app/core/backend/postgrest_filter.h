// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace dadav {

// One value in a filter. Texts are taken as they are; the builder encodes them.
class QueryValue {
public:
    QueryValue(const QString& text)
        : m_text(text) {}
    QueryValue(const char* utf8)
        : m_text(QString::fromUtf8(utf8)) {}
    QueryValue(bool value)
        : m_text(value ? QStringLiteral("true") : QStringLiteral("false")) {}
    QueryValue(int value)
        : m_text(QString::number(value)) {}
    QueryValue(std::int64_t value)
        : m_text(QString::number(value)) {}
    QueryValue(double value)
        : m_text(QString::number(value, 'g', 17)) {}
    // A JSON scalar in its text form (texts without quotes).
    static QueryValue fromJson(const Json& value);

    [[nodiscard]] const QString& text() const { return m_text; }

private:
    QString m_text;
};

enum class IsValue { Null, True, False, Unknown };

// A filter on one column, or a group of filters joined by "or" / "and", possibly negated. Built with
// the factory functions; rendered to the service's query language by the builder only.
class PostgrestFilter {
public:
    [[nodiscard]] static PostgrestFilter eq(const QString& column, const QueryValue& value);
    [[nodiscard]] static PostgrestFilter neq(const QString& column, const QueryValue& value);
    [[nodiscard]] static PostgrestFilter gt(const QString& column, const QueryValue& value);
    [[nodiscard]] static PostgrestFilter gte(const QString& column, const QueryValue& value);
    [[nodiscard]] static PostgrestFilter lt(const QString& column, const QueryValue& value);
    [[nodiscard]] static PostgrestFilter lte(const QString& column, const QueryValue& value);
    // A pattern in which "%" (or "*") and "_" are wildcards. For a literal match of outside text,
    // pass it through likeLiteral first.
    [[nodiscard]] static PostgrestFilter like(const QString& column, const QString& pattern);
    [[nodiscard]] static PostgrestFilter ilike(const QString& column, const QString& pattern);
    // A POSIX regular expression matched without regard to case. For a literal match of outside
    // text, pass it through regexLiteral first.
    [[nodiscard]] static PostgrestFilter imatch(const QString& column, const QString& pattern);
    [[nodiscard]] static PostgrestFilter is(const QString& column, IsValue value);
    [[nodiscard]] static PostgrestFilter in(const QString& column, const QList<QueryValue>& values);
    // An array column holding every element of `values`.
    [[nodiscard]] static PostgrestFilter contains(const QString& column, const QList<QueryValue>& values);
    // A JSON column containing `value` (an object or array).
    [[nodiscard]] static PostgrestFilter containsJson(const QString& column, const Json& value);
    [[nodiscard]] static PostgrestFilter anyOf(QList<PostgrestFilter> filters);
    [[nodiscard]] static PostgrestFilter allOf(QList<PostgrestFilter> filters);
    [[nodiscard]] static PostgrestFilter negate(PostgrestFilter filter);

    // The query parameter: name and unencoded value ("id", "eq.7"; "or", "(a.eq.1,b.is.null)").
    [[nodiscard]] std::pair<QString, QString> toParameter() const;
    // The form inside a logic group ("a.eq.1", "or(a.eq.1,b.eq.2)").
    [[nodiscard]] QString toNested() const;

private:
    enum class Kind { Text, Is, In, Contains, ContainsJson, Group };
    PostgrestFilter() = default;
    static PostgrestFilter text(const QString& column, const char* op, const QString& value);
    [[nodiscard]] QString operand(bool nested) const;

    Kind m_kind = Kind::Text;
    QString m_column;
    QString m_op; // "eq", "in", ...; "or" / "and" for groups
    QString m_value;
    QList<QString> m_values;
    QList<PostgrestFilter> m_children;
    bool m_negated = false;
};

// `text` as a like pattern that matches exactly that text: "\" "%" and "_" are escaped, and "*"
// (which the service reads as "%") becomes the one-character wildcard "_", the nearest it can mean.
[[nodiscard]] QString likeLiteral(const QString& text);
// `text` as a regular expression that matches exactly that text: each of . ^ $ * + ? ( ) [ ] { } |
// and "\" gets a backslash in front; every other character (letters of any script, "-", "/")
// stays as it is, since the server's engine reads an escaped letter as a class such as "\w".
[[nodiscard]] QString regexLiteral(const QString& text);
// `pattern` in double quotes with "\" and '"' escaped, as the service reads quoted values.
[[nodiscard]] QString quotePostgrestValue(const QString& value);

} // namespace dadav
