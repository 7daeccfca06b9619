#include "Lessons/AnimationCourse.h"
#include "Lessons/AnimationCueGate.h"
#include "Lessons/VisualPage.h"
#include "Support/HeadlessBrowser.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

QString lessonFixture(const char *name)
{
    QFile f(QStringLiteral(VOZE_TEST_DATA_DIR "/") + QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(f.readAll());
}

// The pupil's presses once the page is up, as the desk's own short scripts.
QString pressing(const QStringList &scripts)
{
    return QStringLiteral("<script>window.addEventListener('load', function () { setTimeout(function () {")
        + scripts.join(u' ') + QStringLiteral("}, 20); });</script>\n");
}

// The bare lessonFixture with the narration script and the presses, without the desk's controls.
QString narratedOnly(const QStringList &scripts)
{
    return lessonFixture("narrated-lesson.html")
        .replace(QStringLiteral("</body>"), pressing(scripts) + AnimationCourse::speechScript() + QStringLiteral("\n</body>"));
}

QString readLessonText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// The desk's page server as far as lessons go: the page with this run's token, and
// "/anim-cue" answered through the gate and the cue handler. The voice player accepts all.
struct LessonDesk {
    LoopbackHttpServer server;
    QString token = AnimationCueGate::newRunToken();
    QString folder;

    // servesToken false: the page carries some other token, as a page from elsewhere would.
    LessonDesk(const QString &folder, const QString &page, bool servesToken = true) : folder(folder)
    {
        const QString carried = servesToken ? token : AnimationCueGate::newRunToken();
        const QByteArray html = AnimationCueGate::withRunToken(page, carried).toUtf8();
        server.route("GET", "/lesson.html", HttpResponse::text(200, html, "text/html; charset=utf-8"));
        server.route("POST", "/anim-cue", [this](const HttpRequest &r) {
            const int refused = AnimationCueGate::refusal(
                {r.method, r.header("host"), r.header(AnimationCueGate::tokenHeader), r.body, r.header("origin")}, token,
                server.port());
            if (refused)
                return HttpResponse::text(refused, "");
            const bool spoken = AnimationCueGate::wantsSpeech(AnimationCourse::parseCue(r.body), {});
            return HttpResponse::json(200, AnimationCourse::handleCue(r.body, this->folder, spoken));
        });
    }

    QList<QJsonObject> cues() const
    {
        QList<QJsonObject> out;
        for (const HttpRequest &r : server.requests()) {
            if (r.path() == "/anim-cue")
                out.append(QJsonDocument::fromJson(r.body).object());
        }
        return out;
    }

    QString dayRecord() const
    {
        const QStringList days = QDir(folder + QStringLiteral("/动画讲解")).entryList({QStringLiteral("*.md")});
        return days.size() == 1 ? readLessonText(folder + QStringLiteral("/动画讲解/") + days.first()) : QString();
    }
};

} // namespace

TEST(NarratedLessonInBrowser, PlayNarratesEveryPageInOrderAndRecordsIt)
{
    ASSERT_FALSE(HeadlessBrowser::executable().isEmpty()) << "chromium is part of the set-up list";
    TestEnvironment te;
    const QString page = narratedOnly({VisualPage::togglePlayJS});
    LessonDesk served(te.root() + "/anim", page);

    const auto dom = HeadlessBrowser::dumpDomOfUrl(served.server.baseUrl() + "/lesson.html", 5000);
    ASSERT_TRUE(dom);
    const QList<QJsonObject> cues = served.cues();
    ASSERT_EQ(cues.size(), 3) << dom->toStdString();
    const QStringList titles{QStringLiteral("找分母"), QStringLiteral("化同分母"), QStringLiteral("通分")};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cues.at(i).value("index").toInt(), i);
        EXPECT_EQ(cues.at(i).value("action").toString(), QStringLiteral("speak"));
        EXPECT_EQ(cues.at(i).value("title").toString(), titles.at(i)); // the third falls back to the document title
    }
    EXPECT_EQ(cues.at(1).value("speech").toString(), QStringLiteral("把二分之一写成四分之二。"));
    // Play stops after the last page, which stays shown.
    EXPECT_TRUE(dom->contains(QStringLiteral("<html lang=\"zh\" class=\"rodaza-speech\">")));
    EXPECT_EQ(dom->count(QStringLiteral("class=\"rodaza-slide rodaza-on\"")), 1);
    EXPECT_TRUE(dom->contains(QStringLiteral("<section class=\"rodaza-slide rodaza-on\" data-speech=\"分子相加，分母不变。\">")))
        << dom->toStdString();

    const QString record = served.dayRecord();
    EXPECT_TRUE(record.startsWith(QStringLiteral("---\ntype: 动画讲解\ndate: ")));
    EXPECT_EQ(record.count(QStringLiteral("\n## ")), 3);
    const qsizetype first = record.indexOf(QStringLiteral(" 找分母\n\n- 第 1 页\n- 动作：speak\n- 声音：system\n- 文案：先看两个分母，2 和 4。\n\n"));
    const qsizetype third = record.indexOf(QStringLiteral(" 通分\n\n- 第 3 页\n- 动作：speak"));
    EXPECT_GE(first, 0) << record.toStdString();
    EXPECT_GT(third, first);
}

