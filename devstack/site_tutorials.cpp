// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/site_tutorials.h"

#include <nlohmann/json.hpp>

#include <QBuffer>
#include <QImage>
#include <QPainter>

namespace dadav::devstack {

namespace {

// Serves a tutorial catalogue as JSON and the header picture it points to, both built in code with
// no files on disk. tutorialsSite() picks by exact path: the catalogue is put together anew for
// each request, while the picture is painted on the first one and kept. The catalogue's `artwork`
// entry has to stay equal to the picture's path in tutorialsSite(), and each video's `category` is
// the id of a listed category.
Json tutorialsCatalogFile() {
    // All the arguments are plain C strings, so two given in the wrong order still compile.
    const auto video = [](const char* id, const char* videoId, const char* title, const char* description,
                          const char* platform, const char* category) {
        return Json{{"id", id},
                    {"videoId", videoId},
                    {"title", title},
                    {"description", description},
                    {"platform", platform},
                    {"category", category}};
    };
    return Json{
        {"version", 1},
        {"artwork", "/tutorials/header.png"},
        {"categories", Json::array({Json{{"id", "vault"}, {"label", "Your vault"}},
                                    Json{{"id", "labels"}, {"label", "Labels"}}})},
        {"videos", Json::array({video("add-item", "dQw4w9WgXcQ", "Add your first knife",
                                      "Photograph it, name it and file it in a sub-vault.", "web", "vault"),
                                video("sub-vaults", "M7lc1UVf-VE", "Sort with sub-vaults",
                                      "Group your carry by pocket, season or wheel.", "iphone", "vault"),
                                video("print-labels", "9bZkp7q19f0", "Print inventory labels",
                                      "Pick a sheet, choose the fields and print.", "web", "labels"),
                                video("scan-labels", "kJQP7kiw5Fk", "Scan a label",
                                      "Point the phone at a label to open its item.", "iphone", "labels"),
                                video("export", "JGwWNGJdvx8", "Export the vault",
                                      "A spreadsheet of everything you own.", "web", "vault")})}};
}

QByteArray tutorialsHeaderPng() {
    QImage image(640, 320, QImage::Format_RGB32);
    image.fill(QColor(0x0B, 0x0F, 0x14));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x00, 0xE5, 0xFF));
    // The centre is the middle of the 640 by 320 image, so the disc spans 230 to 410 across and 70
    // to 250 down.
    painter.drawEllipse(QPointF(320, 160), 90, 90);
    // Painting has to end before the image is saved below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

std::optional<HttpReply> tutorialsSite(const HttpRequest& request) {
    if (request.method != "GET")
        return std::nullopt;
    if (request.path == u"/tutorials/catalog.json")
        return HttpReply::json(200, tutorialsCatalogFile());
    if (request.path == u"/tutorials/header.png") {
        // A local static is initialised once, even when the first requests come from several
        // threads; later replies reuse its bytes.
        static const QByteArray png = tutorialsHeaderPng();
        HttpReply reply;
        reply.body = png;
        reply.with("Content-Type", "image/png");
        return reply;
    }
    return std::nullopt;
}

} // namespace dadav::devstack
