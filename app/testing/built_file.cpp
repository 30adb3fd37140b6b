// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/built_file.h"

#include <QCoreApplication>
#include <QDir>

namespace dadav::test {

// Joins the name to the running program's folder, which needs a QCoreApplication, and folds "..".
QString builtFile(const QString& relative) {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') + relative);
}

} // namespace dadav::test
