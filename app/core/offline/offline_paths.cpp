// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/offline/offline_paths.h"

#include <QByteArray>

#include <stdexcept>

namespace dadav {

std::string encodeOfflineName(const QString& text) {
    return text.toUtf8()
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

std::filesystem::path offlineCacheRoot(const std::filesystem::path& applicationSupport) {
    return applicationSupport / "dadav_offline_v1";
}

std::filesystem::path offlineMemberFolder(const std::filesystem::path& applicationSupport,
                                          const QString& member) {
    if (member.isEmpty())
        throw std::invalid_argument("offline data needs a member id");
    return offlineCacheRoot(applicationSupport) / encodeOfflineName(member);
}

std::filesystem::path offlineOutboxFolder(const std::filesystem::path& applicationSupport,
                                          const QString& member) {
    return offlineMemberFolder(applicationSupport, member) / kOfflineOutboxFolder;
}

} // namespace dadav
