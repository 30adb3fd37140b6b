// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/prefs/preferences.h"

#include "core/io/atomic_file.h"

#include <QLoggingCategory>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcPrefs, "dadav.prefs")

namespace dadav {

namespace {

std::string keyOf(const QString& key) {
    return key.toStdString();
}

Json loadFile(const std::filesystem::path& file) {
    std::optional<QByteArray> bytes;
    try {
        bytes = readWholeFile(file);
    } catch (const FileSystemError& e) {
        qCWarning(lcPrefs) << "Preferences could not be read:" << e.what();
        return Json::object();
    }
    if (!bytes)
        return Json::object();
    try {
        Json values = parseJson(*bytes);
        if (values.is_object())
            return values;
    } catch (const JsonFormatError&) {
    }
    // Keep the unreadable file for inspection instead of overwriting it with the next write.
    std::error_code ec;
    std::filesystem::rename(file, std::filesystem::path(file.string() + ".corrupt"), ec);
    qCWarning(lcPrefs) << "Preferences file was not readable and was set aside";
    return Json::object();
}

} // namespace

const Json* Preferences::find(const QString& key) const {
    const auto it = m_values.find(keyOf(key));
    return it == m_values.end() ? nullptr : &*it;
}

std::optional<bool> Preferences::getBool(const QString& key) const {
    const Json* v = find(key);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

std::optional<std::int64_t> Preferences::getInt(const QString& key) const {
    const Json* v = find(key);
    if (!v || !v->is_number_integer())
        return std::nullopt;
    // A whole number past the range would wrap into another value.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        return std::nullopt;
    return v->get<std::int64_t>();
}

std::optional<double> Preferences::getDouble(const QString& key) const {
    const Json* v = find(key);
    if (!v || !v->is_number())
        return std::nullopt;
    return v->get<double>();
}

std::optional<QString> Preferences::getString(const QString& key) const {
    const Json* v = find(key);
    if (!v || !v->is_string())
        return std::nullopt;
    return QString::fromStdString(v->get_ref<const std::string&>());
}

std::optional<QStringList> Preferences::getStringList(const QString& key) const {
    const Json* v = find(key);
    if (!v || !v->is_array())
        return std::nullopt;
    QStringList out;
    for (const Json& item : *v) {
        if (!item.is_string())
            return std::nullopt;
        out.append(QString::fromStdString(item.get_ref<const std::string&>()));
    }
    return out;
}

std::optional<QString> Preferences::readString(const QString& key) const {
    if (!contains(key))
        return std::nullopt;
    if (auto value = getString(key))
        return value;
    throw PreferencesTypeError("The preference " + keyOf(key) + " is not a text");
}

std::optional<QStringList> Preferences::readStringList(const QString& key) const {
    if (!contains(key))
        return std::nullopt;
    if (auto value = getStringList(key))
        return value;
    throw PreferencesTypeError("The preference " + keyOf(key) + " is not a list of texts");
}

bool Preferences::contains(const QString& key) const {
    return find(key) != nullptr;
}

QStringList Preferences::keys() const {
    QStringList out;
    for (const auto& item : m_values.items())
        out.append(QString::fromStdString(item.key()));
    return out;
}

void Preferences::setBool(const QString& key, bool value) {
    put(key, Json(value));
}
void Preferences::setInt(const QString& key, std::int64_t value) {
    put(key, Json(value));
}
void Preferences::setDouble(const QString& key, double value) {
    put(key, Json(value));
}
void Preferences::setString(const QString& key, const QString& value) {
    put(key, Json(value.toStdString()));
}
void Preferences::setStringList(const QString& key, const QStringList& value) {
    put(key, json::fromTextList(value));
}

void Preferences::remove(const QString& key) {
    if (!contains(key))
        return;
    Json next = m_values;
    next.erase(keyOf(key));
    persist(next);
    m_values = std::move(next);
}

void Preferences::put(const QString& key, Json value) {
    Json next = m_values;
    next[keyOf(key)] = std::move(value);
    persist(next);
    m_values = std::move(next);
}

void InMemoryPreferences::persist(const Json&) {
    if (m_failWrites)
        throw PreferencesWriteError("Preferences could not be saved");
}

JsonFilePreferences::JsonFilePreferences(std::filesystem::path file)
    : Preferences(loadFile(file))
    , m_file(std::move(file)) {}

std::filesystem::path JsonFilePreferences::defaultFile() {
    return std::filesystem::path(
               QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString()) /
           "preferences.json";
}

void JsonFilePreferences::persist(const Json& values) {
    try {
        writeFileAtomically(m_file, dumpJson(values));
    } catch (const FileSystemError& e) {
        throw PreferencesWriteError(std::string("Preferences could not be saved: ") + e.what());
    }
}

} // namespace dadav
