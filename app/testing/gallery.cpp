// SPDX-License-Identifier: GPL-3.0-or-later
#include "testing/gallery.h"

#include "core/theme/app_theme.h"
#include "testing/accessible_tree.h"
#include "testing/built_file.h"
#include "testing/run_task.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QTest>
#include <QWidget>

namespace dadav::test {

namespace {

// The innermost recorder and the handler that was installed before the outermost one.
QtWarningRecorder* g_current = nullptr;
QtMessageHandler g_previous = nullptr;

// What the offscreen platform says of itself, not of the widget under test.
bool isPlatformNoise(const QString& message) {
    return message == QLatin1String("This plugin does not support propagateSizeHints()");
}

bool isThemed() {
    return qApp->styleSheet() == theme::AppTheme::dark().styleSheet;
}

} // namespace

QtWarningRecorder::QtWarningRecorder()
    : m_outer(g_current) {
    if (!m_outer) {
        g_previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
                if (type != QtDebugMsg && type != QtInfoMsg && g_current && !isPlatformNoise(message))
                    g_current->m_warnings.append(message);
                if (g_previous)
                    g_previous(type, context, message);
            });
    }
    g_current = this;
}

QtWarningRecorder::~QtWarningRecorder() {
    g_current = m_outer;
    if (!m_outer)
        qInstallMessageHandler(g_previous);
}

QString galleryFile(const QString& name) {
    return builtFile(QStringLiteral("../gallery/") + name + QStringLiteral(".png"));
}

namespace {

// The main window's opening height: a shot of the reference size is also taken at it, as
// <name>_720.png, where tall content runs out of room first.
constexpr int kGalleryShortHeight = 720;
constexpr QLatin1String kShortShotSuffix{"_720"};

::testing::AssertionResult renderOneShot(QWidget& widget, const QString& name, QSize size) {
    QtWarningRecorder recorder;
    if (!isThemed())
        theme::applyAppTheme(*qApp);
    widget.resize(size);
    if (widget.isWindow() && !widget.isVisible()) {
        widget.show();
        if (!QTest::qWaitForWindowExposed(&widget))
            return ::testing::AssertionFailure()
                   << "the widget for " << name.toStdString() << " was not shown";
    }
    // Deferred layouts, polishing and first paints run on the next turns of the event loop.
    drainEvents();
    QTest::qWait(30);
    const QPixmap shot = widget.grab();
    const QString file = galleryFile(name);
    if (!QDir().mkpath(QFileInfo(file).absolutePath()) || !shot.save(file, "PNG"))
        return ::testing::AssertionFailure() << "could not write " << file.toStdString();
    if (!recorder.warnings().isEmpty())
        return ::testing::AssertionFailure()
               << "Qt warned while rendering " << name.toStdString() << ":\n  "
               << recorder.warnings().join(QStringLiteral("\n  ")).toStdString();
    return ::testing::AssertionSuccess() << file.toStdString();
}

} // namespace

::testing::AssertionResult renderGalleryShot(QWidget& widget, const QString& name, QSize size) {
    // The reference shot comes last, so that the widget is left at the reference size.
    if (size == QSize(kGalleryWidth, kGalleryHeight)) {
        const ::testing::AssertionResult low =
            renderOneShot(widget, name + kShortShotSuffix, {kGalleryWidth, kGalleryShortHeight});
        if (!low)
            return low;
    }
    ::testing::AssertionResult shot = renderOneShot(widget, name, size);
    if (!shot)
        return shot;
    const ::testing::AssertionResult names = hasPlainAccessibleNames(widget);
    if (!names)
        return ::testing::AssertionFailure()
               << "in the shot " << name.toStdString() << ", " << names.message();
    return shot;
}

} // namespace dadav::test
