// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/http/http_headers.h"

#include <algorithm>

namespace dadav {

namespace {

bool sameName(const QByteArray& a, const QByteArray& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

void HttpHeaders::set(const QByteArray& name, const QByteArray& value) {
    remove(name);
    m_fields.append({name, value});
}

void HttpHeaders::remove(const QByteArray& name) {
    m_fields.removeIf([&](const Field& f) { return sameName(f.first, name); });
}

bool HttpHeaders::contains(const QByteArray& name) const {
    return count(name) > 0;
}

QByteArray HttpHeaders::value(const QByteArray& name) const {
    for (const auto& [key, value] : m_fields) {
        if (sameName(key, name))
            return value;
    }
    return {};
}

int HttpHeaders::count(const QByteArray& name) const {
    return int(std::count_if(m_fields.begin(), m_fields.end(),
                             [&](const Field& f) { return sameName(f.first, name); }));
}

} // namespace dadav
