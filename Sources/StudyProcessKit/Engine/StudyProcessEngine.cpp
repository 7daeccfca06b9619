#include "StudyProcessEngine.h"

#include "Companion/PageSubject.h"
#include "Rules/StudyProcessRules.h"
#include "Support/SameEnds.h"
#include "Support/Text.h"
#include "Support/WaitingPool.h"
#include "Watch/StudyProcessFingerprint.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

namespace {

constexpr int poolMax = 30;
constexpr double greetAfterS = 120;
constexpr double milestoneEveryS = 60;
constexpr double coachEveryS = 300;
constexpr int snippetChars = 40;

double uniform()
{
    return QRandomGenerator::global()->generateDouble();
}

// Reading a page's text takes seconds: never on Qt's shared pool, which the painter waits on.
void onWaitingPool(std::function<void()> job)
{
    WaitingPool::shared().start(std::move(job));
}

double timeOf(const QJsonObject &event)
{
    const QJsonValue t = event.value(QStringLiteral("t"));
    return t.isDouble() ? t.toDouble() : 0;
}

}

std::shared_ptr<StudyProcessEngine> StudyProcessEngine::create(const QString &root, Options options)
{
    return std::shared_ptr<StudyProcessEngine>(new StudyProcessEngine(root, std::move(options)));
}

StudyProcessEngine::StudyProcessEngine(const QString &root, Options options)
    : m_options(std::move(options))
    , m_log(root, m_options.log)
    , m_pool(root + QStringLiteral("/voice_pool.json"), poolMax, m_options.poolNext)
    , m_gate(RecordGate::startHoldS, RecordGate::goneS)
    , m_voice(m_options.voiceNext)
{
    if (!m_options.random)
        m_options.random = uniform;
    if (!m_options.background)
        m_options.background = onWaitingPool;
}

StudyProcessEngine::~StudyProcessEngine() = default;

QString StudyProcessEngine::handsText(double seconds, bool live)
{
    return (live ? QStringLiteral("手还在画面里 ") : QStringLiteral("手在画面里 "))
        + QString::number(StudyProcessRules::roundHalfEven(seconds)) + QStringLiteral(" 秒");
}

QString StudyProcessEngine::snippet(const QString &text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QString joined = text.split(space, Qt::SkipEmptyParts).join(u' ');
    if (Text::graphemeCount(joined) <= snippetChars)
        return joined;
    return Text::graphemePrefix(joined, snippetChars) + QStringLiteral("…");
}

void StudyProcessEngine::setCoach(Coach coach)
{
    std::lock_guard guard(m_lock);
    m_coach = std::move(coach);
}

void StudyProcessEngine::setPageText(PageText pageText)
{
    std::lock_guard guard(m_lock);
    m_pageText = std::move(pageText);
}

bool StudyProcessEngine::enabled() const
{
    std::lock_guard guard(m_lock);
    return m_enabled;
}

QString StudyProcessEngine::subject() const
{
    std::lock_guard guard(m_lock);
    return m_subject;
}

bool StudyProcessEngine::recording() const
{
    std::lock_guard guard(m_lock);
    return m_gate.recording();
}

StudyProcessEngine::Run StudyProcessEngine::run() const
{
    std::lock_guard guard(m_lock);
    return m_run;
}

CompanionVoice::Ctx StudyProcessEngine::ctx() const
{
    CompanionVoice::Ctx c;
    c.minutes = m_run.start ? int(std::max(m_now - *m_run.start, 0.0) / 60) : 0;
    c.pages = m_run.pages;
    c.questions = m_run.questions;
    c.words = m_run.words;
    c.hour = QDateTime::fromMSecsSinceEpoch(qint64(m_now * 1000), m_options.zone).time().hour();
    c.stuck = m_run.dwell > 0;
    return c;
}

bool StudyProcessEngine::coin() const
{
    return m_options.random() < 0.5;
}

