// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHashFunctions>
#include <QMetaType>
#include <QString>

namespace dadav {

// One model of the market: the key of its value read, and the hand-off with which its value page
// and the comparison are opened (the router's `MarketPair`).
struct ModelKey {
    QString brand;
    QString model;

    friend bool operator==(const ModelKey&, const ModelKey&) = default;
};

[[nodiscard]] inline size_t qHash(const ModelKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.brand, key.model);
}

} // namespace dadav

Q_DECLARE_METATYPE(dadav::ModelKey)
