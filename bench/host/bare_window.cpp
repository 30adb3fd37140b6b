// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of the host's start-up: a bare Qt Widgets program with one window of the main window's
// size. Linked with first_paint_exit.cpp, it ends at its first paint.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setObjectName(QStringLiteral("bareWindow"));
    window.resize(1280, 720);
    window.show();
    return QApplication::exec();
}
