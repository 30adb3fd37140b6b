// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

#include <memory>

namespace dadav {

inline const QString kBackendNotConfiguredText = QStringLiteral("Backend not configured.");

// The engine's root widget from the first moment: an empty near-black page that start-up fills.
[[nodiscard]] std::unique_ptr<QWidget> createStartupRoot();
// Replaces what the page shows.
void setStartupContent(QWidget& root, QWidget* content);

// Stands in for the root view until it lands: the app's name and whether a backend is there.
[[nodiscard]] QWidget* createPlaceholderRootView(bool backendConfigured);
// One line saying start-up failed and why.
[[nodiscard]] QWidget* createStartupErrorView(const QString& reason);

} // namespace dadav
