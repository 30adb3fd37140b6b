// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "desktop/files/desktop_file.h"

#include <QCoroTask>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QLabel;

namespace dadav {

struct DesktopDropZoneOptions {
    // Shown under the content; also the refusal sentence while the zone is not enabled.
    QString hint;
    // When set, a drop is confirmed first, in a dialog titled `confirmLabel` whose confirm button
    // carries the same label.
    std::optional<QString> confirmMessage;
    QString confirmLabel;
    // Accepted lower-case extensions without the dot.
    QStringList extensions;
    bool enabled = true;
    int maxFiles = 1;
    std::int64_t maxBytes = kDesktopPhotoCap;
    // Receives the dropped files' names and bytes in the order of the drop; its failure is reported
    // like a failed read.
    std::function<QCoro::Task<void>(std::vector<DesktopFileBytes>)> onFiles;
};

// The drop target that a screen places around an area (a button, a list, a form part): files
// dropped from the desktop onto `child` are checked, confirmed when asked, read within their cap
// and handed to `onFiles`. A refusal shows its sentence in the window's snack bar. The innermost
// zone under the drop point owns a drop; a zone covered by another view or on a route not shown
// takes none. Its hint line's key is the zone's key followed by "Hint".
class DesktopDropZone final : public QWidget {
    Q_OBJECT

public:
    DesktopDropZone(QWidget* child, DesktopDropZoneOptions options, QWidget* parent = nullptr);

    // The `enabled` flag of the options (not QWidget's enabled state: a disabled zone still takes a
    // drop, to say why it refuses it).
    void setDropEnabled(bool enabled);
    // The hint line, which is also the refusal sentence while the zone is not enabled.
    void setHint(const QString& hint);
    [[nodiscard]] bool isDropEnabled() const { return m_options.enabled; }
    [[nodiscard]] bool isHovering() const { return m_hovering; }
    [[nodiscard]] bool isBusy() const { return m_busy; }
    [[nodiscard]] QWidget* content() const { return m_child; }

    static constexpr int kBorderRadius = 12;
    static constexpr int kBorderWidth = 2;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] bool takesDrags() const;
    void setHovering(bool hovering);
    void setBusy(bool busy);
    void refreshHint();
    QCoro::Task<void> receive(std::vector<DesktopFile> files);

    QWidget* m_child = nullptr;
    QLabel* m_hint = nullptr;
    DesktopDropZoneOptions m_options;
    bool m_hovering = false;
    bool m_busy = false;
};

// The zone that owns a drop at `windowPosition` (logical coordinates of the window holding
// `context`): the first zone on the way from the front-most widget under the point to the window;
// none when the point is outside every zone or the zone there is not shown. The desktop shell asks
// this before taking a whole-window drop.
[[nodiscard]] DesktopDropZone* desktopDropZoneAt(const QWidget& context, QPoint windowPosition);
[[nodiscard]] bool isDesktopDropZoneAt(const QWidget& context, QPoint windowPosition);

} // namespace dadav
