// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/engine_project.h"

#include <QCoreApplication>
#include <QDir>

namespace dadav::engine {

EngineProject::EngineProject(const QString& folder)
    : assetFolder(folder + QStringLiteral("/assets"))
    , unicodeDataFile(folder + QStringLiteral("/icudtl.dat"))
    , appLibrary(folder + QStringLiteral("/app.so")) {}

QString EngineProject::resolve(const QString& path) {
    return resolve(path, QCoreApplication::applicationDirPath());
}

QString EngineProject::resolve(const QString& path, const QString& executableFolder) {
    if (QDir::isAbsolutePath(path))
        return QDir::cleanPath(path);
    return QDir::cleanPath(executableFolder + QLatin1Char('/') + path);
}

} // namespace dadav::engine
