// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/platform/file_registry.h"

#include "host/platform/xdg_autostart.h"

#include "core/io/atomic_file.h"
#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QStandardPaths>

namespace dadav::host::platform {

namespace {

// Stores registry-style DWORD values as JSON: a key is a folder under the root of its hive, and
// its values are the entries of one file there. Reads and writes both go through keyFolder, which
// turns a key into a path or refuses it, and then readValues, which loads the whole file. A write
// changes one entry and puts the whole file back, and only the current user's hive accepts it.
const QString kValuesFile = QStringLiteral("values.json");

// The key's values, or nothing when the key's file cannot be read as our format.
std::optional<Json> readValues(const QString& folder) {
    try {
        const auto bytes = readWholeFile(toPath(folder + QLatin1Char('/') + kValuesFile));
        // No bytes counts as a key without values, which lets setDword start from an empty object;
        // text that does not parse gives nullopt instead.
        if (!bytes)
            return Json::object();
        Json values = Json::parse(bytes->constBegin(), bytes->constEnd());
        if (!values.is_object())
            return std::nullopt;
        return values;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

FileRegistry::FileRegistry() {
    // An empty variable counts as unset; otherwise both hives move under its folder.
    const QString root = qEnvironmentVariable("DADAV_REGISTRY_ROOT");
    if (!root.isEmpty()) {
        m_currentUserRoot = root + QStringLiteral("/HKCU");
        m_localMachineRoot = root + QStringLiteral("/HKLM");
    } else {
        m_currentUserRoot = configHome() + QStringLiteral("/dadav/registry/HKCU");
        m_localMachineRoot = QStringLiteral("/etc/xdg/dadav/registry/HKLM");
    }
}

FileRegistry::FileRegistry(QString currentUserRoot, QString localMachineRoot)
    : m_currentUserRoot(std::move(currentUserRoot))
    , m_localMachineRoot(std::move(localMachineRoot)) {}

std::optional<QString> FileRegistry::keyFolder(RegistryHive hive, const QString& key) const {
    QString folder = hive == RegistryHive::CurrentUser ? m_currentUserRoot : m_localMachineRoot;
    for (const QString& part : key.split(QLatin1Char('\\'))) {
        // Parts become path segments: Software\Dadav gives root/Software/Dadav, while "..", which
        // would climb out of the root, refuses the whole key. An empty key splits into one empty
        // part and is refused too.
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") ||
            part.contains(QLatin1Char('/')))
            return std::nullopt;
        folder += QLatin1Char('/') + part;
    }
    return folder;
}

RegistryDword FileRegistry::getDword(RegistryHive hive, const QString& key, const QString& name) {
    const auto folder = keyFolder(hive, key);
    if (!folder || !QDir(*folder).exists())
        return {RegistryResult::PathNotFound, 0};
    const auto values = readValues(*folder);
    if (!values)
        return {RegistryResult::PathNotFound, 0};
    const auto it = values->find(name.toStdString());
    if (it == values->end())
        return {RegistryResult::FileNotFound, 0};
    const Json& entry = *it;
    // The checks run left to right: contains must come before the const [] lookup, which requires
    // the member to exist. 4294967295 passes, while 4294967296 and -1 give WrongType.
    if (!entry.is_object() || entry.value("type", Json()) != "DWORD" || !entry.contains("data") ||
        !entry["data"].is_number_unsigned() || entry["data"].get<std::uint64_t>() > 0xffffffffu)
        return {RegistryResult::WrongType, 0};
    return {RegistryResult::Success, static_cast<std::uint32_t>(entry["data"].get<std::uint64_t>())};
}

RegistryResult FileRegistry::setDword(RegistryHive hive, const QString& key, const QString& name,
                                      std::uint32_t value) {
    if (hive == RegistryHive::LocalMachine)
        return RegistryResult::AccessDenied;
    const auto folder = keyFolder(hive, key);
    if (!folder)
        return RegistryResult::PathNotFound;
    auto values = readValues(*folder);
    // Stopping here keeps an unreadable file from being replaced by one holding just the new
    // value.
    if (!values)
        return RegistryResult::PathNotFound;
    (*values)[name.toStdString()] = Json{{"type", "DWORD"}, {"data", value}};
    try {
        const std::string text = values->dump(2);
        writeFileAtomically(toPath(*folder + QLatin1Char('/') + kValuesFile),
                            QByteArray::fromStdString(text));
    } catch (const FileSystemError&) {
        return RegistryResult::AccessDenied;
    }
    return RegistryResult::Success;
}

} // namespace dadav::host::platform
