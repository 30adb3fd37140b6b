// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPushButton>

namespace dadav {

// A themed selectable chip: a small monospaced label on the field ground, filled with the second
// accent and a check mark while selected. Toggles on a click, Space, Enter or assistive
// technology's "Toggle", all of them a click: screens follow `clicked`.
class Chip final : public QPushButton {
    Q_OBJECT
public:
    Chip(const QString& text, const QString& key, QWidget* parent = nullptr);

    void setSelected(bool selected) { setChecked(selected); }
    [[nodiscard]] bool isSelected() const { return isChecked(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showCheck(bool selected);
};

} // namespace dadav
