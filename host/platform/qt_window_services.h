// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/platform/services.h"

#include <QHash>
#include <QPointer>

// Linux stand-ins for the small window and process services.
namespace dadav::host::platform {

// stderr, one line per write.
class StderrDebugOutput final : public DebugOutput {
public:
    void write(const QString& text) override;
};

// Qt information boxes; with DADAV_MESSAGE_BOXES_TO_STDERR set (unattended runs), or on a platform
// without a screen (offscreen, minimal), the box is written to stderr as "caption: text" instead.
class QtMessageBoxes final : public MessageBoxes {
public:
    void information(const QString& caption, const QString& text) override;
};

class QtMessagePoster final : public MessagePoster {
public:
    [[nodiscard]] bool post(QObject* target, WindowMessageId message, WParam wParam, LParam lParam) override;
    void postQuit(int exitCode) override;
};

// The screens Qt knows; dpi = 96 × device pixel ratio. Frame insets are only known after a window
// is mapped, so they are estimated as none.
class QtScreens final : public Screens {
public:
    [[nodiscard]] std::optional<MonitorInfo> monitorNearest(QPoint point) override;
    [[nodiscard]] std::optional<FrameInsets> frameInsets(int dpi) override;
};

// On X11 sets the window's _GTK_THEME_VARIANT, which window managers read for the title bar;
// elsewhere only remembers the choice in the widget's "dadavDarkTitleBar" property.
class QtTitleBarTheme final : public TitleBarTheme {
public:
    void setDark(QWidget* window, bool dark) override;
};

// Linux has no package identity: the program always runs unpackaged, and the application id is
// the desktop file name.
class LinuxAppIdentity final : public AppIdentity {
public:
    [[nodiscard]] std::int32_t currentPackageFullNameResult() override { return 15700; }
    [[nodiscard]] bool setExplicitAppUserModelId(const QString& id) override;
};

// Stands in for the web view library's shutdown export until that library exists.
class NoWebViewRuntime final : public WebViewRuntime {
public:
    void shutdown() override {}
};

} // namespace dadav::host::platform
