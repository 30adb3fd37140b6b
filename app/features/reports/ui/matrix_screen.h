// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/steels.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace dadav {

class Haptics;
class ProviderContainer;
class SteelFilterList;
class SteelRadar;

inline const QString kMatrixStartActive = QStringLiteral("magnacut");
inline const QString kMatrixStartCompared = QStringLiteral("s30v");

// The active steel of `key`, CPM MagnaCut when the key names none.
[[nodiscard]] const Steel& matrixActiveSteel(const QString& key);
// The compared steel of `key`; none without a key or when it names no steel.
[[nodiscard]] const Steel* matrixComparedSteel(const std::optional<QString>& key);

// One difference of the active steel's score over the compared steel's, rounded to one decimal.
struct SteelDelta {
    QString caption; // "EDGE", "TOUGH", "CORR", "SHARP"
    QString text;    // "+1.5", "-2.0", "0.0"
    int sign = 0;
    friend bool operator==(const SteelDelta&, const SteelDelta&) = default;
};
[[nodiscard]] std::array<SteelDelta, 4> steelDeltas(const Steel& active, const Steel& compared);
// The accent above zero, red below, grey at zero.
[[nodiscard]] QColor steelDeltaColour(int sign);

// "/vault/matrix": one steel of the table studied and set against a second: the radar of both, the
// active steel's hardness, family and note, its tested hardness, the four differences, and two
// filterable lists to pick them.
// Keys: "matrixAppBar", "steelRadar", "matrixSteelName", "matrixSteelHrc", "matrixSteelNote",
// "hardnessLookup", "matrixDelta" (the section), "matrixDeltaCaption", "matrixDeltaEdge",
// "matrixDeltaTough", "matrixDeltaCorr", "matrixDeltaSharp" (the figures), "matrixActiveList",
// "matrixCompareList" (each a `SteelFilterList`), "matrixClearCompare".
class MatrixScreen final : public QWidget {
    Q_OBJECT

public:
    explicit MatrixScreen(ProviderContainer& container, QWidget* parent = nullptr);
    ~MatrixScreen() override;

    [[nodiscard]] const QString& activeKey() const { return m_activeKey; }
    [[nodiscard]] const std::optional<QString>& comparedKey() const { return m_comparedKey; }

private:
    void pickActive(const QString& key);
    void pickCompared(const QString& key);
    void clearCompared();
    void refresh();
    void leave();

    ProviderContainer& m_container;
    std::shared_ptr<Haptics> m_haptics;
    QString m_activeKey = kMatrixStartActive;
    std::optional<QString> m_comparedKey = kMatrixStartCompared;
    QString m_lookupKey;

    SteelRadar* m_radar = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_hrc = nullptr;
    QLabel* m_note = nullptr;
    QVBoxLayout* m_lookupSlot = nullptr;
    QPointer<QWidget> m_lookup;
    QWidget* m_delta = nullptr;
    QLabel* m_deltaCaption = nullptr;
    std::array<QLabel*, 4> m_deltaFigures{};
    QPushButton* m_clear = nullptr;
    SteelFilterList* m_activeList = nullptr;
    SteelFilterList* m_compareList = nullptr;
};

} // namespace dadav
