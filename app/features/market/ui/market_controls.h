// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

class QHBoxLayout;
class QLineEdit;

namespace dadav {

class ProviderContainer;

// A market chip: the sort chips (the current one in cyan with its direction's arrow), the
// steadiness filter chips (selected in their class colour, labels in capitals) and the finder's
// sort chips (cyan, no arrow).
class MarketChip final : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        QColor colour;
        QColor idleLabel;
        bool capitals = false;
        qreal wash = 0.12;
    };
    [[nodiscard]] static Look sortLook();
    // Green for "Steady", amber for "Moderate", red for any other class.
    [[nodiscard]] static Look steadinessLook(const QString& label);

    MarketChip(const QString& label, const QString& key, Look look, QWidget* parent = nullptr);
    void setSelected(bool selected);
    [[nodiscard]] bool isSelected() const { return m_selected; }
    // The arrow of the selected sort chip: up when ascending; none for no arrow.
    void setDirection(std::optional<bool> ascending);
    [[nodiscard]] QString shownText() const;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
    Look m_look;
    bool m_selected = false;
    std::optional<bool> m_ascending;
};

// A row of chips that scrolls sideways.
[[nodiscard]] QWidget* marketChipRow(const std::vector<MarketChip*>& chips, QWidget* parent);

// The search field, the sort chips and (for brands) the steadiness filter chips over a value list.
// The screen keeps the state; the bar shows it (`show`) and hands every change up. Keys: the field
// "<prefix>Search", the chips "<prefix>Sort<label>" and "<prefix>Filter<class>".
class ValueControlsBar : public QWidget {
    Q_OBJECT
public:
    // The sort the bar shows and whether it is ascending; the filter set for the filter chips.
    void show(int sort, bool ascending, const QSet<QString>& filter = {});
    [[nodiscard]] QLineEdit& search() const { return *m_search; }

Q_SIGNALS:
    void queryChanged(const QString& text);
    void sortChanged(int sort);
    void ascendingChanged(bool ascending);
    void filterChanged(const QSet<QString>& filter);

protected:
    ValueControlsBar(ProviderContainer& container, const QString& prefix, const QString& hint,
                     const QStringList& sortLabels, bool withFilter, QWidget* parent);

private:
    ProviderContainer& m_container;
    QLineEdit* m_search = nullptr;
    std::vector<MarketChip*> m_sorts;
    std::vector<MarketChip*> m_filters;
    int m_sort = 0;
    bool m_ascending = false;
    QSet<QString> m_filter;
};

// "Search brands…", the five sorts of `BrandSort` ("Median", "Sales", "Models", "Steady", "Name")
// and the filter chips "Steady", "Moderate", "Volatile".
class BrandControlsBar final : public ValueControlsBar {
public:
    explicit BrandControlsBar(ProviderContainer& container, QWidget* parent = nullptr);
};

// "Search models…" and the three sorts of `ModelSort`; no filter.
class ModelControlsBar final : public ValueControlsBar {
public:
    explicit ModelControlsBar(ProviderContainer& container, QWidget* parent = nullptr);
};

} // namespace dadav
