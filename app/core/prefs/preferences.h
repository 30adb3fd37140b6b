// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace dadav {

class PreferencesWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A read that must tell a value of another type from an absent key found one.
class PreferencesTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Typed key-value settings. A get of a key holding another type answers nothing, as an absent key
// does; a read answers nothing only for an absent key and throws PreferencesTypeError for a value
// of another type. A write that cannot be stored throws PreferencesWriteError and changes nothing.
class Preferences {
public:
    virtual ~Preferences() = default;

    [[nodiscard]] std::optional<bool> getBool(const QString& key) const;
    [[nodiscard]] std::optional<std::int64_t> getInt(const QString& key) const;
    [[nodiscard]] std::optional<double> getDouble(const QString& key) const; // whole numbers too
    [[nodiscard]] std::optional<QString> getString(const QString& key) const;
    [[nodiscard]] std::optional<QStringList> getStringList(const QString& key) const;
    [[nodiscard]] std::optional<QString> readString(const QString& key) const;
    [[nodiscard]] std::optional<QStringList> readStringList(const QString& key) const;
    [[nodiscard]] bool contains(const QString& key) const;
    [[nodiscard]] QStringList keys() const;

    void setBool(const QString& key, bool value);
    void setInt(const QString& key, std::int64_t value);
    void setDouble(const QString& key, double value);
    void setString(const QString& key, const QString& value);
    void setStringList(const QString& key, const QStringList& value);
    void remove(const QString& key);

protected:
    Preferences() = default;
    explicit Preferences(Json initial)
        : m_values(std::move(initial)) {}
    // Stores the whole new set of values; throws PreferencesWriteError on failure.
    virtual void persist(const Json& values) = 0;

private:
    void put(const QString& key, Json value);
    [[nodiscard]] const Json* find(const QString& key) const;

    Json m_values = Json::object();
};

// Values held in memory only.
class InMemoryPreferences final : public Preferences {
public:
    InMemoryPreferences() = default;
    // Makes every following write fail, as a full disk would.
    void setFailWrites(bool fail) { m_failWrites = fail; }

protected:
    void persist(const Json& values) override;

private:
    bool m_failWrites = false;
};

// Values in one JSON file, rewritten whole and atomically on every change. A file that cannot be
// understood is moved aside to "<name>.corrupt" and the store starts empty.
class JsonFilePreferences final : public Preferences {
public:
    explicit JsonFilePreferences(std::filesystem::path file);
    [[nodiscard]] const std::filesystem::path& file() const { return m_file; }

    // The store of the application-support folder ("preferences.json").
    [[nodiscard]] static std::filesystem::path defaultFile();

protected:
    void persist(const Json& values) override;

private:
    std::filesystem::path m_file;
};

} // namespace dadav
