// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/engine_version.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("DADAV Desktop Preview"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.172+222"));
    QApplication::setOrganizationName(QStringLiteral("Dunmarrow, LLC"));
    QLabel window(QStringLiteral("DADAV"));
    window.resize(1280, 720);
    window.show();
    return app.exec();
}
