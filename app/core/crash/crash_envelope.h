// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/json/json.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <vector>

namespace dadav::crash {

// The crash-report service's envelope: a header line of JSON, then per item a JSON header line
// (with "type" and the payload's byte "length") and the payload bytes.
struct EnvelopeItem {
    Json header;
    QByteArray payload;

    [[nodiscard]] QString type() const;
};

struct Envelope {
    Json header = Json::object();
    std::vector<EnvelopeItem> items;

    // One envelope holding one event, its id repeated in the header beside the client's `sdk`.
    [[nodiscard]] static Envelope forEvent(const Json& event, const Json& sdk);

    [[nodiscard]] QByteArray serialize() const;
    // Throws JsonFormatError for a header that is not JSON or a payload shorter than its length.
    [[nodiscard]] static Envelope parse(const QByteArray& bytes);
};

} // namespace dadav::crash
