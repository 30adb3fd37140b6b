// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/connectivity.h"

#include <QNetworkInformation>

#include <optional>

namespace dadav {

// The kinds for one reading of the platform's network information; none when it cannot tell.
[[nodiscard]] std::optional<QStringList> connectivityKindsFor(QNetworkInformation::Reachability reachability,
                                                              QNetworkInformation::TransportMedium medium);

// Connectivity over Qt's network information backend of the platform. Without a backend every
// check fails (the device then counts as online) and no change is reported.
class NetworkInformationConnectivity final : public Connectivity {
    Q_OBJECT

public:
    explicit NetworkInformationConnectivity(QObject* parent = nullptr);

    QCoro::Task<QStringList> check() override;

private:
    [[nodiscard]] std::optional<QStringList> current() const;
    void reportChange();

    QNetworkInformation* m_info = nullptr;
};

} // namespace dadav
