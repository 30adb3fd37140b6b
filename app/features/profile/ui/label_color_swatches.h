// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;

namespace dadav {

// The ten palette colours as round swatches in a wrapping row; the selected one has a light ring.
// Each swatch is a button named "<prefix>_swatch:<key>" and read out by its key.
class LabelColorSwatches final : public QWidget {
    Q_OBJECT

public:
    LabelColorSwatches(const QString& prefix, std::function<void(const QString&)> onSelect,
                       QWidget* parent = nullptr);

    void setSelected(const QString& key);
    [[nodiscard]] const QString& selected() const { return m_selected; }

private:
    QList<QAbstractButton*> m_swatches;
    QString m_selected = QStringLiteral("slate");
};

} // namespace dadav
