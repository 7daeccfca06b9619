#pragma once
#include <QStringList>

// Names of the desk's voice settings: the caption of its own reading voice and the names of
// its microphones.
namespace SpeechCatalog {
inline const QString noMicrophone = QStringLiteral("没有发现电脑麦克风");

// The Chinese voice the desk reads with ("cmn"), chosen once per process; empty when none.
[[nodiscard]] QString chineseVoiceName();
// "电脑系统朗读（cmn）", or "电脑系统朗读" without a Chinese voice.
[[nodiscard]] QString readingTitle(const QString &voiceName);
[[nodiscard]] QString readingTitle();
// The microphones' names, cached for 3 s; any thread.
[[nodiscard]] QStringList inputNames();
// Blank names left out; none left gives the single entry noMicrophone.
[[nodiscard]] QStringList inputNamesOf(const QStringList &deviceNames);
}
