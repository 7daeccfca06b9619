/*
 * Checks how the reader tries its speech engines in turn and reports the end of a reading to its
 * owner at most once. Fake engines keep the finish callback they were given, and a fake timer
 * collects what the reader schedules, so each test decides when an engine ends and when a guard
 * fires. With these it plays through late, doubled and absent finishes, stops and replaced texts.
 * The later tests add the looks at the sound server that turn an unheard reading into a failure.
 */
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/TestEnvironment.h"
#include "Support/TraceLines.h"
#include "Voice/SpeechReader.h"

#include <QFile>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

// An engine that answers what it is told and finishes only when the test says so, as often
// as the test says so.
class FakeEngine final : public SpeechEngine {
public:
    FakeEngine(QString name, SpeechStart answer) : m_name(std::move(name)), answer(answer) {}
    [[nodiscard]] QString name() const override { return m_name; }
    // The callback is stored before finishAtOnce uses it, so a finish can arrive inside start,
    // before the reader has learned that the engine started.
    QCoro::Task<SpeechStart> start(const QString &text, double, Finish done) override
    {
        texts.append(text);
        finish = std::move(done);
        if (finishAtOnce)
            finish(true);
        co_return answer;
    }
    void release() override { ++releases; } // keeps finish: a sloppy engine may still call it
    [[nodiscard]] bool isSpeaking() const override { return answer == SpeechStart::Started && speaking; }
    [[nodiscard]] int chunkCount() const override { return chunks; }

    QString m_name;
    SpeechStart answer;
    bool finishAtOnce = false;
    bool speaking = true;
    int chunks = 1;
    QStringList texts;
    Finish finish;
    int releases = 0;
};

// context becomes null when its object is destroyed, which lets fireTimers skip a timer whose
// owner is gone.
struct Timer {
    int ms = 0;
    QPointer<QObject> context;
    std::function<void()> fn;
};

// The reader with four fake engines in the desk's order and a timer the test fires.
struct ReaderFixture {
    // Engines fail unless told otherwise, so a test names only the answers it is about.
    ReaderFixture(SpeechStart sayfile = SpeechStart::Failed, SpeechStart ns = SpeechStart::Failed,
                  SpeechStart av = SpeechStart::Failed, SpeechStart say = SpeechStart::Failed)
    {
        std::vector<std::unique_ptr<SpeechEngine>> list;
        for (auto [name, answer] : {std::pair{"sayfile", sayfile}, {"nsspeech", ns}, {"avspeech", av}, {"say", say}}) {
            auto engine = std::make_unique<FakeEngine>(name, answer);
            // The pointer is taken before ownership moves to the reader, so it is valid only while
            // the reader keeps the engine.
            engines.append(engine.get());
            list.push_back(std::move(engine));
        }
        reader = std::make_unique<SpeechReader>(std::move(list), [this](int ms, QObject *context, std::function<void()> fn) {
            timers.append({ms, context, std::move(fn)});
        });
        reader->setOnFinish([this](bool ok) { finishes.append(ok); });
    }
    void fireTimers()
    {
        // The list is emptied first, so a timer scheduled by one of these callbacks waits for the
        // next call and does not change the list being walked.
        const auto due = std::exchange(timers, {});
        for (const Timer &t : due) {
            if (t.context)
                t.fn();
        }
    }
    FakeEngine &engine(int i) { return *engines.at(i); }

    TestEnvironment env;
    QList<FakeEngine *> engines;
    QList<Timer> timers;
    QList<bool> finishes;
    // Declared last and so destroyed first, while timers and finishes, which its callbacks write
    // to, still exist.
    std::unique_ptr<SpeechReader> reader;
};

} // namespace

