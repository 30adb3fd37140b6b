// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/offline_image_sizing.h"

#include <gtest/gtest.h>

#include <limits>

namespace dadav {
namespace {

// Checks the sizing rules with worked numbers; no picture is decoded, since the functions under
// test need only sizes. The tests follow the chain in order: the width alone, then the whole
// decode size, then the bounding and the final size for a given source. The two constants stand
// for an unbounded layout and for a value that is not a number, both of which count as unusable.
constexpr double kUnbounded = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(OfflineImageSizingTest, DecodeWidthIsTheShownWidthInPixelsOr1080) {
    // 100.2 x 2 is 200.4, so rounding to nearest would give 200; 201 shows that the width is
    // rounded up.
    EXPECT_EQ(offlineImageDecodeWidth(100.2, 2), 201);
    EXPECT_EQ(offlineImageDecodeWidth(40, 1.5), 60);
    // The ratio of 2 must not double the fallback, which is already in pixels.
    for (const auto unusable : {std::optional<double>(), std::optional(0.0), std::optional(-3.0),
                                std::optional(kNaN), std::optional(kUnbounded)})
        EXPECT_EQ(offlineImageDecodeWidth(unusable, 2), 1080);
}

TEST(OfflineImageSizingTest, DecodeSizeFromWhatTheViewAsksForAndTheSpaceItHas) {
    struct Case {
        const char* what;
        OfflineImageSizeRequest request;
        OfflineImageDecodeSize expected;
    };
    // The NaN height with a known width expects no height at all, not the 600 that maxHeight would
    // give. Without a width, an asked height of 30 wins over a maxHeight of 240.
    const std::vector<Case> cases = {
        {"explicit width wins",
         {.width = 100, .height = 50, .decodeWidth = 640, .pixelRatio = 2},
         {640, {}, false}},
        {"full resolution", {.width = 100, .fullResolution = true, .pixelRatio = 2}, {{}, {}, false}},
        {"shown width and height", {.width = 100.5, .height = 50, .pixelRatio = 2}, {201, 100, true}},
        {"shown width only",
         {.width = 100, .height = kNaN, .pixelRatio = 2, .maxHeight = 300},
         {200, {}, true}},
        {"no width, unbounded",
         {.pixelRatio = 2, .maxWidth = kUnbounded, .maxHeight = kUnbounded},
         {1080, {}, true}},
        {"no width, in a box", {.pixelRatio = 2, .maxWidth = 320, .maxHeight = 240}, {640, 480, true}},
        {"no width, a height",
         {.height = 30, .pixelRatio = 1, .maxWidth = 320, .maxHeight = 240},
         {320, 30, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(offlineImageDecodeSize(c.request), c.expected) << c.what;
}

TEST(OfflineImageSizingTest, BoundingCapsUncoveredBoxesAndCoversCoveredOnes) {
    using Kind = ImageBounding::Kind;
    // One 3000 x 3000 request is bounded both ways, so the differing results come from the fit
    // alone: Contain reduces the box to 2508 a side, while Cover passes it on whole.
    const auto box = offlineImageDecodeSize({.width = 1500, .height = 1500, .pixelRatio = 2});
    ASSERT_EQ(box, (OfflineImageDecodeSize{3000, 3000, true}));
    EXPECT_EQ(offlineImageBounding(box, BoxFit::Contain), (ImageBounding{Kind::Inside, {2508, 2508}}));
    EXPECT_EQ(offlineImageBounding(box, BoxFit::Cover), (ImageBounding{Kind::Cover, {3000, 3000}}));
    EXPECT_EQ(boundedDecodeSize(offlineImageBounding(box, BoxFit::Contain), {6000, 6000}), QSize(2508, 2508));

    const auto unbounded =
        offlineImageDecodeSize({.pixelRatio = 1, .maxWidth = kUnbounded, .maxHeight = kUnbounded});
    // Without a height the fit has no say, and the width bound decides: 3000 x 1080 / 4000 is 810.
    EXPECT_EQ(boundedDecodeSize(offlineImageBounding(unbounded, BoxFit::Cover), {4000, 3000}),
              QSize(1080, 810));
    // Only a width known: at most 1080 wide even on a wide screen.
    const auto wide = offlineImageDecodeSize({.width = 900, .pixelRatio = 2});
    EXPECT_EQ(offlineImageBounding(wide, BoxFit::Cover), (ImageBounding{Kind::Width, {1080, 0}}));
    // Explicit sizes stand as given, without the 1080 bound, and nothing is upscaled.
    const auto explicitWidth = offlineImageDecodeSize({.decodeWidth = 2000});
    EXPECT_EQ(boundedDecodeSize(offlineImageBounding(explicitWidth, BoxFit::Cover), {4000, 2000}),
              QSize(2000, 1000));
    // The source is narrower than the 2000 asked for, so it keeps its own 800 x 400.
    EXPECT_EQ(boundedDecodeSize(offlineImageBounding(explicitWidth, BoxFit::Cover), {800, 400}),
              QSize(800, 400));
    // The width of 10 must be ignored, because fullResolution is looked at before any shown size.
    const auto full = offlineImageDecodeSize({.width = 10, .fullResolution = true});
    EXPECT_EQ(boundedDecodeSize(offlineImageBounding(full, BoxFit::Contain), {5000, 4000}),
              QSize(5000, 4000));
    // Fitting inside a box keeps the aspect ratio.
    EXPECT_EQ(boundedDecodeSize({Kind::Inside, {400, 400}}, {800, 200}), QSize(400, 100));
}

} // namespace
} // namespace dadav