TEST(NarratedLessonInBrowser, PageWithoutTheRunTokenIsRefusedAndStops)
{
    ASSERT_FALSE(HeadlessBrowser::executable().isEmpty());
    TestEnvironment te;
    const QString page = narratedOnly({VisualPage::togglePlayJS});
    LessonDesk desk(te.root() + "/anim", page, false);
    const auto dom = HeadlessBrowser::dumpDomOfUrl(desk.server.baseUrl() + "/lesson.html", 3000);
    ASSERT_TRUE(dom);
    // The refused first cue counts as "do not advance": play ends on the first page.
    EXPECT_EQ(desk.cues().size(), 1);
    EXPECT_TRUE(desk.dayRecord().isEmpty());
    EXPECT_TRUE(dom->contains(QStringLiteral("<section class=\"rodaza-slide rodaza-on\" data-title=\"找分母\"")));
}

TEST(NarratedLessonInBrowser, PreparedPageNarratesThroughTheBar)
{
    ASSERT_FALSE(HeadlessBrowser::executable().isEmpty());
    TestEnvironment te;
    // As the desk serves it: prepared (controls and narration), then the run token.
    const QString page = VisualPage::prepareAnimation(lessonFixture("narrated-lesson.html").replace(
        QStringLiteral("</body>"), pressing({"document.getElementById('rodaza-anim-play').click();"}) + QStringLiteral("</body>")));
    ASSERT_EQ(page.count(QStringLiteral("id=\"rodaza-anim-speech\"")), 1);
    LessonDesk desk(te.root() + "/anim", page);
    const auto dom = HeadlessBrowser::dumpDomOfUrl(desk.server.baseUrl() + "/lesson.html", 5000);
    ASSERT_TRUE(dom);
    QList<int> order;
    for (const QJsonObject &c : desk.cues()) {
        order.append(c.value("index").toInt());
        EXPECT_EQ(c.value("action").toString(), QStringLiteral("speak"));
    }
    EXPECT_EQ(order, (QList<int>{0, 1, 2})) << dom->toStdString();
    EXPECT_EQ(desk.dayRecord().count(QStringLiteral("\n## ")), 3);
    // The narrated page is the one the pager shows.
    EXPECT_TRUE(dom->contains(QStringLiteral("rodaza-slide rodaza-slide-item rodaza-on rodaza-slide-active\" data-speech=\"分子相加")) ||
                dom->contains(QStringLiteral("rodaza-slide rodaza-slide-item rodaza-slide-active rodaza-on\" data-speech=\"分子相加")))
        << dom->toStdString();
}

TEST(NarratedLessonInBrowser, StepButtonsSendTheirOwnCues)
{
    ASSERT_FALSE(HeadlessBrowser::executable().isEmpty());
    TestEnvironment te;
    const QString page = VisualPage::prepareAnimation(lessonFixture("narrated-lesson.html").replace(
        QStringLiteral("</body>"), pressing({VisualPage::nextJS, VisualPage::nextJS, VisualPage::nextJS, VisualPage::prevJS})
                                       + QStringLiteral("</body>")));
    LessonDesk desk(te.root() + "/anim", page);
    ASSERT_TRUE(HeadlessBrowser::dumpDomOfUrl(desk.server.baseUrl() + "/lesson.html", 3000));
    QStringList seen;
    for (const QJsonObject &c : desk.cues())
        seen.append(c.value("action").toString() + QString::number(c.value("index").toInt()));
    // Cues go out in parallel; the last page is clamped, so "next" reaches 2 twice.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (QStringList{"next1", "next2", "next2", "prev1"}));
    // Step cues are not spoken, but they are recorded.
    EXPECT_EQ(desk.dayRecord().count(QStringLiteral("- 动作：next")), 3);
}
