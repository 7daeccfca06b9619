/*
 * Buffers recent hand frames and cuts a JSON clip out of them around an event. add() appends a
 * frame, ages out old ones and finishes pending clips whose after-window has passed; there is no
 * timer, so a pending clip waits for a later picture. record() opens a clip, finish() copies its
 * frames and names it, write() saves it, and markFalse() may relabel it and save it again.
 * m_pending, m_recent and m_lastLabel share clips by pointer, so a new label shows in all.
 * finish(), write(), folder() and noted() lock m_lock themselves and must be called without it.
 */
#include "Gestures/GestureClipRecorder.h"

#include "Support/Files.h"
#include "Support/Json.h"
#include "Support/Places.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace {
// Must cover the ordinary window, preS + postS = 4 seconds, because finish() can copy only frames
// still buffered; a missed report that looks back further than 10 seconds gets what is left.
constexpr double bufferS = 10;
constexpr double blockGapS = 5;
constexpr double undoS = 5;
constexpr double relabelS = 30;
constexpr qsizetype recentCap = 20;
constexpr qint64 keepDaysS = 21 * 24 * 3600;

const QString kindBlock = QStringLiteral("block");
const QString kindManualFalse = QStringLiteral("manual_false");
const QString kindMissed = QStringLiteral("missed");
const QString backSKey = QStringLiteral("back_s");

// Halves away from zero.
double rounded(double v, int decimals)
{
    // Scales, rounds and scales back: -0.125 at 2 decimals becomes -12.5, then -13, then -0.13.
    const double scale = std::pow(10.0, decimals);
    return std::round(v * scale) / scale;
}

bool isEngineBox(const QString &kind)
{
    // The kinds markFalse() may relabel. A block is not among them, so a false report never lands
    // on one.
    return kind == u"send" || kind == u"start" || kind == u"drop";
}

QString falseNote(const QString &kind)
{
    return QStringLiteral("已记误触（") + kind + QStringLiteral("）");
}

QDateTime localTime(double t)
{
    // Rounds down rather than towards zero, to match the milliseconds in clipName() before 1970
    // too: -0.25 is second -1 plus 750 ms.
    return QDateTime::fromSecsSinceEpoch(qint64(std::floor(t)), Qt::LocalTime);
}
}

const QString GestureClipRecorder::schema = QStringLiteral("gclip.v1");

GestureClipRecorder::GestureClipRecorder(const std::optional<QString> &root, Clock clock, GestureClipStamp stamp)
    : m_clock(std::move(clock)), m_root(root), m_stamp(std::move(stamp))
{
}

QString GestureClipRecorder::appVersionText(const QString &marketing, const QString &build)
{
    return marketing + QStringLiteral(" (") + build + u')';
}

std::optional<QString> GestureClipRecorder::root() const
{
    const QMutexLocker locker(&m_lock);
    return m_root;
}

void GestureClipRecorder::setRoot(const std::optional<QString> &root)
{
    const QMutexLocker locker(&m_lock);
    m_root = root;
}

QString GestureClipRecorder::lastNote() const
{
    const QMutexLocker locker(&m_lock);
    return m_lastNote;
}

int GestureClipRecorder::written() const
{
    const QMutexLocker locker(&m_lock);
    return m_written;
}

QJsonObject GestureClipRecorder::handRow(const QString &id, const QList<QPointF> &points,
                                         const QList<double> &confidence, const std::optional<PCHand> &hand)
{
    QJsonArray p;
    for (const QPointF &point : points)
        p.append(QJsonArray{rounded(point.x(), 4), rounded(point.y(), 4)});
    QJsonArray c;
    for (const double value : confidence)
        c.append(rounded(value, 2));
    QJsonObject row{{QStringLiteral("id"), id}, {QStringLiteral("p"), p}, {QStringLiteral("c"), c}};
    if (hand) {
        row.insert(QStringLiteral("ratio"), rounded(hand->pinchRatio, 3));
        row.insert(QStringLiteral("pinch"), hand->isPinching);
        row.insert(QStringLiteral("open"), hand->isOpenPalm);
        row.insert(QStringLiteral("fist"), hand->isFist);
    }
    return row;
}

