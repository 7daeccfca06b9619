#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <optional>

// The phone list of the start page: remembered phones, how a scan merges into them, the rows,
// the connection methods with why one does not work, and the hint under the list. Link words:
// "adb" (Android over USB debugging), "usbmux" (iPhone cable), "lan" (same Wi-Fi).
// Times are seconds since 1970-01-01 UTC.
namespace StartList {

inline constexpr int keep = 12; // the most phones remembered
inline const QString storageKey = QStringLiteral("startKnownPhones");

// The phone's platform, stored as "iphone" or "android".
enum class Kind { IPhone, Android };
// How a row reads: "connected", "online", "away" or "checking".
enum class RowState { Connected, Online, Away, Checking };

[[nodiscard]] QString toString(Kind kind);
[[nodiscard]] std::optional<Kind> kindFromString(const QString &text); // exact
[[nodiscard]] QString toString(RowState state);
[[nodiscard]] std::optional<RowState> rowStateFromString(const QString &text); // exact

struct Known {
    QString key; // stable identity, e.g. "iphone:" + serial; unique within a list
    Kind kind = Kind::IPhone;
    QString name;
    QStringList links;
    double lastSeen = 0; // 0 or less: never
    bool operator==(const Known &) const = default;
};

struct Live {
    QString key;
    Kind kind = Kind::IPhone;
    QString name;
    QStringList links;
    bool operator==(const Live &) const = default;
};

struct Facts {
    QString adb = QStringLiteral("none"); // adb device state, "none" without a device
    bool usbmux = false;                  // an iPhone is attached and trusted
    bool wifi = false;
    bool operator==(const Facts &) const = default;
};

struct DeviceRow {
    QString key;
    Kind kind = Kind::IPhone;
    QString name;
    RowState state = RowState::Away;
    bool clickable = false;
    bool saved = false; // the phone the user picked last
    QString detail;
    bool removable = false;
    [[nodiscard]] const QString &id() const { return key; }
    bool operator==(const DeviceRow &) const = default;
};

struct MethodRow {
    QString id; // link word
    QString title;
    QString trait;
    bool lit = false;
    QString why;  // "可以用" when lit, else the reason
    QString help; // help topic: "连接" or "手机端"
    bool operator==(const MethodRow &) const = default;
};

struct FirstPaint {
    QList<DeviceRow> rows;
    QList<MethodRow> methods;
    QString hint;
    bool operator==(const FirstPaint &) const = default;
};

// The label of a link word: "adb" -> "USB 调试", "usbmux" -> "iPhone 数据线", "lan" -> "Wi-Fi 局域网".
[[nodiscard]] QString shortLabel(const QString &link);

// Live phones replace their remembered entries whole and are stamped now; newest first, at
// most `keep`. A stored list with a repeated key keeps its first entry.
[[nodiscard]] QList<Known> remember(const QList<Known> &known, const QList<Live> &live, double now);
[[nodiscard]] QList<Known> forget(const QList<Known> &known, const QString &key);
// Live phones first (the connected one on top), then remembered phones not seen now.
[[nodiscard]] QList<DeviceRow> deviceRows(const QList<Known> &known, const QList<Live> &live, const QString &saved,
                                          const QString &connected, double now,
                                          const QTimeZone &zone = QTimeZone::systemTimeZone());
// Always three rows: adb, usbmux, lan. Beside a phone of one kind, the other kind's unlit cable
// row says it is not needed rather than asking for that phone.
[[nodiscard]] QList<MethodRow> methodRows(const Facts &facts);
[[nodiscard]] QString hint(const QList<DeviceRow> &rows, const QList<MethodRow> &methods);
// What the list shows before the first scan answers.
[[nodiscard]] FirstPaint firstPaint(const QList<Known> &known, const QString &saved, double now,
                                    const QTimeZone &zone = QTimeZone::systemTimeZone());
// Labels joined by " / "; words without a label are left out.
[[nodiscard]] QString linksText(const QStringList &links);
// "刚刚", "5 分钟前", "今天 09:30", "昨天 21:05", "03-14 08:00"; empty for a sighting time <= 0.
[[nodiscard]] QString when(double seen, double now, const QTimeZone &zone = QTimeZone::systemTimeZone());

// The stored form: a JSON array of {"key","kind","name","links","lastSeen"} objects. Anything
// that is not such an array (a record missing a field included) reads as an empty list; a
// record of a platform this desk does not know is left out.
[[nodiscard]] QByteArray encode(const QList<Known> &known);
[[nodiscard]] QList<Known> decode(const QByteArray &stored);

}
