// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A board answer as the server sends it, with covers in the seller's folder of the scripted
// backend's storage (a member's folder, as every stored cover is), for the widget tests and their
// gallery shots.

#include "core/json/json.h"
#include "testing/encoded_image.h"
#include "testing/scripted_http_server.h"

#include <nlohmann/json.hpp>

#include <QColor>
#include <QHash>
#include <QSize>
#include <QString>
#include <QUrlQuery>

#include <memory>

namespace dadav::test {

// Supplies a fixed board answer and the pictures it refers to, so that widget tests load covers
// over HTTP as the app does. caseBoardAnswer() writes cover addresses under the given backend and
// this folder, and serveCaseCovers() registers images at the same paths, so the folder and file
// names must stay equal in both. The backend passed to one has to be the server whose url is
// passed to the other, or the tiles stay without pictures.
inline const QString kCaseCoverFolder = QStringLiteral("5f1c2d3e-4a5b-4c6d-8e7f-a1b2c3d4e5f6/");

// Returns the JSON text of two wanted listings, one to be dropped, and one want. The seller
// parameter sets the owner of k1 alone, which lets a test make that listing belong to a member of
// its choice.
inline QByteArray caseBoardAnswer(const QString& backend, const QString& seller = QStringLiteral("u-ava")) {
    // Captures backend by reference, which is fine because the lambda is used only while the
    // answer is being built. It returns a std::string, the form the JSON library stores.
    const auto cover = [&backend](const char* name) {
        return QString(backend + QStringLiteral("/storage/v1/object/public/knife-covers/") +
                       kCaseCoverFolder + QString::fromLatin1(name))
            .toStdString();
    };
    // The dates interleave the two lists: k1 on 4 March, w1 on 3 March, k2 on 2 March, so a
    // newest-first board must place the want between the listings. k2 leaves out handle, variant,
    // note and comment count and has a fractional price, to exercise the optional fields. The
    // third listing differs by the "mirrored/" part of its cover path, and no picture is
    // registered for it.
    const Json answer{{"items", Json::array({{{"knife_id", "k1"},
                                              {"seller_id", seller.toStdString()},
                                              {"handle", "ava"},
                                              {"brand", "Spyderco"},
                                              {"model", "Shaman"},
                                              {"variant", "S90V"},
                                              {"ask_kind", "sell"},
                                              {"ask_price", 215},
                                              {"ask_currency", "USD"},
                                              {"ask_note", "Carried twice, box and papers."},
                                              {"cover_image_url", cover("k1.png")},
                                              {"for_sale_at", "2026-03-04T10:00:00Z"},
                                              {"view_count", 42},
                                              {"comment_count", 3}},
                                             {{"knife_id", "k2"},
                                              {"seller_id", "u-ben"},
                                              {"display_name", "Ben"},
                                              {"brand", "Benchmade"},
                                              {"model", "Bugout"},
                                              {"ask_kind", "both"},
                                              {"ask_price", 120.5},
                                              {"ask_currency", "EUR"},
                                              {"cover_image_url", cover("k2.png")},
                                              {"for_sale_at", "2026-03-02T10:00:00Z"},
                                              {"view_count", 1}},
                                             {{"knife_id", "hidden"},
                                              {"seller_id", "u-ben"},
                                              {"brand", "Mirror"},
                                              {"model", "Copy"},
                                              {"cover_image_url", cover("mirrored/x.png")}}})},
                      {"wants", Json::array({{{"id", "w1"},
                                              {"user_id", "u-cat"},
                                              {"handle", "cat"},
                                              {"title", "ISO Shaman in S90V"},
                                              {"brand", "Spyderco"},
                                              {"model", "Shaman"},
                                              {"budget", 200},
                                              {"currency", "USD"},
                                              {"body", "Condition: lightly carried is fine."},
                                              {"created_at", "2026-03-03T10:00:00Z"},
                                              {"view_count", 7},
                                              {"comment_count", 1}}})}};
    return dumpJson(answer);
}

// The covers at their public addresses and through the site's member-media path (by its "path").
inline void serveCaseCovers(ScriptedHttpServer& backend, ScriptedHttpServer* site = nullptr) {
    // Flat and clearly different colours let a test recognise a cover by a single pixel. The board
    // test searches for the k1 value, so change both together.
    const struct {
        const char* name;
        QColor colour;
    } covers[] = {{"k1.png", QColor(0x3A, 0x6E, 0x8F)}, {"k2.png", QColor(0x8F, 0x5A, 0x3A)}};
    // Shared ownership, because the media handler below keeps the table and answers requests after
    // this function has returned.
    auto byPath = std::make_shared<QHash<QString, ScriptedResponse>>();
    for (const auto& c : covers) {
        ScriptedResponse image;
        image.status = 200;
        image.headers = {{"Content-Type", "image/png"}};
        // A 4:3 picture in one colour; PNG is lossless, so the decoded pixels match the colour
        // exactly.
        image.body = filledImage(QSize(400, 300), c.colour, "PNG");
        const QString path = kCaseCoverFolder + QString::fromLatin1(c.name);
        backend.on("GET", QStringLiteral("/storage/v1/object/public/knife-covers/") + path, image);
        byPath->insert(path, image);
    }
    // The site is optional: a test that loads covers just from their public addresses passes none,
    // and the table is then dropped on return.
    if (site)
        site->on("GET", QStringLiteral("/api/media"), [byPath](const RecordedRequest& request) {
            // Fully decoded, so that a path sent with its slash as %2F still equals the plain key,
            // folder, slash and file name, stored above.
            const QString path =
                QUrlQuery(request.query).queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
            // A path outside the table, such as the mirrored cover's, gets a 404 with a JSON body
            // instead of a picture.
            return byPath->value(path, ScriptedResponse::json(404, R"({"error":"not_found"})"));
        });
}

} // namespace dadav::test
