// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace dadav::engine {

// What an engine runs: where the compiled app and its resources lie, which entry point, and with
// which arguments. Paths are joined with "/" and, when relative, resolved against the folder of the
// running executable.
struct EngineProject {
    explicit EngineProject(const QString& folder);

    QString assetFolder;
    QString unicodeDataFile;
    QString appLibrary;
    // Empty means the default entry point "main".
    QString entryPoint;
    QStringList arguments;
    // Kept for the project's shape; Qt widgets run on the GUI thread only, so the app's UI work
    // shares the window thread whatever this says.
    int uiThreadPolicy = 0;

    // `path` made absolute against the executable's folder.
    [[nodiscard]] static QString resolve(const QString& path);
    // `path` made absolute against `executableFolder`, for a caller that runs before Qt knows it.
    [[nodiscard]] static QString resolve(const QString& path, const QString& executableFolder);
};

} // namespace dadav::engine
