// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QString>

#include <memory>
#include <optional>

namespace dadav {

class BackendClient;

inline const QString kStudioImageBucket = QStringLiteral("knife-covers");
inline const QString kStudioImageSignIn = QStringLiteral("Sign in to upload an image.");
inline const QString kStudioImageAccountChanged = QStringLiteral("Your account changed. Try again.");
inline const QString kStudioImageNotShareable = QStringLiteral("This image cannot be shared on stream.");
inline const QString kStudioImageUnreadable = QStringLiteral("This image could not be read.");
// The longer side a studio image is stored at, at most.
inline constexpr int kStudioImageMaxEdge = 1600;

// The one road of an image into public storage: decoded at its target size (never held larger),
// stored as PNG in "knife-covers" at "<user id>/<folder>/<microseconds since the epoch>.png", and
// answered as its public address, which must pass the share-safe image policy. Fails with
// ArgumentError naming "folder" unless the folder matches ^[a-z0-9-]+$, StateError with the texts
// above when nobody is signed in, when the member changed meanwhile, or the address is not
// share-safe, and ArgumentError kStudioImageUnreadable for bytes that are no picture.
// The picture decoded at most kStudioImageMaxEdge pixels on its longer side, upright, as PNG bytes,
// made on a worker thread; empty for bytes that are no picture.
[[nodiscard]] QFuture<QByteArray> prepareStudioImage(QByteArray bytes);

[[nodiscard]] QCoro::Task<QString> uploadStudioImage(QByteArray bytes, std::shared_ptr<BackendClient> backend,
                                                     QString folder);

// Whether the token is a board's share token as presentation windows accept it: 32 digits of 0-9
// and a-f, lower case.
[[nodiscard]] bool presentationTokenIsValid(const std::optional<QString>& token);

} // namespace dadav
