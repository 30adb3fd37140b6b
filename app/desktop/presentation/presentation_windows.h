// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace dadav::engine {
class BinaryMessenger;
}

namespace dadav {

inline const QString kInvalidPresentationRequest = QStringLiteral("Invalid desktop presentation request.");

// Whether the host would take this request: a known kind, a show token, an empty or valid audience
// token, and a title of at most 120 UTF-16 units without control characters that is not only
// white space.
[[nodiscard]] bool isValidPresentationRequest(const QString& kind, const QString& token, const QString& title,
                                              const QString& audienceToken);

// Asks the host for a presentation window ("open" on "app.dadav/presentation_windows") and waits
// until it is open. A request that fails the checks above fails with ArgumentError
// (kInvalidPresentationRequest) before anything is sent; a refusal of the host fails with
// HostCallError carrying its code ("invalid_arguments", "open_failed", "window_unavailable",
// "update_pending").
[[nodiscard]] QCoro::Task<void> openDesktopPresentationWindow(engine::BinaryMessenger& messenger,
                                                              QString kind, QString token, QString title,
                                                              std::optional<QString> audienceToken);

// Asks the host to close every presentation window of this main window ("closeAll" on
// "app.dadav/presentation_windows"). Fails with the host's error, for instance "window_unavailable"
// while the host closes.
[[nodiscard]] QCoro::Task<void> closeAllDesktopPresentationWindows(engine::BinaryMessenger& messenger);

} // namespace dadav
