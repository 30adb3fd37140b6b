// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <stdexcept>

namespace dadav {

// The interface kinds a connectivity check reports.
namespace connectivity_kind {
inline const QString kWifi = QStringLiteral("wifi");
inline const QString kEthernet = QStringLiteral("ethernet");
inline const QString kMobile = QStringLiteral("mobile");
inline const QString kBluetooth = QStringLiteral("bluetooth");
inline const QString kOther = QStringLiteral("other");
// No network interface at all.
inline const QString kNone = QStringLiteral("none");
} // namespace connectivity_kind

// The platform could not tell the device's network state.
class ConnectivityCheckError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The platform's connectivity service: the interface kinds the device has now, and their changes.
class Connectivity : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Throws ConnectivityCheckError when the state is unknown.
    [[nodiscard]] virtual QCoro::Task<QStringList> check() = 0;

Q_SIGNALS:
    void resultsChanged(const QStringList& results);
};

// True when any kind is other than "none".
[[nodiscard]] bool hasNetworkInterface(const QStringList& results);

} // namespace dadav
