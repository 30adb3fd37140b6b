// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

class QWidget;

namespace dadav::test {

// The size of every gallery shot: the app's reference window.
inline constexpr int kGalleryWidth = 1280;
inline constexpr int kGalleryHeight = 800;

// Lays `widget` out at 1280x800 (or `size`) with the app theme applied, shows it on the offscreen
// platform, lets pending events settle and renders it into <build folder>/gallery/<name>.png, for
// people to look at; at 1280x800 it first renders <name>_720.png at the main window's opening
// height. Fails when a file cannot be written, when Qt printed a warning meanwhile (a broken style
// sheet rule, a layout conflict, a painter misuse) or when a control it shows has no plain
// accessible name (hasPlainAccessibleNames).
[[nodiscard]] ::testing::AssertionResult renderGalleryShot(QWidget& widget, const QString& name,
                                                           QSize size = {kGalleryWidth, kGalleryHeight});

// Where renderGalleryShot writes `name`.
[[nodiscard]] QString galleryFile(const QString& name);

// Records every Qt warning, critical and fatal message for its lifetime (and still passes them to
// the handler before it), so that a test can fail on them. The offscreen platform's notes about
// itself are not recorded.
class QtWarningRecorder final {
public:
    QtWarningRecorder();
    ~QtWarningRecorder();
    QtWarningRecorder(const QtWarningRecorder&) = delete;
    QtWarningRecorder& operator=(const QtWarningRecorder&) = delete;

    [[nodiscard]] const QStringList& warnings() const { return m_warnings; }

private:
    QStringList m_warnings;
    QtWarningRecorder* m_outer = nullptr;
};

} // namespace dadav::test
