// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/knife_label.h"

#include <QWidget>

namespace dadav {

// The pill that shows one label: a dot of the label's palette colour and its name on one line, on
// a tint of that colour. It takes only the width it needs and, when squeezed, elides the name first.
class KnifeLabelChip final : public QWidget {
    Q_OBJECT
public:
    explicit KnifeLabelChip(KnifeLabel label, QWidget* parent = nullptr);

    [[nodiscard]] const KnifeLabel& label() const { return m_label; }
    [[nodiscard]] QColor colour() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KnifeLabel m_label;
};

} // namespace dadav
