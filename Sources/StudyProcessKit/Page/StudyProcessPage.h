#pragma once
#include <QString>
#include <QStringList>

// The study page: a static HTML document with its own script, served unchanged; it fetches
// everything else from the page server's routes.
namespace StudyProcessPage {
// Shown when no usable template is found.
[[nodiscard]] QString builtInPage();
// The first readable template of RODAZA_HOME/StudyProcessPage.html, the installed data folder's
// and the one built into the library; the built-in page when none is readable, or when the
// one found lacks the title "学习过程".
[[nodiscard]] QString html();
// The same from explicit places, tried in order; a missing place is skipped.
[[nodiscard]] QString html(const QStringList &candidates);
// The built-in template's path inside the library.
[[nodiscard]] QString packagedTemplatePath();

// The enlarged QR view draws the image already shown in the header onto a canvas, never loads
// it again, and carries both captions.
[[nodiscard]] bool zoomReusesHeaderImage(const QString &templateText);
// The page shows the LAN and cloud QR codes, each with its label.
[[nodiscard]] bool showsDualQRLabels(const QString &templateText);
}
