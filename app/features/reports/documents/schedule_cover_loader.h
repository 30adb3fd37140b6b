// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The cover thumbnails that the collection report and the insurance schedule print: one optional
// JPEG per line, fetched at most six at a time, each within 8 seconds and 10 MiB, member media
// through the web API's "/api/media" at a width of 320, and shrunk to at most 256 pixels a side.
// A cover that cannot be had leaves its slot empty; the loader never fails.

#include "core/async/clock.h"
#include "features/reports/documents/documents.h"

#include <QByteArray>
#include <QCoroTask>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dadav {

class ApiClient;

inline constexpr int kCoverDownloadsAtOnce = 6;
inline constexpr std::int64_t kCoverMaxBytes = 10'485'760;
inline constexpr std::int64_t kCoverMaxPixels = 25'165'824;
inline constexpr int kCoverThumbnailSide = 256;
inline constexpr int kCoverThumbnailQuality = 82;
inline constexpr int kCoverDecodeQuality = 49;
inline constexpr qsizetype kCoverAsItIsMaxBytes = 262'144;
inline constexpr std::chrono::seconds kCoverDeadline{8};

// Where covers come from: the web-API client (none: every slot stays empty), the backend's
// address that member media references are recognised by, and the clock of the deadline.
struct CoverSource {
    std::shared_ptr<ApiClient> api;
    QUrl project;
    Clock* clock = nullptr; // the system clock when null
};

using CoverSlots = std::vector<std::optional<QByteArray>>;

// Told of each line whose slot is final (filled or left empty), as it becomes so, in no particular
// order, on the thread that awaits the loader. Lines settled before any fetch (no client, no
// line) are not told of.
using CoverSettled = std::function<void(size_t line, const std::optional<QByteArray>& thumbnail)>;

[[nodiscard]] QCoro::Task<CoverSlots> loadScheduleCoverImages(std::vector<ScheduleLine> lines,
                                                              CoverSource source, CoverSettled settled = {});

// The JPEG thumbnail of an image file (upright, longer side at most 256, quality 82); a whole,
// upright JPEG that already fits is kept as it is. None for no recognised format, a bad or
// oversized header, or no frame. Throws when the codec fails.
[[nodiscard]] std::optional<QByteArray> scheduleCoverThumbnail(const QByteArray& bytes);

} // namespace dadav
