// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace dadav {

// An ordered list of header fields; names compare without regard to case.
class HttpHeaders {
public:
    using Field = QPair<QByteArray, QByteArray>;

    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<Field> fields)
        : m_fields(fields) {}

    // Replaces every field of that name by one field.
    void set(const QByteArray& name, const QByteArray& value);
    // Adds a field, keeping any of the same name.
    void add(const QByteArray& name, const QByteArray& value) { m_fields.append({name, value}); }
    void remove(const QByteArray& name);
    [[nodiscard]] bool contains(const QByteArray& name) const;
    // The first field of that name; empty when absent.
    [[nodiscard]] QByteArray value(const QByteArray& name) const;
    [[nodiscard]] int count(const QByteArray& name) const;
    [[nodiscard]] const QList<Field>& fields() const { return m_fields; }
    [[nodiscard]] bool isEmpty() const { return m_fields.isEmpty(); }

private:
    QList<Field> m_fields;
};

} // namespace dadav
