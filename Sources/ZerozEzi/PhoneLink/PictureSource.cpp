/*
 * Classifies where the picture comes from and supplies the words for it. of() makes the
 * classification, name() and phoneWord() turn it into text, and inLine() sets such a word into a
 * sentence.
 */
#include "PhoneLink/PictureSource.h"

namespace PictureSources {

PictureSource of(const QString &videoSource, const QString &phonePlatform)
{
    // Tested first, so a camera wins even while a phone's platform is known.
    if (videoSource.startsWith(QLatin1String("cam:")))
        return PictureSource::UsbCamera;
    if (phonePlatform == QLatin1String("android"))
        return PictureSource::Android;
    if (phonePlatform == QLatin1String("ios"))
        return PictureSource::IPhone;
    return PictureSource::Unknown;
}

QString name(PictureSource source)
{
    switch (source) {
    case PictureSource::IPhone: return QStringLiteral("iPhone");
    case PictureSource::Android: return QStringLiteral("安卓手机");
    case PictureSource::UsbCamera: return QStringLiteral("USB 摄像头");
    case PictureSource::Unknown: break;
    }
    return QStringLiteral("手机或摄像头");
}

QString phoneWord(const QString &phonePlatform)
{
    // The empty video source rules out UsbCamera, leaving the platform to decide.
    switch (of(QString(), phonePlatform)) {
    case PictureSource::IPhone: return QStringLiteral("iPhone");
    case PictureSource::Android: return QStringLiteral("安卓手机");
    case PictureSource::UsbCamera:
    case PictureSource::Unknown: break;
    }
    return QStringLiteral("手机");
}

namespace {

bool isLatin(QChar c)
{
    return c.unicode() < 0x80 && c.isLetterOrNumber();
}

} // namespace

QString inLine(const QString &before, const QString &word, const QString &after)
{
    QString line = before;
    // The emptiness tests must come first, since front() and back() need a character. ("打开", "USB
    // 摄像头", "3") gives "打开 USB 摄像头 3": the U asks for the first blank, the 3 for the second.
    if (!before.isEmpty() && !word.isEmpty() && (isLatin(word.front()) || isLatin(before.back())) && !before.back().isSpace())
        line += u' ';
    line += word;
    if (!after.isEmpty() && !word.isEmpty() && (isLatin(word.back()) || isLatin(after.front())) && !after.front().isSpace()
        && !after.front().isPunct())
        line += u' ';
    return line + after;
}

} // namespace PictureSources
