// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QWidget>

class QVariantAnimation;

namespace dadav {

// Two equal segments of which one is chosen; the chosen one is filled with the accent, and the fill
// slides over when the choice changes. Each segment is a button with its own key and accessible name.
class ChannelToggle final : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        QString text;
        QString key;
    };

    ChannelToggle(Segment first, Segment second, QWidget* parent = nullptr);

    [[nodiscard]] int current() const { return m_current; }
    // Shows `index` as chosen, without a signal.
    void setCurrent(int index);
    [[nodiscard]] QAbstractButton& segment(int index) const { return *m_segments[index]; }

    static constexpr int kSlideMs = 160;

Q_SIGNALS:
    // A segment was tapped (also the chosen one).
    void tapped(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QAbstractButton* m_segments[2];
    QVariantAnimation* m_slide;
    int m_current = 0;
    qreal m_fill = 0; // 0 under the first segment, 1 under the second
};

} // namespace dadav
