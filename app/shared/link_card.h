// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shared/dadav_browser.h"
#include "shared/glass_panel.h"

#include <QUrl>

#include <memory>

namespace dadav {

class Haptics;

// A glass card that links out to a community page: title and subtitle, the action label ("JOIN")
// and a chevron. A tap plays a selection click and hands the link to the URL opener without
// waiting; a failure shows nothing.
class LinkCard final : public GlassPanel {
    Q_OBJECT
public:
    struct Content {
        QString title;
        QString subtitle;
        QUrl link;
        QString actionLabel = QStringLiteral("JOIN");
    };

    explicit LinkCard(Content content, std::shared_ptr<Haptics> haptics = nullptr, QWidget* parent = nullptr,
                      UrlOpener opener = systemUrlOpener());

    [[nodiscard]] const Content& content() const { return m_content; }

private:
    void open();

    Content m_content;
    std::shared_ptr<Haptics> m_haptics;
    UrlOpener m_opener;
};

} // namespace dadav
