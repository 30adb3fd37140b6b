// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shared/modal_overlay.h"

#include <QCoroTask>

class QVBoxLayout;

namespace dadav {

class GlassPanel;

namespace bottom_sheet {
class SheetScroll;
}

// A modal bottom sheet: `content` on a glass panel rising from the bottom edge of the window, over a
// scrim. Escape or a tap on the scrim dismisses it; the content finishes it with a value
// (ModalOverlay::of(contentWidget)->finish(value)). The sheet is as tall as its content up to 48
// pixels below the window's top; a taller content scrolls inside it, and the optional `actions` (a row of
// buttons, taken out of the content) stay below it in view.
class BottomSheet final : public ModalOverlay {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 640;

    // Opens the sheet over the window of `context`; none when there is no context.
    static BottomSheet* open(QWidget* context, QWidget* content,
                             std::function<void(const ModalResult&)> onFinished = {});
    static BottomSheet* openWithActions(QWidget* context, QWidget* content, QWidget* actions,
                                        std::function<void(const ModalResult&)> onFinished = {});

    [[nodiscard]] QWidget* content() const { return m_content; }
    // A sheet of this share of the window's height whatever its content (a reading sheet), the
    // content scrolling inside it; 0 (the default) follows the content.
    void setHeightFraction(qreal fraction);

protected:
    void placePanel() override;
    // A sheet whose content grows or shrinks (a list that loads, a form that opens) is placed again.
    bool event(QEvent* event) override;

private:
    BottomSheet(QWidget& window, QWidget* content, QWidget* actions);

    GlassPanel* m_sheet = nullptr;
    QVBoxLayout* m_column = nullptr;
    bottom_sheet::SheetScroll* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    qreal m_heightFraction = 0;
};

// Opens a sheet and completes with its result (none when dismissed, or without a context).
QCoro::Task<ModalResult> showModalBottomSheet(QWidget* context, QWidget* content, QWidget* actions = nullptr);

} // namespace dadav