void GestureClipRecorder::add(double t, const QList<GestureClipHandRow> &hands, const QString &phase,
                              const QString &status)
{
    QList<QJsonObject> rows;
    rows.reserve(hands.size());
    for (const GestureClipHandRow &h : hands)
        rows.append(handRow(h.id, h.points, h.confidence, h.hand));
    add(t, rows, phase, status);
}

void GestureClipRecorder::add(double t, const QList<QJsonObject> &hands, const QString &phase, const QString &status)
{
    // The row and the buffer share this rounded time, so the window test in finish() agrees with
    // the times written to the file.
    const double rt = rounded(t, 3);
    QJsonArray handArray;
    for (const QJsonObject &h : hands)
        handArray.append(h);
    const QJsonObject row{
        {QStringLiteral("t"), rt},
        {QStringLiteral("phase"), phase},
        {QStringLiteral("status"), status},
        {QStringLiteral("hands"), handArray},
    };
    QList<ClipPtr> due;
    {
        const QMutexLocker locker(&m_lock);
        m_frames.append({rt, row});
        // A frame exactly 10 seconds old stays: at t = 100 the one at 90 is kept and the one at
        // 89.999 goes.
        while (!m_frames.isEmpty() && t - m_frames.first().t > bufferS)
            m_frames.removeFirst();
        QList<ClipPtr> waiting;
        // The new frame is already buffered, so a picture at exactly tEvent + postS both closes
        // the window and belongs to the clip. An event at 100 falls due at the first picture from
        // 101 on; one at 101.03 closes it but is left out by finish().
        for (const ClipPtr &clip : std::as_const(m_pending))
            (t >= clip->tEvent + postS ? due : waiting).append(clip);
        m_pending = waiting;
    }
    // finish() locks m_lock, which is not recursive, so due clips are collected above and finished
    // only after the lock is released.
    for (const ClipPtr &clip : std::as_const(due))
        finish(clip);
}

void GestureClipRecorder::event(const QString &kind, double t, const QString &reason,
                                const std::optional<QRectF> &rect, const QJsonObject &extra)
{
    record(kind, t, reason, rect, extra);
}

GestureClipRecorder::ClipPtr GestureClipRecorder::record(const QString &kind, double t, const QString &reason,
                                                         const std::optional<QRectF> &rect, const QJsonObject &extra)
{
    auto clip = std::make_shared<Clip>();
    clip->kind = kind;
    clip->tEvent = t;
    clip->reason = reason;
    clip->rect = rect;
    clip->extra = extra;
    if (kind == kindManualFalse)
        clip->label = QStringLiteral("false");
    else if (kind == kindMissed)
        clip->label = kindMissed;
    const bool atOnce = kind == kindManualFalse || kind == kindMissed;
    {
        const QMutexLocker locker(&m_lock);
        if (kind == kindBlock) {
            // Only accepted blocks move m_lastBlock, so a steady run still gets through now and
            // then: of blocks at 100, 104 and 106 the first and third are kept.
            if (t - m_lastBlock < blockGapS)
                return nullptr;
            m_lastBlock = t;
        }
        if (!atOnce)
            m_pending.append(clip);
    }
    if (atOnce)
        finish(clip);
    return clip;
}

QString GestureClipRecorder::clipName(const QString &kind, double tEvent)
{
    // Cuts the fraction to whole milliseconds, .25 giving 250; the clamp keeps the field at three
    // digits.
    const int ms = std::clamp(int((tEvent - std::floor(tEvent)) * 1000), 0, 999);
    return localTime(tEvent).toString(QStringLiteral("yyyyMMdd-HHmmss"))
        + QString::asprintf("-%03d_", ms) + kind;
}

