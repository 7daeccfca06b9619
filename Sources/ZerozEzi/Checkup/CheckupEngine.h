#pragma once
#include "Dialog/ShortcutMap.h"
#include "PhoneLink/PictureSource.h"

#include <QList>
#include <QString>
#include <optional>

// One row of the checkup page.
struct CheckRow {
    // Shown as "待检测", "检测中", "正常", "有问题", "未发现", "未开启", "未检测" (CheckupEngine::label).
    // Skipped: this run did not look at the row, so it counts neither for nor against the desk.
    enum class Status { Pending, Running, Healthy, Problem, NotFound, Off, Skipped };

    QString id;
    QString title;
    QString group; // "电脑" or "手机"
    Status status = Status::Pending;
    QString detail;
    bool operator==(const CheckRow &) const = default;
};

// The fourteen-row checkup: probe facts in, rows out, the summary line and the help topic of
// a failing row. Probing belongs to the caller. Pure; safe on any thread.
namespace CheckupEngine {

inline constexpr int itemCount = 14;

// The page's word for a status: Healthy -> "正常".
[[nodiscard]] QString label(CheckRow::Status status);
// Exact: "正常" -> Healthy, "ok" -> nullopt.
[[nodiscard]] std::optional<CheckRow::Status> statusFromLabel(const QString &text);

// Missing facts are false flags, empty texts, a keyboard count below 1 and a luma of -1.
struct Input {
    QString host;             // preferred local address, "127.0.0.1" when none
    int year = 0;             // calendar year of the desk's clock
    bool sawKeyboard = false; // keyboard input seen during this run of the app
    ShortcutMap::Map shortcuts;
    QString asrRoute;
    QString ttsRoute;
    bool micEnabled = false;
    bool speakerEnabled = false;
    bool hasKey = false;
    bool modelReachable = false; // the model test came back with HTTP 200
    bool modelEmpty = false;     // ... but without text
    bool modelPending = false;   // the model test is still out
    bool phoneLinked = false;    // control link up or a live phone picture
    bool hasFrame = false;       // a live phone picture (the sample page does not count)
    PictureSource source = PictureSource::Unknown; // what brings the picture, as far as known
    bool speechReady = false;    // carried for the caller
    bool micAuthorized = false;  // carried for the caller
    bool networkOK = false;
    QString networkDetail;
    bool micOpenOK = false;
    QString micAuth; // "notDetermined", "restricted", "denied", "authorized", "unknown", "skipped"
    QString micName;
    bool speechAuthOK = false;
    bool speechAvailable = false;
    bool chineseVoiceOK = false;
    QString ttsVoiceName; // what the detail names in brackets: "普通话" -> "电脑朗读（普通话）"
    QString dictationTitle;
    bool controlLinked = false;
    int keyboardCount = -1;
    double frameLuma = -1;
    bool modelLocal = false; // the model's base is a loopback host: no network stands in its way
    bool operator==(const Input &) const = default;
};

// The fourteen rows in page order, every status pending and every detail "待检测".
[[nodiscard]] QList<CheckRow> pending();
[[nodiscard]] QList<CheckRow> evaluate(const Input &input);
// "正常 " + healthy rows + " / " + 14 less the rows given that were not checked (Skipped).
[[nodiscard]] QString summary(const QList<CheckRow> &rows);
// Only a row with a problem has a topic: "hardware/network", "model/no-key", ...
[[nodiscard]] std::optional<QString> helpTopic(const CheckRow &row);
}