void StudyProcessEngine::tick(const Tick &tick)
{
    Later later;
    {
        std::lock_guard guard(m_lock);
        m_now = tick.now;
        if (m_talks.noteAgain(tick.turns, tick.now)) {
            // Back to the turns noted last: a laying out still on its way is of no use.
            if (std::exchange(m_laying, std::nullopt))
                ++m_layings;
        } else if (m_laying != tick.turns) {
            // Laying out thousands of turns takes a while: done off the tick's thread from the
            // turns as they are now, and noted when done unless others were asked for since.
            m_laying = tick.turns;
            const quint64 laying = ++m_layings;
            later.jobs.push_back([weak = weak_from_this(), background = m_options.background, turns = tick.turns, laying] {
                background([weak, turns, laying] {
                    std::optional<StudyTalkArchive::Laid> laid = StudyTalkArchive::lay(turns);
                    const auto self = weak.lock();
                    if (!self)
                        return;
                    std::lock_guard guard(self->m_lock);
                    if (self->m_layings != laying)
                        return;
                    self->m_laying.reset();
                    self->m_talks.take(turns, std::move(laid), self->m_now);
                });
            });
        }
        if (tick.enabled) {
            m_enabled = true;
            if (const auto t = m_watch.handTransition(tick.now, tick.idle, tick.handCount);
                t && t->kind == StudyProcessWatch::HandTransition::Kind::Close)
                addHands(*t);
            int hands = tick.handCount;
            bool go = true;
            if (tick.pointing) {
                countQuestions(tick.turns);
                const CompanionSignal signal = CompanionSignals::of(*tick.pointing);
                go = talkAndGate(tick.idle, tick.handCount, signal, later);
                // A run in progress keeps the watch active while the hands are off the page.
                hands = std::max(hands, 1);
            }
            if (go) {
                m_watch.noteHands(tick.now, tick.idle, hands);
                samplePage(tick.idle, tick.hasPaper, tick.warp, later);
                markDwell();
            }
            // Written off this thread, and only when something changed.
            m_log.flushSoon();
        } else if (m_enabled) {
            if (m_watch.handOpen()) {
                if (const auto t = m_watch.handTransition(tick.now, false, 0))
                    addHands(*t);
            }
            if (tick.pointing && m_gate.recording())
                stopRun();
            m_watch.disarm();
            m_enabled = false;
            m_log.flushSoon();
        }
    }
    for (auto &job : later.jobs)
        job();
}

void StudyProcessEngine::addHands(const StudyProcessWatch::HandTransition &closed)
{
    m_log.add(QJsonObject{
        {QStringLiteral("kind"), QStringLiteral("hands")},
        {QStringLiteral("t"), closed.start},
        {QStringLiteral("t_end"), closed.end},
        {QStringLiteral("duration"), closed.duration},
        {QStringLiteral("text"), handsText(closed.duration, false)},
    });
}

bool StudyProcessEngine::say(const QString &line, double duration, double gap)
{
    if (line.isEmpty())
        return false;
    if (m_now - m_lastSayAt < gap)
        return false;
    m_said = line;
    m_saidUntil = m_now + duration;
    m_lastSayAt = m_now;
    return true;
}

bool StudyProcessEngine::talkAndGate(bool idle, int handCount, CompanionSignal signal, Later &later)
{
    if (handCount >= 1) {
        if (m_now - m_lastHandSeen > greetAfterS && !m_gate.recording())
            say(m_voice.greet(ctx().hour), 20, 0);
        m_lastHandSeen = m_now;
    }
    const RecordGate::Edge edge = m_gate.update(m_now, idle ? signal : CompanionSignal::None);
    if (edge == RecordGate::Edge::Started) {
        m_run = Run{m_now};
        m_milestones.clear();
        m_lastMilestoneAt = m_now;
        if (m_saidUntil <= m_now)
            say(m_voice.start(), 16, 0);
    } else if (edge == RecordGate::Edge::Stopped) {
        stopRun();
    }
    if (m_gate.recording() && m_now - m_lastMilestoneAt >= milestoneEveryS) {
        if (const auto m = CompanionVoice::nextMilestone(ctx(), m_milestones)) {
            m_milestones.insert(*m);
            m_lastMilestoneAt = m_now;
            encourage(*m, later);
        }
    }
    return m_gate.recording();
}

