// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/platform/services.h"

namespace dadav::host::platform {

// A registry of our own in files: one "values.json" per key, under <root>/HKCU/<key> and
// <root>/HKLM/<key> with the key's backslashes as folders. The current user's root is
// $XDG_CONFIG_HOME/dadav/registry, the machine's /etc/xdg/dadav/registry (read-only for the app);
// DADAV_REGISTRY_ROOT moves both for tests. Values are typed and rewritten atomically.
class FileRegistry final : public Registry {
public:
    // Roots from the environment.
    FileRegistry();
    FileRegistry(QString currentUserRoot, QString localMachineRoot);

    [[nodiscard]] RegistryDword getDword(RegistryHive hive, const QString& key, const QString& name) override;
    [[nodiscard]] RegistryResult setDword(RegistryHive hive, const QString& key, const QString& name,
                                          std::uint32_t value) override;

private:
    // The key's folder, or nothing when a part of the key is empty, "." or "..".
    [[nodiscard]] std::optional<QString> keyFolder(RegistryHive hive, const QString& key) const;

    QString m_currentUserRoot;
    QString m_localMachineRoot;
};

} // namespace dadav::host::platform
