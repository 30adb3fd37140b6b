// SPDX-License-Identifier: GPL-3.0-or-later
#include "devstack/site_creator_embed.h"

namespace dadav::devstack {

namespace {

// Answers two small HTML pages for trying out a video player: an outer page with a watch-session
// script, and the frame page it embeds. A GET for either path returns fixed text; the behaviour
// lives in the JavaScript, which keeps its state in one `embed` object. On load the script sets
// the frame's address and, if opened active, sends a first report; later each change from active
// to inactive sends a final one under the same random session id. The seconds count reports, not
// time: 1 on opening active, 2 on the stop that follows.
const char* const kCreatorEmbedPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Creator player</title>
<style>
html,body{margin:0;height:100%;background:transparent;color:#C9CED8;font:13px monospace}
#frame{display:block;width:100%;height:85%;border:0}
#state{margin:4px 8px;white-space:pre-wrap}
</style></head>
<body>
<iframe id="frame" allow="autoplay; encrypted-media; picture-in-picture" allowfullscreen></iframe>
<div id="state"></div>
<script>
(function () {
  var query = new URLSearchParams(location.search);
  function flag(text) { return text === 'true' || text === '1'; }
  var token = query.get('t') || '';
  var embed = {
    video: query.get('v') || '',
    active: flag(query.get('active')),
    visible: flag(query.get('visible')),
    told: [],
    reports: []
  };
  window.dadavEmbed = embed;
  var digits = '0123456789abcdef';
  var session = '';
  for (var i = 0; i < 36; i++)
    session += (i === 8 || i === 13 || i === 18 || i === 23) ? '-' : digits[Math.floor(Math.random() * 16)];
  var seconds = 0;
  function show() {
    document.getElementById('state').textContent = 'video ' + embed.video + ' · active ' + embed.active +
        ' · visible ' + embed.visible + ' · told ' + embed.told.length + ' · reports ' + embed.reports.length;
  }
  function report(final) {
    seconds += 1;
    var session_report = {session_id: session, total_seconds: seconds};
    embed.reports.push({report: session_report, final: final});
    var handlers = window.dadavHandlers;
    if (handlers && handlers.creatorPlayback)
      handlers.creatorPlayback(token, session_report, final);
    show();
  }
  window.dadavPlayback = {
    setActive: function (active, visible) {
      var was = embed.active;
      embed.active = !!active;
      embed.visible = !!visible;
      embed.told.push({active: embed.active, visible: embed.visible});
      if (was && !embed.active)
        report(true);
      show();
    }
  };
  document.getElementById('frame').src = '/creator-embed-frame.html?v=' + encodeURIComponent(embed.video);
  if (embed.active)
    report(false);
  show();
})();
</script>
</body></html>
)HTML";

// `dadavFrameSawHandlers` is worked out once while the script runs, so handlers added to the frame
// later do not change it. The video id is set as text content, so markup in `v` shows as plain
// characters.
const char* const kCreatorEmbedFrame = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Video</title>
<style>html,body{margin:0;height:100%;background:#0A0B0F;color:#8A909C;font:13px monospace}
body{display:flex;align-items:center;justify-content:center}</style></head>
<body><div id="video"></div>
<script>
window.dadavFrameMessages = [];
window.dadavFrameSawHandlers = typeof window.dadavHandlers !== 'undefined';
window.addEventListener('message', function (event) { window.dadavFrameMessages.push(event.data); });
document.getElementById('video').textContent =
    'video ' + (new URLSearchParams(location.search).get('v') || '');
</script>
</body></html>
)HTML";

// The charset agrees with the meta tag of both pages. "no-store" keeps a client from reusing an
// earlier copy, so a reload shows the text of the running build.
HttpReply creatorEmbedHtml(const char* text) {
    HttpReply reply;
    reply.body = QByteArray(text);
    return reply.with("Content-Type", "text/html; charset=utf-8").with("Cache-Control", "no-store");
}

} // namespace

std::optional<HttpReply> creatorEmbedSite(const HttpRequest& request) {
    if (request.method != "GET")
        return std::nullopt;
    if (request.path == u"/creator-embed.html")
        return creatorEmbedHtml(kCreatorEmbedPage);
    // The outer page's script loads this path with the video id in the query, so the two have to
    // be renamed together.
    if (request.path == u"/creator-embed-frame.html")
        return creatorEmbedHtml(kCreatorEmbedFrame);
    return std::nullopt;
}

} // namespace dadav::devstack
