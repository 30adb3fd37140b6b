// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/database.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>
#include <stdexcept>

namespace dadav::devstack {

class Catalog;
struct CatalogTable;

// The rows that the embedded relations of one answer may hold in all, whatever their depth: past
// it the read is refused (400, code 54000) at the first row too many, before the answer is built.
inline constexpr int kMaxEmbeddedRows = 50000;

// A refusal in the hosted service's form: HTTP status and {code, details, hint, message}.
struct RestError {
    int status = 400;
    QString code;
    QString message;
    std::optional<QString> details;
    std::optional<QString> hint;

    [[nodiscard]] Json toJson() const;
    [[nodiscard]] static RestError fromDb(const DbError& error, bool member);
};

class RestFailure : public std::runtime_error {
public:
    explicit RestFailure(RestError error);
    [[nodiscard]] const RestError& error() const { return m_error; }

private:
    RestError m_error;
};

// One entry of a select list: "*", a column ("alias:column::cast") or an embedded relation
// ("alias:relation!hint!inner(children)").
struct SelectItem {
    enum class Kind { Star, Column, Embed };
    Kind kind = Kind::Column;
    QString name;
    QString alias;
    QString cast;
    QString hint;
    bool inner = false;
    QList<SelectItem> children;
};

// A filter: a leaf "column op value" (possibly negated) or an and/or group of filters.
struct Filter {
    enum class Kind { Leaf, And, Or };
    Kind kind = Kind::Leaf;
    bool negate = false;
    QString column;
    QString op;
    QString value;
    QList<Filter> children;
};

struct OrderTerm {
    QString column;
    bool descending = false;
    std::optional<bool> nullsFirst;
};

// The query-string part of a request: select list, filters, order and paging, per embedded path
// ("" is the top table, "knife_labels" or "knife_labels.labels" an embedded one).
struct RestQuery {
    QList<SelectItem> select;
    QHash<QString, QList<Filter>> filters;
    QHash<QString, QList<OrderTerm>> order;
    QHash<QString, qint64> limits;
    QHash<QString, qint64> offsets;

    // "columns", "on_conflict" and "apikey" are left to the caller.
    [[nodiscard]] static RestQuery parse(const QList<QPair<QString, QString>>& query);
    [[nodiscard]] bool hasTopFilters() const { return !filters.value(QString()).isEmpty(); }
};

[[nodiscard]] QList<SelectItem> parseSelect(const QString& text);
[[nodiscard]] Filter parseFilterValue(const QString& column, const QString& value);

// Turns a parsed query into SQL over the catalog's names, collecting every value as a bound parameter.
class SqlBuilder final {
public:
    explicit SqlBuilder(const Catalog& catalog);

    QString bind(const std::optional<QByteArray>& value);
    [[nodiscard]] const SqlParams& params() const { return m_params; }

    // "select <list> from <source> t0 [where <filters>] [order by] [limit/offset]": the rows of a read.
    // With `filtered` false the top filters are left out (the rows of a write's returning clause).
    QString selectRows(const CatalogTable& table, const QString& source, const RestQuery& query,
                       bool filtered);
    // The top filters (and !inner conditions) against alias t0, or "true".
    QString whereClause(const CatalogTable& table, const RestQuery& query);

private:
    struct Relation {
        const CatalogTable* child = nullptr;
        bool toMany = false;
        QStringList childColumns;
        QStringList parentColumns;
    };

    QString renderSelect(const CatalogTable& table, const QString& source, const QString& alias,
                         const QList<SelectItem>& items, const RestQuery& query, const QString& path,
                         const QString& extraWhere, bool filtered, bool paged);
    QString conditions(const CatalogTable& table, const QString& alias, const QList<SelectItem>& items,
                       const RestQuery& query, const QString& path, bool filtered);
    QString embedExpression(const CatalogTable& parent, const QString& parentAlias, const SelectItem& item,
                            const RestQuery& query, const QString& path);
    QString filterSql(const CatalogTable& table, const QString& alias, const Filter& filter);
    QString orderSql(const CatalogTable& table, const QString& alias, const QList<OrderTerm>& terms);
    Relation relation(const CatalogTable& parent, const SelectItem& item) const;
    QString columnRef(const CatalogTable& table, const QString& alias, const QString& column) const;
    QString nextAlias();

    const Catalog& m_catalog;
    SqlParams m_params;
    int m_aliases = 0;
};

// A PostgreSQL array literal ({"a","b"}) of texts, for "in" filters and array arguments.
[[nodiscard]] QByteArray arrayLiteral(const QStringList& items);

} // namespace dadav::devstack
