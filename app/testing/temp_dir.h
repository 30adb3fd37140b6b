// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <filesystem>

namespace dadav {

// A fresh folder removed with everything in it when the object goes.
class TempDir final {
public:
    TempDir();
    [[nodiscard]] std::filesystem::path path() const;
    [[nodiscard]] QString qpath() const { return m_dir.path(); }
    [[nodiscard]] QString filePath(const QString& name) const { return m_dir.filePath(name); }
    // Leaves the folder and everything in it in place when the object goes, for a failed test's evidence.
    void keep() { m_dir.setAutoRemove(false); }

private:
    QTemporaryDir m_dir;
};

} // namespace dadav
