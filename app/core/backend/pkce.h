// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

namespace dadav::pkce {

// A fresh code verifier: 43 characters of base64url from 32 random bytes of the system source.
[[nodiscard]] QByteArray makeVerifier();
// The "s256" challenge: base64url without padding of the verifier's SHA-256.
[[nodiscard]] QByteArray challengeOf(const QByteArray& verifier);

} // namespace dadav::pkce
