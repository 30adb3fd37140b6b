// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QWidget>

#include <memory>

namespace dadav {

class Haptics;

// The engine's root widget from the first moment: an empty near-black page that start-up fills,
// made in `parent` (the engine's view parent) when there is one.
[[nodiscard]] std::unique_ptr<QWidget> createStartupRoot(QWidget* parent = nullptr);
// Replaces what the page shows; `content` may already be the root's child (made in place).
void setStartupContent(QWidget& root, QWidget* content);

// The pages below are made in `parent`, the root they go into: a finished page that moves is
// restyled and repolished whole once more.

// What a window shows when start-up found no usable backend: the sign-in screen saying so.
[[nodiscard]] QWidget* createUnconfiguredView(std::shared_ptr<Haptics> haptics, QWidget* parent = nullptr);
// The start-up page while the stored session waits on the desktop keyring: the wordmark and the
// line saying so, so that the window is never blank while a keyring prompt is open.
[[nodiscard]] QWidget* createKeyringWaitView(QWidget* parent = nullptr);
// One line saying start-up failed and why.
[[nodiscard]] QWidget* createStartupErrorView(const QString& reason, QWidget* parent = nullptr);

} // namespace dadav
