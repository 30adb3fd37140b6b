// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/knife_label.h"

#include <QPushButton>

namespace dadav {

// The chip of an active label filter: a pill tinted in the label's colour holding a dot, the
// label's name and a close mark; the whole pill is the tap target. Key: "vaultLabelChip-" + the id.
class LabelFilterChip final : public QPushButton {
    Q_OBJECT
public:
    explicit LabelFilterChip(KnifeLabel label, QWidget* parent = nullptr);
    [[nodiscard]] const KnifeLabel& label() const { return m_label; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KnifeLabel m_label;
};

} // namespace dadav
