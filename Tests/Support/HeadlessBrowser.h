#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// Debian's Chromium run headless on a local page, for checks that need a real browser.
namespace HeadlessBrowser {
// The browser's path, or empty when it is not installed.
[[nodiscard]] QString executable();
// The switches every run takes besides its own: headless, no GPU, and a private profile in
// profileDir; it looks up no host name and dials out for no updates or sync, so only loopback
// pages (by address) load.
[[nodiscard]] QStringList switches(const QString &profileDir);
// Loads the file and returns the DOM after its scripts ran; nullopt when the browser
// failed or took longer than timeoutMs.
[[nodiscard]] std::optional<QString> dumpDom(const QString &htmlFile, int timeoutMs = 90000);
// Loads an address (a loopback server's page, say) and returns the DOM once the page has had
// virtualTimeMs of virtual time; its timers and requests run within that budget.
[[nodiscard]] std::optional<QString> dumpDomOfUrl(const QString &url, int virtualTimeMs, int timeoutMs = 90000);
}
