#pragma once
#include <QStringList>

// Names of the desk's voice settings: the caption of its own reading voice and the names of
// its microphones.
namespace SpeechCatalog {
inline const QString noMicrophone = QStringLiteral("没有发现电脑麦克风");

// The Chinese voice the desk reads with ("cmn"), chosen once per process; empty when none,
// and on the main thread while the voice listing is still being read.
[[nodiscard]] QString chineseVoiceName();
// The language a voice's code stands for, as a pupil says it: "cmn" -> "普通话", "yue" ->
// "粤语", "hak" -> "客家话", any other Chinese voice "中文".
[[nodiscard]] QString voiceLanguage(const QString &voiceName);
// "电脑系统朗读（普通话）" for "cmn", or "电脑系统朗读" without a Chinese voice.
[[nodiscard]] QString readingTitle(const QString &voiceName);
[[nodiscard]] QString readingTitle();
// The microphones' names as the sound server lists them now; any thread, never waits.
[[nodiscard]] QStringList inputNames();
// Blank names left out; none left gives the single entry noMicrophone.
[[nodiscard]] QStringList inputNamesOf(const QStringList &deviceNames);
}
