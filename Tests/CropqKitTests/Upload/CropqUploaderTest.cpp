/*
 * Runs the uploader against a loopback HTTP server, with a real store on disk and a clock the
 * fixture holds still. Each upload passes from stored lines through a batch to one POST, and the
 * answer decides whether the sent events leave the store and the upload time is stamped. upload()
 * gives the HTTP status, or 0 when nothing was sent or no answer came. Uploader and tests share
 * the store, so a test can add events while a request is out.
 */
#include "Upload/CropqUploader.h"

#include "Support/Json.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Builds one stored line; padding adds that many one-byte characters, so a test can set the line's
// size for the batch limit.
QString event(const QString &id, qsizetype padding = 0)
{
    return QStringLiteral(R"({"event_id":"%1","pad":"%2"})").arg(id, QString(padding, u'x'));
}

const QDateTime start = QDateTime::fromSecsSinceEpoch(1765000000, Qt::UTC);

class CropqUploaderTest : public ::testing::Test {
protected:
    // Declared before the store because members are built in order and the store's folder comes
    // from env.root().
    TestEnvironment env;
    std::shared_ptr<CropqStore> store = std::make_shared<CropqStore>(env.root() + QStringLiteral("/cropq"));
    LoopbackHttpServer server;
    std::shared_ptr<CropqHttpTransport> transport = std::make_shared<CropqHttpTransport>();
    QDateTime clock = start;

    // A store that is off drops what is appended, so each test starts with it on.
    void SetUp() override { store->setEnabled(true); }

    // The clock is read through this fixture whenever the uploader asks for the time, so the
    // uploader must not outlive the fixture.
    std::unique_ptr<CropqUploader> uploader()
    {
        return std::make_unique<CropqUploader>(store, transport,
                                               QUrl(server.baseUrl() + QStringLiteral("/v1/telemetry/cropq")),
                                               [this] { return clock; });
    }
};

// The service gets one POST with the install identifier and the stored lines byte for byte;
// what it accepts leaves the store, and lines added meanwhile or not sendable stay.
TEST_F(CropqUploaderTest, AcceptedBatchLeavesTheStore)
{
    store->append(event(QStringLiteral("a")));
    store->append(QStringLiteral(R"({"kind":"box_sent"})"));
    store->append(event(QStringLiteral("b")));
    // The handler appends before it answers, so the new event reaches the store after the batch
    // was read but before the accepted events are removed. Clearing the whole store on success
    // would lose it.
    server.route("POST", "/v1/telemetry/cropq", [this](const HttpRequest &) {
        store->append(event(QStringLiteral("during")));
        return HttpResponse::text(204, {});
    });
    auto up = uploader();
    EXPECT_EQ(runTask(up->upload(false, CropqUploadReason::AppStart)), 204);

    ASSERT_EQ(server.requests().size(), 1);
    const HttpRequest r = server.requests().first();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path(), "/v1/telemetry/cropq");
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_EQ(r.header("x-install-id"), store->installId().toUtf8());
    EXPECT_EQ(r.body, "{\"events\":[" + event(QStringLiteral("a")).toUtf8() + "," + event(QStringLiteral("b")).toUtf8() + "]}");
    // The first line has no event_id, so it is neither sent nor matched for removal.
    EXPECT_EQ(store->lines(), (QStringList{QStringLiteral(R"({"kind":"box_sent"})"), event(QStringLiteral("during"))}));
    EXPECT_EQ(store->lastUploadAt(), start);
    EXPECT_EQ(up->lastUpload(), start);
    EXPECT_EQ(CropqUploadState::last().first, 204);
}

// A run that starts while another's batch is still out sends nothing: it would read and send
// the same events again. Once the first is answered, the next run goes.
TEST_F(CropqUploaderTest, OneBatchAtATime)
{
    store->append(event(QStringLiteral("a")));
    // Atomic because the handler blocks on the server's side while the test goes on and sets or
    // reads these flags.
    std::atomic<bool> arrived{false};
    std::atomic<bool> release{false};
    server.route("POST", "/v1/telemetry/cropq", [&arrived, &release](const HttpRequest &) {
        arrived = true;
        // Holds the answer back until the test releases it, but for about 10 s at most (2000 waits
        // of 5 ms), so a failed assertion can't block the server for good.
        for (int i = 0; i < 2000 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return HttpResponse::text(204, {});
    });
    auto up = uploader();
    QCoro::Task<int> first = up->upload(false, CropqUploadReason::AppStart);
    // The second run must start only once the first request has reached the server; otherwise the
    // two would not surely overlap.
    ASSERT_TRUE(runUntil([&] { return arrived.load(); }));
    EXPECT_EQ(runTask(up->upload(false, CropqUploadReason::Periodic)), 0);
    release = true;
    EXPECT_EQ(runTask(std::move(first)), 204);
    EXPECT_EQ(server.requests().size(), 1);

    store->append(event(QStringLiteral("b")));
    // The first run stamped the upload time and the clock has not moved, so this one isn't due;
    // passing true skips that check.
    EXPECT_EQ(runTask(up->upload(true, CropqUploadReason::Periodic)), 204);
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests().last().body, "{\"events\":[" + event(QStringLiteral("b")).toUtf8() + "]}");
    EXPECT_TRUE(store->lines().isEmpty());
}

