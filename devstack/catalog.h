// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace dadav::devstack {

class Database;

struct CatalogColumn {
    QString name;
    QString type; // format_type(), e.g. "text[]", "numeric", "timestamp with time zone"
    // The column's default as SQL text (pg_get_expr), none without one; generated columns have none.
    std::optional<QString> defaultExpression;
};

struct CatalogTable {
    QString name;
    QList<CatalogColumn> columns;
    QStringList primaryKey;

    [[nodiscard]] const CatalogColumn* column(const QString& name) const;
};

struct CatalogForeignKey {
    QString name;
    QString table;
    QStringList columns;
    QString refTable;
    QStringList refColumns;
};

struct CatalogFunction {
    QString name;
    QStringList argNames;
    QStringList argTypes;
    bool returnsSet = false;
    bool returnsComposite = false;
    bool returnsVoid = false;
};

// What the public schema holds, read once at start: every request's names are checked against it.
class Catalog final {
public:
    [[nodiscard]] bool load(Database& db, QString* error);

    [[nodiscard]] const CatalogTable* table(const QString& name) const;
    [[nodiscard]] const CatalogFunction* function(const QString& name) const;
    [[nodiscard]] const QList<CatalogForeignKey>& foreignKeys() const { return m_foreignKeys; }

private:
    QHash<QString, CatalogTable> m_tables;
    QHash<QString, CatalogFunction> m_functions;
    QList<CatalogForeignKey> m_foreignKeys;
};

// The strict rule for every name that reaches SQL text: letters, digits and "_", not starting with a digit.
[[nodiscard]] bool isPlainIdentifier(const QString& name);
// A double-quoted identifier; only called with names that passed isPlainIdentifier.
[[nodiscard]] QString quoteIdentifier(const QString& name);

} // namespace dadav::devstack
