// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/catalog.h"

#include "devstack/database.h"

#include <QRegularExpression>

namespace dadav::devstack {

namespace {

// Reads the public schema from Postgres's system tables into lookups by name. load() runs four
// queries for columns, primary keys, foreign keys and functions, and fills the lookups only once
// all four have succeeded. The helpers turn result cells and array literals into Qt strings and
// lists on the way. table(), function() and column() then hand out pointers into that stored data,
// or null for an unknown name.
QString text(const DbResult& result, int row, int column) {
    return QString::fromUtf8(result.value(row, column).value_or(QByteArray()));
}

// Postgres answers name[] and int2[] as "{a,b}"; the names here are plain identifiers.
QStringList textArray(const QString& literal) {
    // Postgres quotes an element that holds spaces, so {"timestamp with time zone",text} becomes
    // the items timestamp with time zone and text.
    QString inner = literal;
    if (inner.startsWith(u'{') && inner.endsWith(u'}')) {
        inner = inner.mid(1, inner.size() - 2);
    }
    // Splitting an empty string would give one empty item, so "{}" has to return early to mean no
    // elements.
    if (inner.isEmpty()) {
        return {};
    }
    QStringList items = inner.split(u',');
    for (QString& item : items) {
        if (item.startsWith(u'"') && item.endsWith(u'"')) {
            item = item.mid(1, item.size() - 2);
        }
    }
    return items;
}

} // namespace

bool isPlainIdentifier(const QString& name) {
    // One leading character plus up to 62 more makes 63, the longest name a standard Postgres
    // build keeps.
    static const QRegularExpression rule(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
    return rule.match(name).hasMatch();
}

// Quoting keeps upper case and lets reserved words such as order serve as names. Quotes inside the
// name are not doubled, hence the need for isPlainIdentifier first.
QString quoteIdentifier(const QString& name) {
    return u'"' + name + u'"';
}

const CatalogColumn* CatalogTable::column(const QString& name) const {
    for (const CatalogColumn& c : columns) {
        if (c.name == name) {
            return &c;
        }
    }
    return nullptr;
}

// Meant for one call per object, since columns and foreign keys are appended. `error` must point
// to a string, as it is written on failure.
bool Catalog::load(Database& db, QString* error) {
    // Positive attnum leaves out system columns, and the left join keeps columns that have no
    // default.
    const DbResult columns = db.exec(R"(
        select c.relname, a.attname, format_type(a.atttypid, a.atttypmod),
               case when a.attgenerated = '' then pg_get_expr(d.adbin, d.adrelid) end
        from pg_attribute a
        join pg_class c on c.oid = a.attrelid
        join pg_namespace n on n.oid = c.relnamespace
        left join pg_attrdef d on d.adrelid = a.attrelid and d.adnum = a.attnum
        where n.nspname = 'public' and c.relkind in ('r', 'v', 'm', 'p')
          and a.attnum > 0 and not a.attisdropped
        order by c.relname, a.attnum)");
    // Ordering by ordinality keeps the key's own column order: conkey {3,1} lists column 3 before
    // column 1.
    const DbResult keys = db.exec(R"(
        select c.relname, array(select a.attname from unnest(k.conkey) with ordinality u(n, o)
                                join pg_attribute a on a.attrelid = k.conrelid and a.attnum = u.n order by u.o)
        from pg_constraint k
        join pg_class c on c.oid = k.conrelid
        join pg_namespace n on n.oid = c.relnamespace
        where n.nspname = 'public' and k.contype = 'p')");
    // Both arrays are ordered by position, so the nth referencing column pairs with the nth
    // referenced one.
    const DbResult foreign = db.exec(R"(
        select k.conname, c.relname,
               array(select a.attname from unnest(k.conkey) with ordinality u(n, o)
                     join pg_attribute a on a.attrelid = k.conrelid and a.attnum = u.n order by u.o),
               r.relname,
               array(select a.attname from unnest(k.confkey) with ordinality u(n, o)
                     join pg_attribute a on a.attrelid = k.confrelid and a.attnum = u.n order by u.o)
        from pg_constraint k
        join pg_class c on c.oid = k.conrelid
        join pg_class r on r.oid = k.confrelid
        join pg_namespace n on n.oid = c.relnamespace
        join pg_namespace rn on rn.oid = r.relnamespace
        where n.nspname = 'public' and rn.nspname = 'public' and k.contype = 'f')");
    // proargtypes holds input arguments only, while proargnames also names outputs. A function
    // returning a table has a pseudo-type as its result, so non-null proargmodes marks it as
    // composite too.
    const DbResult functions = db.exec(R"(
        select p.proname, coalesce(p.proargnames, '{}'),
               array(select format_type(t, null) from unnest(p.proargtypes) t),
               p.proretset, t.typtype = 'c' or p.proargmodes is not null, p.prorettype = 'void'::regtype
        from pg_proc p
        join pg_namespace n on n.oid = p.pronamespace
        join pg_type t on t.oid = p.prorettype
        where n.nspname = 'public' and p.prokind = 'f')");
    for (const DbResult* result : {&columns, &keys, &foreign, &functions}) {
        if (!result->ok()) {
            *error = result->error->message;
            return false;
        }
    }
    for (int r = 0; r < columns.rows.size(); ++r) {
        CatalogTable& table = m_tables[text(columns, r, 0)];
        table.name = text(columns, r, 0);
        // Read directly rather than through text(), which would turn a missing default into an
        // empty string.
        const std::optional<QByteArray> fallback = columns.value(r, 3);
        table.columns.append(
            {text(columns, r, 1), text(columns, r, 2),
             fallback ? std::optional<QString>(QString::fromUtf8(*fallback)) : std::nullopt});
    }
    for (int r = 0; r < keys.rows.size(); ++r) {
        // Uses find, not operator[], so that a key never creates a table entry without columns.
        if (auto it = m_tables.find(text(keys, r, 0)); it != m_tables.end()) {
            it->primaryKey = textArray(text(keys, r, 1));
        }
    }
    for (int r = 0; r < foreign.rows.size(); ++r) {
        m_foreignKeys.append({text(foreign, r, 0), text(foreign, r, 1), textArray(text(foreign, r, 2)),
                              text(foreign, r, 3), textArray(text(foreign, r, 4))});
    }
    for (int r = 0; r < functions.rows.size(); ++r) {
        CatalogFunction f;
        f.name = text(functions, r, 0);
        f.argNames = textArray(text(functions, r, 1));
        f.argTypes = textArray(text(functions, r, 2));
        f.returnsSet = text(functions, r, 3) == u"t";
        f.returnsComposite = text(functions, r, 4) == u"t";
        f.returnsVoid = text(functions, r, 5) == u"t";
        // Table functions list their output columns among the argument names; keep the inputs only.
        while (f.argNames.size() > f.argTypes.size()) {
            // With inputs (a) and outputs (x, y), three names face one type: y and then x are
            // dropped, leaving a.
            f.argNames.removeLast();
        }
        // The key is the bare name, so among overloads the last row read replaces the earlier
        // ones.
        m_functions.insert(f.name, f);
    }
    return true;
}

// The pointer leads into the hash and is valid only while the catalog lives and is not loaded
// again.
const CatalogTable* Catalog::table(const QString& name) const {
    const auto it = m_tables.constFind(name);
    return it == m_tables.constEnd() ? nullptr : &*it;
}

const CatalogFunction* Catalog::function(const QString& name) const {
    const auto it = m_functions.constFind(name);
    return it == m_functions.constEnd() ? nullptr : &*it;
}

} // namespace dadav::devstack