void StudyProcessEngine::stopRun()
{
    if (m_run.start && ctx().minutes >= 3)
        say(m_voice.farewell(ctx()), 20, 0);
    m_run.start.reset();
    m_watch.disarm();
    m_gate.reset();
    m_subject.clear();
}

void StudyProcessEngine::encourage(const QString &kind, Later &later)
{
    QString line = m_voice.milestone(kind, ctx());
    if (m_coach && !m_coaching && coin() && m_now - m_lastCoachAt > coachEveryS) {
        m_coaching = true;
        m_lastCoachAt = m_now;
        const auto [system, user] = CompanionVoice::coachPrompt(ctx());
        const std::weak_ptr<StudyProcessEngine> weak = weak_from_this();
        later.jobs.push_back([weak, coach = m_coach, system = system, user = user, line] {
            coach(system, user, [weak, line](std::optional<QString> reply) {
                const auto accepted = CompanionVoice::acceptLearned(reply);
                const auto self = weak.lock();
                if (!self)
                    return;
                std::lock_guard guard(self->m_lock);
                if (accepted) {
                    self->m_pool.add(*accepted);
                    self->say(*accepted, 16, 0);
                } else {
                    self->say(line, 16, 0);
                }
                self->m_coaching = false;
            });
        });
        return;
    }
    if (kind.startsWith(QLatin1String("min")) && m_options.random() < 0.4) {
        if (const auto learned = m_pool.random())
            line = *learned;
    }
    say(line, 16, 0);
}

void StudyProcessEngine::countQuestions(const QList<StudyTalkTurn> &turns)
{
    // Turns kept from the last count, at either end, were looked at then: a conversation of
    // thousands of turns is not looked up again at every tick.
    const auto [head, tail] = sameEnds(turns, m_counted, [](const StudyTalkTurn &a, const StudyTalkTurn &b) {
        return a.id.isSharedWith(b.id) && a.role == b.role && a.streaming == b.streaming;
    });
    m_counted = turns;
    for (qsizetype i = head; i < turns.size() - tail; ++i) {
        const StudyTalkTurn &turn = turns[i];
        if (turn.role != QLatin1String("user") || turn.streaming || m_askedTurns.contains(turn.id))
            continue;
        m_askedTurns.insert(turn.id);
        if (m_gate.recording())
            ++m_run.questions;
    }
}

void StudyProcessEngine::samplePage(bool idle, bool hasPaper, const std::function<std::optional<StudyShot>()> &warp,
                                    Later &later)
{
    const StudyProcessWatch::Due verdict = m_watch.due(m_now, idle, hasPaper);
    if (verdict != StudyProcessWatch::Due::Sample && verdict != StudyProcessWatch::Due::Look)
        return;
    const bool baseline = m_watch.baseline();
    const std::optional<StudyShot> shot = warp ? warp() : std::nullopt;
    if (!shot || shot->jpeg.isEmpty()) {
        if (verdict == StudyProcessWatch::Due::Sample)
            m_watch.setForceSample(true);
        m_watch.noteWarpFailed(m_now);
        return;
    }
    const StudyProcessWatch::Look look = m_watch.noteLook(m_now, shot->fingerprint);
    if (verdict == StudyProcessWatch::Due::Look)
        return;
    if (!m_watch.remember(shot->fingerprint, look, baseline))
        return;
    const QString hash = StudyProcessFingerprint::hashKey(shot->fingerprint);
    const QString id = StudyProcessLogStore::newID();
    if (!StudyProcessLogStore::isHexID(id) || !m_log.putJPEG(shot->jpeg, id)) {
        // Forgotten, so the page can be kept on a later look.
        m_watch.segmentHashes().remove(hash);
        return;
    }
    const QJsonObject event = m_log.add(QJsonObject{
        {QStringLiteral("kind"), QStringLiteral("page")},
        {QStringLiteral("t"), m_now},
        {QStringLiteral("hash"), hash},
        {QStringLiteral("image_id"), id},
    });
    if (m_gate.recording())
        ++m_run.pages;
    const QJsonValue eventID = event.value(QStringLiteral("id"));
    readPage(shot->jpeg, eventID.isString() ? eventID.toString() : QString(), later);
}

