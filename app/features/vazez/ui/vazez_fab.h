// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPushButton>

namespace dadav {

// The floating price-check button; `small` is the form the vault screen places. For now a stand-in
// that shows the button and does nothing. Key: "vazezFab".
class VazezFab final : public QPushButton {
    Q_OBJECT
public:
    explicit VazezFab(bool small, QWidget* parent = nullptr);
    [[nodiscard]] bool isSmall() const { return m_small; }

private:
    bool m_small = false;
};

} // namespace dadav
