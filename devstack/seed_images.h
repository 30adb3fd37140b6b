// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace dadav::devstack {

class Database;
class StorageService;

// Paints a small PNG for every demo cover and gallery photo that names a missing object of the
// "knife-covers" bucket, so that the demo vault shows pictures without any download. Answers the
// number of images written.
int paintSeedImages(Database& db, StorageService& storage, const QString& backendUrl);

} // namespace dadav::devstack
