#pragma once
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

// A hand models folder of the test's own, as the tracker would find it: the two models it
// loads linked from the converted ones, none, or one of them replaced by what is no model.
enum class HandModelFiles { Whole, None, FolderForPalm, PalmCutShort, EmptyFiles };

// Fills folder (made when missing) from the converted models in good; false when it could not.
[[nodiscard]] inline bool makeHandModelFolder(const QString &folder, const QString &good, HandModelFiles files)
{
    const QString palm = QStringLiteral("handdetect.onnx");
    const QString joints = QStringLiteral("handlandmark-lite.onnx");
    const QDir from(good);
    const QDir to(folder);
    if (!QDir().mkpath(folder))
        return false;
    switch (files) {
    case HandModelFiles::None:
        return true;
    case HandModelFiles::Whole:
        return QFile::link(from.filePath(palm), to.filePath(palm)) && QFile::link(from.filePath(joints), to.filePath(joints));
    case HandModelFiles::FolderForPalm:
        return QDir().mkpath(to.filePath(palm)) && QFile::link(from.filePath(joints), to.filePath(joints));
    case HandModelFiles::PalmCutShort: {
        QFile whole(from.filePath(palm));
        QFile cut(to.filePath(palm));
        return whole.open(QIODevice::ReadOnly) && cut.open(QIODevice::WriteOnly)
            && cut.write(whole.read(whole.size() / 3)) > 0 && QFile::link(from.filePath(joints), to.filePath(joints));
    }
    case HandModelFiles::EmptyFiles: {
        QFile a(to.filePath(palm));
        QFile b(to.filePath(joints));
        return a.open(QIODevice::WriteOnly) && b.open(QIODevice::WriteOnly);
    }
    }
    return false;
}

// Points the tracker's model folder (VOZE_MODELS_DIR) at an empty folder of the test's own while
// it lives, and back after.
class ScopedModelsDir {
public:
    ScopedModelsDir() { qputenv("VOZE_MODELS_DIR", m_dir.path().toUtf8()); }
    ~ScopedModelsDir() { qputenv("VOZE_MODELS_DIR", m_old); }
    ScopedModelsDir(const ScopedModelsDir &) = delete;
    ScopedModelsDir &operator=(const ScopedModelsDir &) = delete;

private:
    QByteArray m_old = qgetenv("VOZE_MODELS_DIR");
    QTemporaryDir m_dir;
};
