// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/camera/multimedia_camera.h"

#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace dadav {
namespace {

// CI machines have no camera: what runs there is the listing and the refusal of a name the
// platform does not offer.
TEST(MultimediaCameraTest, ANameThePlatformDoesNotListIsRefused) {
    MultimediaCameraFacility facility;
    const QStringList names = test::runTask(facility.cameraNames());
    const QString missing = QStringLiteral("No such camera ") + QString::number(names.size());
    EXPECT_FALSE(names.contains(missing));
    EXPECT_THROW((void)test::runTask(facility.open(missing)), CameraFacilityError);
}

} // namespace
} // namespace dadav
