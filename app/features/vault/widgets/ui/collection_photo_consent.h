// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/knife.h"

#include <QCoroTask>

class QWidget;

namespace dadav {

class ProviderContainer;

// Asks whether the item's cover photo may be published. For now a stand-in sheet (key
// "collectionPhotoConsent") naming the item; it completes when the sheet closes.
QCoro::Task<void> showCollectionPhotoConsent(QWidget* context, ProviderContainer& container, Knife item);

} // namespace dadav
