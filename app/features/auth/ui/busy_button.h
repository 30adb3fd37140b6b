// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPushButton>

namespace dadav {

class BusySpinner;

// A filled button that, while busy, shows a small spinner instead of its label and takes no input.
// Its accessible name stays the label.
class BusyButton final : public QPushButton {
    Q_OBJECT
public:
    explicit BusyButton(const QString& label, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setBusy(bool busy);
    [[nodiscard]] bool isBusy() const { return m_busy; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_label;
    BusySpinner* m_spinner;
    bool m_busy = false;
};

// The small turning arc of a running request.
class BusySpinner final : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(QColor colour, QWidget* parent = nullptr);

    static constexpr int kSize = 18;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    QColor m_colour;
    int m_angle = 0;
    int m_timer = 0;
};

} // namespace dadav