TEST_F(CropqUploaderTest, RefusedOrSilentServiceChangesNothing)
{
    struct Case {
        const char *name;
        HttpResponse answer;
        int code;
    };
    const Case cases[] = {
        {"bad request", HttpResponse::text(400, "no"), 400},
        {"server error", HttpResponse::text(500, "down"), 500},
        {"silence", HttpResponse::stall(), 0},
    };
    // Keeps the silent case short: the stalled answer ends in a timeout, which upload() reports as
    // 0.
    transport->timeoutMs = 300;
    // One event serves all three cases, since a failed upload must leave it in place for the next.
    store->append(event(QStringLiteral("a")));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.route("POST", "/v1/telemetry/cropq", c.answer);
        auto up = uploader();
        EXPECT_EQ(runTask(up->upload(false, CropqUploadReason::Periodic)), c.code);
        EXPECT_EQ(store->lines(), QStringList{event(QStringLiteral("a"))});
        EXPECT_FALSE(store->lastUploadAt());
        EXPECT_FALSE(up->lastUpload());
    }
}

TEST_F(CropqUploaderTest, SendsNothingWhenOffNotDueOrInTheClear)
{
    store->append(event(QStringLiteral("a")));
    server.route("POST", "/v1/telemetry/cropq", HttpResponse::text(204, {}));

    // An app start needs a full day since the last upload, so 23 hours is too soon.
    store->setLastUploadAt(start.addSecs(-23 * 3600));
    auto up = uploader();
    EXPECT_EQ(runTask(up->upload(false, CropqUploadReason::AppStart)), 0);

    // Plain http is refused for a host that isn't loopback, and passing true does not override
    // that. The tests' own server also speaks plain http, but on loopback.
    auto plain = std::make_unique<CropqUploader>(store, transport, QUrl(QStringLiteral("http://cropq.invalid/v1/telemetry/cropq")),
                                                 [this] { return clock; });
    EXPECT_EQ(runTask(plain->upload(true, CropqUploadReason::Periodic)), 0);

    store->setEnabled(false);
    store->setEnabled(true);
    store->append(event(QStringLiteral("b")));
    store->setEnabled(false);
    // The last upload is still 23 hours back, past the six-hour periodic wait, so the due check
    // isn't what gives 0 here. The store is off, and switching it off has also deleted the waiting
    // event.
    EXPECT_EQ(runTask(up->upload(false, CropqUploadReason::Periodic)), 0);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(CropqUploaderTest, DueAfterSixOrTwentyFourHours)
{
    struct Case {
        const char *name;
        std::optional<qint64> agoSeconds;
        bool appStart;
        bool periodic;
    };
    // Both limits include their boundary: 21600 s is periodic-due and 86400 s is due for both
    // reasons, while 21599 s is due for neither. Without an earlier upload, both are due at once.
    const Case cases[] = {
        {"never uploaded", std::nullopt, true, true},
        {"23 hours ago", 23 * 3600, false, true},
        {"exactly six hours ago", 21600, false, true},
        {"just under six hours", 21599, false, false},
        {"exactly a day ago", 86400, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store->setLastUploadAt(c.agoSeconds ? std::optional(start.addSecs(-*c.agoSeconds)) : std::nullopt);
        auto up = uploader();
        EXPECT_EQ(up->due(CropqUploadReason::AppStart), c.appStart);
        EXPECT_EQ(up->due(CropqUploadReason::Periodic), c.periodic);
    }
}

TEST(CropqUploaderBatch, TakesTheOldestThatFit)
{
    QStringList many;
    for (int i = 0; i < 250; ++i)
        many.append(event(QString::number(i)));
    const auto first = CropqUploader::batch(many);
    ASSERT_TRUE(first);
    // A batch stops at 200 events, taken from the front, so ids 0 to 199 go and 200 waits for a
    // later batch.
    EXPECT_EQ(first->ids.size(), 200);
    EXPECT_TRUE(first->ids.contains(QStringLiteral("199")));
    EXPECT_FALSE(first->ids.contains(QStringLiteral("200")));
    EXPECT_TRUE(first->body.endsWith(event(QStringLiteral("199")).toUtf8() + "]}"));

    // Three lines of 200 KiB: two fit within 512 KiB, the third would not.
    const QStringList big{event(QStringLiteral("a"), 200 * 1024), event(QStringLiteral("b"), 200 * 1024),
                          event(QStringLiteral("c"), 200 * 1024)};
    const auto cut = CropqUploader::batch(big);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->ids, (QSet<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_LE(cut->body.size(), CropqUploader::maxBytes);
    EXPECT_TRUE(Json::parseObject(cut->body));

    // When the oldest event alone exceeds the limit there is no batch at all; the small one behind
    // it is not sent in its place.
    EXPECT_FALSE(CropqUploader::batch({event(QStringLiteral("huge"), 600 * 1024), event(QStringLiteral("small"))}));
    // Lines without an event id can't be sent, and a list of nothing else gives no batch rather
    // than an empty one.
    EXPECT_FALSE(CropqUploader::batch({QStringLiteral("not json"), QString()}));
}

TEST_F(CropqUploaderTest, OnePeriodicTimerAtATime)
{
    auto up = uploader();
    EXPECT_FALSE(up->periodicArmed());
    up->armPeriodic();
    up->armPeriodic();
    EXPECT_TRUE(up->periodicArmed());
}

} // namespace