void GestureClipRecorder::finish(const ClipPtr &clip)
{
    {
        const QMutexLocker locker(&m_lock);
        double from = clip->tEvent - preS;
        double to = clip->tEvent + postS;
        const QJsonValue back = clip->extra.value(backSKey);
        // A missed report brings its own look-back and has no after-window: t = 200 with back_s 8
        // takes 192 to 200, both ends included. Without a numeric back_s the usual window applies.
        if (clip->kind == kindMissed && back.isDouble()) {
            from = clip->tEvent - back.toDouble();
            to = clip->tEvent;
        }
        clip->frames.clear();
        for (const Frame &f : std::as_const(m_frames)) {
            if (f.t >= from && f.t <= to)
                clip->frames.append(f.row);
        }
        // Set in the same locked step that puts the clip into m_recent, because markFalse() takes
        // a non-empty name to mean finished.
        clip->name = clipName(clip->kind, clip->tEvent);
        m_recent.append(clip);
        // Forgets the oldest clips beyond 20. Their files stay, but markFalse() no longer finds
        // them in its search.
        if (m_recent.size() > recentCap)
            m_recent.remove(0, m_recent.size() - recentCap);
    }
    write(clip);
}

void GestureClipRecorder::write(const ClipPtr &clip)
{
    QJsonObject file;
    double tEvent = 0;
    QString name;
    {
        // Builds the whole document under the lock, because markFalse() can change the label from
        // another thread, and leaves the disk work until the lock is released.
        const QMutexLocker locker(&m_lock);
        QJsonArray frames;
        for (const QJsonObject &f : std::as_const(clip->frames))
            frames.append(f);
        QJsonValue rect = QJsonValue::Null;
        if (clip->rect)
            rect = QJsonArray{clip->rect->x(), clip->rect->y(), clip->rect->width(), clip->rect->height()};
        file = QJsonObject{
            {QStringLiteral("schema"), schema},
            {QStringLiteral("kind"), clip->kind},
            {QStringLiteral("t_event"), clip->tEvent},
            {QStringLiteral("reason"), clip->reason},
            {QStringLiteral("rect"), rect},
            {QStringLiteral("label"), clip->label ? QJsonValue(*clip->label) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("extra"), clip->extra},
            {QStringLiteral("frames"), frames},
            {QStringLiteral("name"), clip->name},
            {QStringLiteral("app_version"), m_stamp.appVersion},
            {QStringLiteral("model"), m_stamp.model},
        };
        tEvent = clip->tEvent;
        name = clip->name;
    }
    const auto day = folder(tEvent);
    if (!day)
        return;
    // Name and day both come from tEvent, so under an unchanged root a rewrite after a label
    // change goes to the same path.
    if (!Files::writeAtomically(*day + u'/' + name + QStringLiteral(".json"), Json::write(file)))
        return;
    const QMutexLocker locker(&m_lock);
    // Counts successful saves, not clips, so saving a relabelled clip adds one more.
    ++m_written;
}

std::optional<QString> GestureClipRecorder::folder(double t)
{
    QString base;
    bool pruneNow = false;
    {
        const QMutexLocker locker(&m_lock);
        base = m_root.value_or(Places::serviceRoot(false) + QStringLiteral("/gesture_clips"));
        // Claimed under the lock so that a single caller prunes, once per recorder; setRoot() does
        // not arm it again.
        pruneNow = !m_pruned;
        m_pruned = true;
    }
    // Only a root set to empty text ends here, as the default has a folder name appended; write()
    // then saves nothing.
    if (base.isEmpty())
        return std::nullopt;
    const QString day = base + u'/' + localTime(t).toString(QStringLiteral("yyyyMMdd"));
    QDir().mkpath(day);
    if (pruneNow)
        prune(base);
    return day;
}

void GestureClipRecorder::prune(const QString &base)
{
    // Only day folders this recorder makes: the base may be a folder the user picked, and a
    // link is never followed into someone else's files.
    static const QRegularExpression dayName(QStringLiteral("^[0-9]{8}$"));
    const QDateTime cutoff = m_clock.now().addSecs(-keepDaysS);
    const QFileInfoList entries = QDir(base).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !dayName.match(entry.fileName()).hasMatch())
            continue;
        // Age is the folder's own modification time, not the date in its name; a folder without a
        // valid time is kept.
        const QDateTime changed = entry.lastModified();
        if (changed.isValid() && changed < cutoff)
            QDir(entry.filePath()).removeRecursively();
    }
}

QString GestureClipRecorder::noted(const QString &note)
{
    const QMutexLocker locker(&m_lock);
    m_lastNote = note;
    return note;
}

