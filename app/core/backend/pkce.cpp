// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/backend/pkce.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <array>

namespace dadav::pkce {

namespace {

constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

} // namespace

QByteArray makeVerifier() {
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.data()), int(words.size() * sizeof(quint32)))
        .toBase64(kBase64Url);
}

QByteArray challengeOf(const QByteArray& verifier) {
    return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256).toBase64(kBase64Url);
}

} // namespace dadav::pkce
