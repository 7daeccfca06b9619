/*
 * Runs the study page in a headless browser against a real engine, cloud sync object and server,
 * then judges what a script inside the page saw. Timed ticks first give the engine a hand span, a
 * photo and a talk, and the server and the sync object read these back through callbacks bound to
 * that same engine. The script writes its findings into the page as JSON, which the test parses
 * out of the dumped DOM. Data, preferences, callbacks and the page file are in place before the
 * server starts, because the browser loads the page right after.
 */
#include "Cloud/StudyCloudSync.h"
#include "Engine/StudyProcessEngine.h"
#include "Page/StudyProcessPage.h"
#include "Server/StudyProcessServer.h"

#include "Support/HeadlessBrowser.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/TestEnvironment.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

QByteArray jpegOf(Qt::GlobalColor color)
{
    QImage image(40, 30, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so the fill is what makes the picture one defined
    // colour.
    image.fill(color);
    QByteArray bytes;
    // QBuffer writes straight into the byte array, so the JPEG is complete there while the buffer
    // is still open.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// Gives the opening tag of the element with this id, attributes included, or an empty string when
// there is no match.
QString element(const QString &dom, const QString &id)
{
    // [^>]* keeps the match inside one tag. The id goes into the pattern unescaped, so it must
    // hold no characters special to regular expressions.
    return QRegularExpression(QStringLiteral("<[a-z]+ [^>]*id=\"%1\"[^>]*>").arg(id)).match(dom).captured(0);
}

}

// The record as a parent's browser sees it: the engine's events and talks, served by the real
// server below its run token, with the cloud switch going through the real scheduler to a
// loopback service.
TEST(StudySiteInBrowser, ShowsTheRecordBothCodesAndSwitchesCloudSyncOn)
{
    ASSERT_FALSE(HeadlessBrowser::executable().isEmpty()) << "chromium is part of the set-up list";
    TestEnvironment env;
    const double now = double(QDateTime::currentSecsSinceEpoch());

    StudyProcessEngineOptions options;
    // Background jobs run inside the call that hands them over, so no worker thread can still be
    // busy when the page asks for its data.
    options.background = [](std::function<void()> job) { job(); };
    const auto engine = StudyProcessEngine::create(env.root() + QStringLiteral("/companion"), options);
    engine->setPageText([](const QByteArray &) { return QStringLiteral("已知 三角形 的 面积 是 12，求 高"); });
    StudyProcessEngine::Tick tick;
    tick.enabled = true;
    tick.idle = true;
    tick.hasPaper = true;
    // The crop succeeds on every tick with the same hash, so the desk shows one unchanging page
    // throughout.
    tick.warp = [] { return std::optional<StudyShot>(StudyShot{0x0123456789abcdefULL, jpegOf(Qt::white)}); };
    tick.turns = {{"u1", "user", "三角形的高怎么求？", false}, {"a1", "assistant", "用面积乘二再除以底。", false}};
    // Whole seconds and half-second steps are exact in a double, so the loop does reach now - 48:
    // 25 ticks with a hand in view.
    for (double t = now - 60; t <= now - 48; t += 0.5) {
        tick.now = t;
        tick.handCount = 1;
        engine->tick(tick);
    }
    // The tick without hands ends the span. It ran from now - 60 to now - 47.5, so 12.5 s, which
    // the page is expected to show as 12 seconds.
    tick.now = now - 47.5;
    tick.handCount = 0;
    engine->tick(tick);

    LoopbackHttpServer service;
    service.route("POST", "/v1/study-process",
                  HttpResponse::json(200, "{\"ok\":true,\"path\":\"/v1/study-process/00112233445566778899aabbccddeeff\"}"));
    StudyCloudSync::Config config;
    config.prefsPath = env.root() + QStringLiteral("/companion/cloud_sync_prefs.json");
    config.baseURL = service.baseUrl();
    config.hasEvents = true;
    config.clock = [] { return 100.0; };
    // The upload runs inside the page's switch request: the browser's clock is virtual and
    // stands still only while a request is out, so an upload on a thread of its own could
    // still be running, however long in real time, when the page looks for the cloud code.
    config.asynchronous = false;
    // QFile does not create missing folders, so the folder has to exist before the preferences are
    // written.
    ASSERT_TRUE(QDir().mkpath(env.root() + QStringLiteral("/companion")));
    {
        // The inner block closes the file, which puts the switched-off state on disk before the
        // sync object is created.
        QFile off(config.prefsPath);
        ASSERT_TRUE(off.open(QIODevice::WriteOnly));
        off.write("{\"continuous\":false}");
    }
    const auto sync = StudyCloudSync::create(config);
    sync->events = [engine] { return engine->publicEvents(); };

    StudyProcessServer server;
    server.events = [engine] { return engine->publicEvents(); };
    server.talks = [engine] { return engine->talkRecords(); };
    server.image = [engine](const QString &id) { return engine->log().jpeg(id); };
    // Status and toggle share one sync object, so the state the page shows after the click is the
    // one the click changed.
    server.statusExtra = [sync] { return sync->status(); };
    server.toggleSync = [sync] { return sync->toggle(); };
    // A fixed LAN address keeps the local code independent of the network of the machine running
    // the test.
    server.lanAddress = [] { return QStringLiteral("192.168.1.20"); };

    // The page as shipped, with a probe after it that reads the switch, flips it, waits for
    // the cloud code, then shows the talks.
    const QString probe = QStringLiteral(
        "<script>window.addEventListener('load', function () {"
        "var out = {};"
        "setTimeout(function () {"
        "  out.before = document.getElementById('sync-state').textContent;"
        "  out.events = document.getElementById('list').textContent;"
        "  var photo = document.querySelector('#list img.page'); out.photo = photo ? photo.getAttribute('src') : '';"
        "  document.getElementById('sync-toggle').click();"
        "}, 1000);"
        "setTimeout(function () {"
        "  out.after = document.getElementById('sync-state').textContent;"
        "  document.getElementById('tab-talks').click();"
        "  out.talks = document.getElementById('list').textContent;"
        "  var pre = document.createElement('pre'); pre.id = 'probe'; pre.textContent = JSON.stringify(out);"
        "  document.documentElement.appendChild(pre);"
        "}, 12000); });</script>");
    {
        // Only this file contains the probe, so finding the probe's output in the dump also shows
        // that the server delivered this file.
        const QString page = StudyProcessPage::html() + probe;
        QFile shipped(env.rodazaHome() + QStringLiteral("/StudyProcessPage.html"));
        ASSERT_TRUE(QDir().mkpath(env.rodazaHome()));
        ASSERT_TRUE(shipped.open(QIODevice::WriteOnly));
        shipped.write(page.toUtf8());
    }

    const auto started = server.start(QStringLiteral("0.0.0.0"), 38971, 39071);
    ASSERT_TRUE(started.ok()) << started.error().message.toStdString();
    const QString token = server.token();
    // Only the first line of the returned text is opened. The 16000 goes past the probe's last
    // step at 12000 ms, which would otherwise not have written its result.
    const auto dom = HeadlessBrowser::dumpDomOfUrl(started.value().section(u'\n', 0, 0), 16000, 120000);
    ASSERT_TRUE(dom);

    // JSON.stringify without indentation escapes line breaks, so the result is a single line and
    // the dot needs no multi-line option.
    const auto m = QRegularExpression(QStringLiteral("<pre id=\"probe\">(.*?)</pre>")).match(*dom);
    ASSERT_TRUE(m.hasMatch()) << dom->toStdString();
    QString probeJson = m.captured(1);
    // The ampersand is decoded last. A literal &quot; in the page text arrives as &amp;quot; and
    // must end as &quot;, not as a bare quote that would break the JSON.
    probeJson.replace(QLatin1String("&quot;"), QLatin1String("\"")).replace(QLatin1String("&amp;"), QLatin1String("&"));
    // Text that does not parse gives an empty object, so the comparisons below fail with the raw
    // JSON printed instead of stopping the test here.
    const QJsonObject seen = QJsonDocument::fromJson(probeJson.toUtf8()).object();
    EXPECT_EQ(seen.value("before").toString(), "云端同步：关");
    EXPECT_EQ(seen.value("after").toString(), "云端同步：开");
    EXPECT_TRUE(seen.value("events").toString().contains("手在画面里 12 秒")) << probeJson.toStdString();
    EXPECT_TRUE(seen.value("events").toString().contains("正在看 数学 · 已知 三角形 的 面积 是 12，求 高"));
    EXPECT_TRUE(seen.value("talks").toString().contains("三角形的高怎么求？")) << probeJson.toStdString();
    EXPECT_TRUE(seen.value("talks").toString().contains("用面积乘二再除以底。"));

    // Everything the page asked for came from below the token: the photo and both codes.
    const QString below = u'/' + token;
    EXPECT_TRUE(seen.value("photo").toString().startsWith(below + QStringLiteral("/p/"))) << probeJson.toStdString();
    // These look for the word in the box's opening tag, not in its content. The src checks that
    // follow also need the image elements to be present.
    EXPECT_FALSE(element(*dom, QStringLiteral("qrbox-lan")).contains(QStringLiteral("empty")));
    EXPECT_FALSE(element(*dom, QStringLiteral("qrbox-cloud")).contains(QStringLiteral("empty")));
    EXPECT_TRUE(element(*dom, QStringLiteral("qr-lan")).contains(QStringLiteral("src=\"%1/qr.svg\"").arg(below)));
    EXPECT_TRUE(element(*dom, QStringLiteral("qr-cloud")).contains(QStringLiteral("src=\"%1/cloud-qr.svg?u=").arg(below)))
        << element(*dom, QStringLiteral("qr-cloud")).toStdString();
    // One flip of the switch must cause exactly one upload, and that upload must have finished.
    EXPECT_EQ(service.requests().size(), 1);
    EXPECT_EQ(sync->status().value("cloud_state"), "done");
}