TEST(SpeechReader, TriesTheEnginesInOrderAndAnswersByTheTable)
{
    using S = SpeechStart;
    struct Case {
        const char *name;
        S sayfile, ns, av, say;
        S expected;
        QString engine;
    };
    // When no engine starts, the answer comes from the two in the middle: busy from avspeech wins;
    // if both lack a Chinese voice, that is the answer; a busy nsspeech makes it Busy; and a plain
    // failure of nsspeech outweighs a missing voice in avspeech.
    const Case cases[] = {
        {"the file engine first", S::Started, S::Started, S::Started, S::Started, S::Started, "sayfile"},
        {"then the whole synthesizer", S::Failed, S::Started, S::Started, S::Started, S::Started, "nsspeech"},
        {"then the chunks", S::Failed, S::NoChineseVoice, S::Started, S::Started, S::Started, "avspeech"},
        {"then the command", S::Failed, S::Busy, S::NoChineseVoice, S::Started, S::Started, "say"},
        {"chunk engine busy wins", S::Failed, S::NoChineseVoice, S::Busy, S::Failed, S::Busy, ""},
        {"both without a Chinese voice", S::Failed, S::NoChineseVoice, S::NoChineseVoice, S::Failed, S::NoChineseVoice, ""},
        {"whole synthesizer busy", S::Failed, S::Busy, S::NoChineseVoice, S::Failed, S::Busy, ""},
        {"no voice for one, failure for the other", S::Failed, S::Failed, S::NoChineseVoice, S::Failed, S::Failed, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ReaderFixture f(c.sayfile, c.ns, c.av, c.say);
        EXPECT_EQ(runTask(f.reader->speak("  你好。\n", 1.0)), c.expected);
        EXPECT_EQ(f.reader->engine(), c.engine);
        EXPECT_EQ(f.engine(0).texts, QStringList{"你好。"}) << "the text is trimmed";
        EXPECT_EQ(f.reader->lastChunkCount(), c.engine.isEmpty() ? 0 : 1);
    }
}

TEST(SpeechReader, BlankTextStartsNothing)
{
    ReaderFixture f(SpeechStart::Started);
    // The ideographic space U+3000 counts as blank too. The engine would have started, so its
    // empty list of texts shows that it was not asked.
    EXPECT_EQ(runTask(f.reader->speak(" \n\t\u3000", 1.0)), SpeechStart::Failed);
    EXPECT_EQ(f.reader->engine(), "");
    EXPECT_TRUE(f.engine(0).texts.isEmpty());
    EXPECT_TRUE(f.timers.isEmpty());
}

TEST(SpeechReader, AnEngineThatFinishesTwiceIsHeardOnce)
{
    ReaderFixture f(SpeechStart::Started);
    ASSERT_EQ(runTask(f.reader->speak("你好", 1.0)), SpeechStart::Started);
    // Only the first report counts, even though the second one disagrees with it.
    f.engine(0).finish(true);
    f.engine(0).finish(false);
    EXPECT_EQ(f.finishes, QList<bool>{true});
    f.fireTimers();
    EXPECT_EQ(f.finishes, QList<bool>{true}) << "the stall guard stays quiet after a finish";
}

TEST(SpeechReader, AnEngineThatNeverFinishesIsGivenUpOnOnce)
{
    ReaderFixture f(SpeechStart::Failed, SpeechStart::Failed, SpeechStart::Started);
    f.engine(2).chunks = 3;
    ASSERT_EQ(runTask(f.reader->speak("你好", 1.0)), SpeechStart::Started);
    EXPECT_EQ(f.reader->lastChunkCount(), 3);
    // Without setHearing the stall guard is the only timer.
    ASSERT_EQ(f.timers.size(), 1);
    EXPECT_EQ(f.timers.first().ms, SpeechReader::stallLimitMs("你好", 1.0));
    // Taken after speak, because releases made while starting must not pass for the one the guard
    // makes.
    const int releasesBefore = f.engine(2).releases;
    f.fireTimers();
    EXPECT_EQ(f.finishes, QList<bool>{false});
    EXPECT_GT(f.engine(2).releases, releasesBefore) << "the stuck engine is silenced";
    // The engine was already given up on and the failure reported, so its late success must change
    // nothing.
    f.engine(2).finish(true); // wakes up after all
    EXPECT_EQ(f.finishes, QList<bool>{false});
    QFile trace(f.env.tracePath());
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    EXPECT_TRUE(trace.readAll().contains("status speak stall engine=avspeech\n"));
}

TEST(SpeechReader, StallLimitGrowsWithTheTextAndShrinksWithTheRate)
{
    const QString longText(400, u'字');
    EXPECT_GT(SpeechReader::stallLimitMs(longText, 1.0), SpeechReader::stallLimitMs("你好", 1.0));
    EXPECT_GT(SpeechReader::stallLimitMs(longText, 0.65), SpeechReader::stallLimitMs(longText, 2.0));
    // Slow reading of a long answer (about 4 characters a second) fits well inside.
    EXPECT_GT(SpeechReader::stallLimitMs(longText, 0.65), 400 * 250 / 0.65 * 1.5);
}

TEST(SpeechReader, AFinishBeforeAnyHandlerReachesTheNextHandlerOnce)
{
    ReaderFixture f(SpeechStart::Started);
    // Takes the fixture's handler away, so the finish has nobody to go to and has to be kept.
    f.reader->setOnFinish({});
    f.engine(0).finishAtOnce = true; // ended before the owner listened
    ASSERT_EQ(runTask(f.reader->speak("你好", 1.0)), SpeechStart::Started);
    QList<bool> late;
    // Setting a handler delivers the kept finish at once, from within setOnFinish.
    f.reader->setOnFinish([&late](bool ok) { late.append(ok); });
    EXPECT_EQ(late, QList<bool>{true});
    f.reader->setOnFinish([&late](bool ok) { late.append(ok); });
    EXPECT_EQ(late, QList<bool>{true}) << "handed over once only";
}

TEST(SpeechReader, StopAndANewTextDropTheOldReadingsFinish)
{
    ReaderFixture f(SpeechStart::Started);
    f.reader->setOnFinish({});
    f.engine(0).finishAtOnce = true;
    ASSERT_EQ(runTask(f.reader->speak("第一句", 1.0)), SpeechStart::Started);
    f.reader->stop(); // the pending finish goes with it
    f.reader->setOnFinish([&f](bool ok) { f.finishes.append(ok); });
    EXPECT_TRUE(f.finishes.isEmpty());

    f.engine(0).finishAtOnce = false;
    ASSERT_EQ(runTask(f.reader->speak("第二句", 1.0)), SpeechStart::Started);
    // Copied because the fake overwrites finish at its next start; the copy still belongs to the
    // second reading.
    const auto first = f.engine(0).finish;
    ASSERT_EQ(runTask(f.reader->speak("第三句", 1.0)), SpeechStart::Started);
    first(true); // the replaced reading ends late
    EXPECT_TRUE(f.finishes.isEmpty());
    f.engine(0).finish(true);
    EXPECT_EQ(f.finishes, QList<bool>{true});

    ASSERT_EQ(runTask(f.reader->speak("第四句", 1.0)), SpeechStart::Started);
    const auto fourth = f.engine(0).finish;
    f.reader->stop();
    fourth(true);
    // The guards of the readings above are still in the list. Those readings have ended, been
    // replaced or been stopped, so none of them may report now.
    f.fireTimers();
    EXPECT_EQ(f.finishes, QList<bool>{true}) << "a stopped reading never finishes";
}

TEST(SpeechReader, AFailedEnginesLateFinishIsNotTheReadingsFinish)
{
    ReaderFixture f(SpeechStart::Failed, SpeechStart::Started);
    ASSERT_EQ(runTask(f.reader->speak("你好", 1.0)), SpeechStart::Started);
    EXPECT_EQ(f.reader->engine(), "nsspeech");
    // A callback belongs to one engine's attempt, not only to the reading: the file engine lost
    // its turn within this same reading, and its report must not end what nsspeech is playing.
    f.engine(0).finish(false); // the file engine that did not start reports anyway
    EXPECT_TRUE(f.finishes.isEmpty());
    f.engine(1).finish(true);
    EXPECT_EQ(f.finishes, QList<bool>{true});
}

TEST(SpeechReader, IsSpeakingWhileAnyEngineIs)
{
    ReaderFixture f(SpeechStart::Failed, SpeechStart::Failed, SpeechStart::Failed, SpeechStart::Started);
    // speak was not called: the reader asks its engines, and the fake one says yes as long as its
    // answer is Started and speaking is set.
    EXPECT_TRUE(f.reader->isSpeaking());
    f.engine(3).speaking = false;
    EXPECT_FALSE(f.reader->isSpeaking());
}

TEST(SpeechReader, AReadingNobodyHearsFailsWithItsReason)
{
    using V = SoundLook::Verdict;
    struct Case {
        const char *name;
        QList<V> looks;       // what the sound server tells at each look
        bool finishedAtOnce = false;
        QList<bool> finishes; // what the owner hears
        Unheard why = Unheard::No;
        bool heard = false;
    };
    // Muted is final at the first look, so the Heard behind it is not used. Silent and Missing
    // need a second look that agrees, since a stream may show up late. Unknown is no evidence, so
    // Missing followed by Unknown leaves the reading alone.
    const Case cases[] = {
        {"heard at the first look: no more looks, the engine's finish stands", {V::Heard, V::Missing}, false, {}, Unheard::No, true},
        {"a muted speaker fails at the first look", {V::Muted, V::Heard}, false, {false}, Unheard::Muted},
        {"a suspended speaker fails once both looks agree", {V::Silent, V::Silent}, false, {false}, Unheard::Silent},
        {"no stream at both looks", {V::Missing, V::Missing}, false, {false}, Unheard::Silent},
        {"one look that found nothing is not enough", {V::Missing, V::Unknown}, false, {}, Unheard::No},
        {"a server that does not answer tells nothing", {V::Unknown, V::Unknown}, false, {}, Unheard::No},
        {"read to its end far sooner than the text takes", {}, true, {false}, Unheard::Silent},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReaderFixture f(SpeechStart::Started);
        f.engine(0).finishAtOnce = c.finishedAtOnce;
        // Shared, so each call takes the next verdict even if the callback is copied. Looks run on
        // a worker, and the loop below waits for one to be traced before it starts the next.
        auto looks = std::make_shared<QList<V>>(c.looks);
        SpeechReader::Hearing hearing;
        // The text has 19 letters, so at 30 ms each it takes at least 570 ms at rate 1.0; a finish
        // from inside start is far below that and is judged unheard.
        hearing.shortestMs = [](const QString &text, double multiplier) { return SpeechReader::shortestMs(text, multiplier); };
        hearing.look = [looks](const QString &engine) {
            EXPECT_EQ(engine, "sayfile");
            return looks->isEmpty() ? V::Unknown : looks->takeFirst();
        };
        f.reader->setHearing(hearing);
        ASSERT_EQ(runTask(f.reader->speak(QStringLiteral("先算用去多少：十二减四等于八。所以还剩八米。"), 1.0)), SpeechStart::Started);
        const int releases = f.engine(0).releases;
        const auto judged = [&f] { return traceLines(f.env).filter(QStringLiteral("status speak look ")).size(); };
        // The stall guard, then the two looks; each asks the server on a worker.
        ASSERT_EQ(f.timers.size(), c.finishedAtOnce ? 1 : 3);
        // Starts at 1 to leave out the stall guard, which would fail the reading by itself.
        for (int at = 1; at < f.timers.size(); ++at) {
            // Once the reading was heard or has ended, a look no longer asks the server and writes
            // no trace line, so waiting for one would run into the 5 s limit.
            const bool asks = !f.reader->wasHeard() && f.finishes.isEmpty();
            const qsizetype before = judged();
            f.timers[at].fn();
            if (asks) {
                ASSERT_TRUE(runUntil([&] { return judged() > before; }, 5000));
            }
        }
        EXPECT_EQ(f.finishes, c.finishes);
        EXPECT_EQ(f.reader->unheardWhy(), c.why);
        EXPECT_EQ(f.reader->wasHeard(), c.heard);
        // A reading that finished at once is already over, so its failure needs no further
        // release.
        EXPECT_EQ(f.engine(0).releases > releases, !c.finishes.isEmpty() && !c.finishedAtOnce)
            << "a reading found unheard is silenced";
    }
}

TEST(SpeechReader, TheShortestReadingCountsLettersAndDigitsAtTheRate)
{
    // The seven counted characters are 1, 2, 减, 4, 等, 于 and 8; spaces and the full stop add
    // nothing.
    EXPECT_EQ(SpeechReader::shortestMs(QStringLiteral("12 减 4 等于 8。"), 1.0), 7 * 30);
    EXPECT_EQ(SpeechReader::shortestMs(QStringLiteral("，。！ ✅✅"), 1.0), 0) << "marks and emoji may be read as nothing";
    // Four characters at 30 ms are 120 ms, halved by rate 2.0.
    EXPECT_EQ(SpeechReader::shortestMs(QStringLiteral("一二三四"), 2.0), 60);
}