QString GestureClipRecorder::markFalse(double t)
{
    ClipPtr rewrite;
    QString note;
    {
        const QMutexLocker locker(&m_lock);
        // Another press within 5 seconds takes the mark back. The exchange empties m_lastLabel, so
        // with a fresh engine clip, presses at 100, 103 and 104 mark, undo and mark again.
        if (m_lastLabel && t - m_lastLabelAt <= undoS) {
            const ClipPtr undone = std::exchange(m_lastLabel, nullptr);
            m_lastLabelAt = 0;
            // A manual_false clip exists only because of the press, so it stays on record as
            // undone; an engine clip goes back to having no label.
            if (undone->kind == kindManualFalse)
                undone->label = QStringLiteral("undone");
            else
                undone->label.reset();
            // A finished clip is on disk (frames or not) and must show the undo too.
            if (!undone->name.isEmpty())
                rewrite = undone;
            note = QStringLiteral("已撤销误触");
        } else {
            // Newest first, pending before finished; a set note ends both loops at the first
            // match. A pending clip needs no rewrite, since finish() has yet to save it with its
            // label.
            for (auto it = m_pending.crbegin(); it != m_pending.crend() && note.isEmpty(); ++it) {
                if (isEngineBox((*it)->kind)) {
                    (*it)->label = QStringLiteral("false");
                    m_lastLabel = *it;
                    m_lastLabelAt = t;
                    note = falseNote((*it)->kind);
                }
            }
            for (auto it = m_recent.crbegin(); it != m_recent.crend() && note.isEmpty(); ++it) {
                // The age limit keeps a report off an old, unrelated clip: a send at 100 can be
                // marked up to 130.
                if (isEngineBox((*it)->kind) && t - (*it)->tEvent <= relabelS) {
                    (*it)->label = QStringLiteral("false");
                    m_lastLabel = *it;
                    m_lastLabelAt = t;
                    rewrite = *it;
                    note = falseNote((*it)->kind);
                }
            }
        }
        if (!note.isEmpty())
            m_lastNote = note;
    }
    if (!note.isEmpty()) {
        // write() locks again, so it has to wait until the block above has released m_lock.
        if (rewrite)
            write(rewrite);
        return note;
    }

    const ClipPtr clip = record(kindManualFalse, t, QString(), std::nullopt, {});
    {
        const QMutexLocker locker(&m_lock);
        // Remembered so that another press within 5 seconds undoes this clip too.
        m_lastLabel = clip;
        m_lastLabelAt = t;
    }
    return noted(QStringLiteral("已记误触（最近 4 秒）"));
}

QString GestureClipRecorder::markMissed(double t, double backS)
{
    // back_s travels in extra, where finish() reads it as the look-back. m_lastLabel is left
    // alone, so markFalse() does not undo a missed report.
    record(kindMissed, t, QString(), std::nullopt, {{backSKey, backS}});
    // A non-finite look-back shows as 0 rather than an undefined whole number.
    const double whole = std::round(backS);
    // The bound keeps the cast within qint64: 7.5 shows as 8, while 1e15 or more shows as 0.
    const qint64 shown = std::isfinite(whole) && std::abs(whole) < 1e15 ? qint64(whole) : 0;
    return noted(QStringLiteral("已记该出没出（最近 ") + QString::number(shown) + QStringLiteral(" 秒）"));
}

QList<GestureClipRecorder::Clip> GestureClipRecorder::recent() const
{
    const QMutexLocker locker(&m_lock);
    // Copies the clips rather than the pointers, so a later relabel does not change the caller's
    // list.
    QList<Clip> clips;
    for (const ClipPtr &c : m_recent)
        clips.append(*c);
    return clips;
}

QList<GestureClipRecorder::Clip> GestureClipRecorder::pending() const
{
    const QMutexLocker locker(&m_lock);
    QList<Clip> clips;
    for (const ClipPtr &c : m_pending)
        clips.append(*c);
    return clips;
}

QList<QJsonObject> GestureClipRecorder::frames() const
{
    const QMutexLocker locker(&m_lock);
    QList<QJsonObject> rows;
    for (const Frame &f : m_frames)
        rows.append(f.row);
    return rows;
}