void StudyProcessEngine::markDwell()
{
    if (!m_watch.guided(m_now))
        return;
    const auto still = m_watch.takeDwell(m_now);
    if (!still)
        return;
    m_log.add(QJsonObject{
        {QStringLiteral("kind"), QStringLiteral("dwell")},
        {QStringLiteral("t"), m_now},
        {QStringLiteral("hash"), StudyProcessFingerprint::hashKey(*still)},
        {QStringLiteral("text"), QStringLiteral("这一页停得比较久")},
    });
    if (m_gate.recording()) {
        ++m_run.dwell;
        say(m_voice.stuck(), 18, 30);
    }
}

void StudyProcessEngine::readPage(const QByteArray &jpeg, const QString &eventID, Later &later)
{
    if (!m_pageText || eventID.isEmpty())
        return;
    const std::weak_ptr<StudyProcessEngine> weak = weak_from_this();
    later.jobs.push_back([weak, run = m_options.background, reader = m_pageText, jpeg, eventID] {
        run([weak, reader, jpeg, eventID] {
            const QString text = reader(jpeg);
            const QString subject = PageSubject::guess(text);
            const QString words = snippet(text);
            const auto self = weak.lock();
            if (!self)
                return;
            std::lock_guard guard(self->m_lock);
            self->m_run.words = int(Text::graphemeCount(text));
            QString head;
            if (!subject.isEmpty()) {
                self->m_subject = subject;
                head = QStringLiteral("正在看 ") + subject;
            } else if (words.isEmpty()) {
                return;
            } else {
                head = QStringLiteral("纸页");
            }
            const QString tail = words.isEmpty() ? QString() : QStringLiteral(" · ") + words;
            self->m_log.updateText(eventID, head + tail);
            self->m_log.flushSoon();
        });
    });
}

StudyProcessEngine::Hud StudyProcessEngine::hud(double now) const
{
    std::lock_guard guard(m_lock);
    if (!m_enabled)
        return {};
    return {m_gate.recording(), now < m_saidUntil ? m_said : QString()};
}

QList<QJsonObject> StudyProcessEngine::publicEvents() const
{
    std::lock_guard guard(m_lock);
    // Sorted once per change of the record, not per request.
    QList<QJsonObject> list = m_log.sortedSnapshot();
    if (m_enabled && m_watch.handOpen()) {
        const double duration = std::max(m_now - *m_watch.handOpen(), 0.0);
        const QJsonObject live{
            {QStringLiteral("id"), QStringLiteral("hands-live")},
            {QStringLiteral("kind"), QStringLiteral("hands")},
            {QStringLiteral("t"), m_now},
            {QStringLiteral("duration"), duration},
            {QStringLiteral("text"), handsText(duration, true)},
            {QStringLiteral("live"), true},
        };
        const auto at = std::upper_bound(list.begin(), list.end(), m_now,
                                         [](double t, const QJsonObject &event) { return t < timeOf(event); });
        list.insert(at, live);
    }
    return list;
}

QList<QJsonObject> StudyProcessEngine::talkRecords() const
{
    std::lock_guard guard(m_lock);
    return m_talks.recordsForPage();
}
