#pragma once
#include <QUrl>

// Where a desk page may load from: the one origin (scheme, host and port) of its scope, or,
// for a scope without a host (a compiled-in page), the scope's own folder.
namespace WebOrigin {
// "http://127.0.0.1:47213/run/p.html" allows "http://127.0.0.1:47213/x.js", not
// "http://127.0.0.1:47214/x.js"; "qrc:/boot/page.html" allows "qrc:/boot/a.png", not
// "qrc:/other/b.png". An empty or invalid scope allows nothing.
[[nodiscard]] bool allows(const QUrl &scope, const QUrl &request);
// The scope of a page server listening on the loopback port; empty for port 0.
[[nodiscard]] QUrl loopbackServer(quint16 port);
}
