// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/network_information_connectivity.h"

#include <QLoggingCategory>

namespace dadav {

namespace {

Q_LOGGING_CATEGORY(lcConnectivity, "dadav.connectivity")

QNetworkInformation* loadBackend() {
    if (QNetworkInformation::instance() ||
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability) ||
        QNetworkInformation::loadDefaultBackend())
        return QNetworkInformation::instance();
    qCInfo(lcConnectivity) << "No network information backend; the device counts as online";
    return nullptr;
}

} // namespace

std::optional<QStringList> connectivityKindsFor(QNetworkInformation::Reachability reachability,
                                                QNetworkInformation::TransportMedium medium) {
    using R = QNetworkInformation::Reachability;
    using M = QNetworkInformation::TransportMedium;
    switch (reachability) {
    case R::Unknown:
        return std::nullopt;
    case R::Disconnected:
        return QStringList{connectivity_kind::kNone};
    case R::Local:
    case R::Site:
    case R::Online:
        break;
    }
    switch (medium) {
    case M::Ethernet:
        return QStringList{connectivity_kind::kEthernet};
    case M::WiFi:
        return QStringList{connectivity_kind::kWifi};
    case M::Cellular:
        return QStringList{connectivity_kind::kMobile};
    case M::Bluetooth:
        return QStringList{connectivity_kind::kBluetooth};
    case M::Unknown:
        break;
    }
    return QStringList{connectivity_kind::kOther};
}

NetworkInformationConnectivity::NetworkInformationConnectivity(QObject* parent)
    : Connectivity(parent)
    , m_info(loadBackend()) {
    if (!m_info)
        return;
    connect(m_info, &QNetworkInformation::reachabilityChanged, this, [this] { reportChange(); });
    connect(m_info, &QNetworkInformation::transportMediumChanged, this, [this] { reportChange(); });
}

std::optional<QStringList> NetworkInformationConnectivity::current() const {
    if (!m_info)
        return std::nullopt;
    return connectivityKindsFor(m_info->reachability(), m_info->transportMedium());
}

QCoro::Task<QStringList> NetworkInformationConnectivity::check() {
    const auto results = current();
    if (!results)
        throw ConnectivityCheckError("The network state is unknown");
    co_return *results;
}

void NetworkInformationConnectivity::reportChange() {
    if (const auto results = current())
        Q_EMIT resultsChanged(*results);
}

} // namespace dadav
