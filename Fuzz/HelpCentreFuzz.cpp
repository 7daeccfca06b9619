#include "FuzzInput.h"

#include "Guides/HelpDesk.h"
#include "Support/Json.h"

#include <QDir>
#include <QFile>

namespace {
const QByteArray outside = "outside-the-help-folder-4b1d";

// A help folder with two articles, one in a subfolder, a link out of "articles" and a file
// beside the folder that no article may ever show.
QString helpFolder()
{
    static const QString folder = [] {
        const QString root = FuzzInput::scratchFolder() + QStringLiteral("/help");
        QDir().mkpath(root + QStringLiteral("/articles/more"));
        FuzzInput::writeScratch(QStringLiteral("help/articles/start.html"), "<h1>开始 <b>使用</b></h1><p>题目</p>");
        FuzzInput::writeScratch(QStringLiteral("help/articles/more/phone.html"), "<H1>手机</H1>");
        FuzzInput::writeScratch(QStringLiteral("secret.txt"), outside);
        FuzzInput::writeScratch(QStringLiteral("help/index.html"), outside);
        QFile::link(FuzzInput::scratchFolder() + QStringLiteral("/secret.txt"), root + QStringLiteral("/articles/out.html"));
        return root;
    }();
    return folder;
}
}

// The help centre's "catalog.json" and the pages shown from it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString folder = helpFolder();
    FuzzInput::writeScratch(QStringLiteral("help/catalog.json"), FuzzInput::bytes(data, size));
    const HelpDesk::HelpBundle bundle = HelpDesk::load(folder, QStringLiteral("连接"));
    for (const QString &article : bundle.articles)
        FUZZ_CHECK(!article.contains(QString::fromLatin1(outside)));
    // The payload stands in a script: valid JSON, and nothing in it closes the script.
    const QString payload = HelpDesk::payloadJSON(bundle);
    FUZZ_CHECK(Json::parseObject(payload.toUtf8()).has_value());
    FUZZ_CHECK(!payload.contains(QStringLiteral("</")));
    FUZZ_CHECK(!payload.contains(QChar(0x2028)) && !payload.contains(QChar(0x2029)));
    // Titles are text: only the fixed articles bring markup.
    const QString html = HelpDesk::fallbackHTML(bundle);
    FUZZ_CHECK(!html.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
    (void)HelpDesk::proof(bundle);
    (void)HelpDesk::heading(html);
    return 0;
}
