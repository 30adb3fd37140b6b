// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "devstack/http_exchange.h"

#include <optional>

namespace dadav::devstack {

// The site's player page "/creator-embed.html" and its stand-in video frame
// "/creator-embed-frame.html", our own small pages for the in-app players. The page reads `v`, `t`,
// `active` and `visible` ("true"/"false" or "1"/"0"), shows the frame, keeps what it is told in
// `window.dadavEmbed` (`active`, `visible`, every `told` {active, visible}, every `reports` entry)
// and defines `dadavPlayback.setActive(active, visible)`. While active it reports a watch session
// through `dadavHandlers.creatorPlayback(t, {session_id, total_seconds}, final)`: once when it opens
// active, and as a final report when it is told to stop. The frame keeps every message posted to it
// in `window.dadavFrameMessages` and whether it could see the page's handlers. GET only; none for
// any other path.
[[nodiscard]] std::optional<HttpReply> creatorEmbedSite(const HttpRequest& request);

} // namespace dadav::devstack
