#include "Imaging/HandModels.h"

#include "Imaging/HandDetector.h"
#include "Support/WaitingPool.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QMutex>
#include <QtConcurrent/QtConcurrentRun>

namespace HandModels {
namespace {

// The two models the tracker loads with its default options.
QStringList modelFiles(const QString &folder)
{
    const QDir dir(folder);
    return {dir.filePath(QStringLiteral("handdetect.onnx")), dir.filePath(QStringLiteral("handlandmark-lite.onnx"))};
}

// The files as they are now: a model replaced or put right since the last check is checked again.
QString filesKey(const QStringList &files)
{
    QString key;
    for (const QString &path : files) {
        const QFileInfo info(path);
        key += path + u'|' + QString::number(info.isFile()) + u'|' + QString::number(info.size()) + u'|'
            + QString::number(info.lastModified().toMSecsSinceEpoch()) + u'\n';
    }
    return key;
}

// Findings of the whole process: the models are loaded once per state of their files.
struct Findings {
    QMutex lock;
    QHash<QString, State> found;
};

Findings &findings()
{
    static Findings f;
    return f;
}

} // namespace

QString notReadyLine(State state)
{
    switch (state) {
    case State::Ready:
        return {};
    case State::Checking:
        return checkingLine;
    case State::Missing:
        return missingLine;
    case State::Unusable:
        return unusableLine;
    }
    return missingLine;
}

QString notReadyReason(State state)
{
    return state == State::Checking ? QStringLiteral("手部模型还在检查") : notReadyLine(state);
}

State known(const QString &folder)
{
    const QStringList files = modelFiles(folder);
    for (const QString &path : files)
        if (!QFileInfo::exists(path))
            return State::Missing;
    Findings &f = findings();
    const QMutexLocker locker(&f.lock);
    return f.found.value(filesKey(files), State::Checking);
}

State check(const QString &folder)
{
    const State now = known(folder);
    if (now != State::Checking)
        return now;
    const QString key = filesKey(modelFiles(folder));
    HandDetector::Options options;
    options.modelFolder = folder;
    options.threads = 1;
    const State found = HandDetector(options).isReady() ? State::Ready : State::Unusable;
    Findings &f = findings();
    const QMutexLocker locker(&f.lock);
    f.found.insert(key, found);
    return found;
}

State follow(const QString &folder, QObject *context, std::function<void(State)> done)
{
    const State now = known(folder);
    if (now != State::Checking)
        return now;
    auto *watcher = new QFutureWatcher<State>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)] {
        done(watcher->result());
        watcher->deleteLater();
    });
    // Loading a model reads large files and takes a while.
    watcher->setFuture(QtConcurrent::run(&WaitingPool::shared(), &check, folder));
    return now;
}

} // namespace HandModels
