#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// One command of the phone's touch pad and remote, shared by both ends. It travels as a JSON
// object keyed "op": one per control line, or many under "events" in a touch-drain batch.
// Build values with the named constructors; fields a kind does not use stay at their defaults,
// so equality means same kind and equal values.
struct PadCommand {
    enum class Kind {
        WakeChat,
        HideChat,
        ChatToggle,
        Scroll,
        Cursor,
        Tap,
        Tap2,
        VoiceStart,
        VoiceEnd,
        VoiceCancel,
        SendText,
        StopAll,
        CloseAll,
        SpeakLast,
        TtsToggle,
        Draw,
        Help,
        Named,
    };

    Kind kind = Kind::Tap;
    QString source;
    QString id;   // Named only
    QString text; // SendText only
    double factor = 0; // Named only
    double dx = 0;     // Cursor, Named
    double dy = 0;     // Scroll, Cursor, Named

    bool operator==(const PadCommand &) const = default;

    static inline const QString defaultSource = QStringLiteral("phone-camera");

    [[nodiscard]] static PadCommand wakeChat(const QString &source);
    [[nodiscard]] static PadCommand hideChat(const QString &source);
    [[nodiscard]] static PadCommand chatToggle(const QString &source);
    [[nodiscard]] static PadCommand scroll(double dy, const QString &source);
    [[nodiscard]] static PadCommand cursor(double dx, double dy, const QString &source);
    [[nodiscard]] static PadCommand tap(const QString &source);
    [[nodiscard]] static PadCommand tap2(const QString &source);
    [[nodiscard]] static PadCommand voiceStart(const QString &source);
    [[nodiscard]] static PadCommand voiceEnd(const QString &source);
    [[nodiscard]] static PadCommand voiceCancel(const QString &source);
    [[nodiscard]] static PadCommand sendText(const QString &text, const QString &source);
    [[nodiscard]] static PadCommand stopAll(const QString &source);
    [[nodiscard]] static PadCommand closeAll(const QString &source);
    [[nodiscard]] static PadCommand speakLast(const QString &source);
    [[nodiscard]] static PadCommand ttsToggle(const QString &source);
    [[nodiscard]] static PadCommand draw(const QString &source);
    [[nodiscard]] static PadCommand help(const QString &source);
    [[nodiscard]] static PadCommand named(const QString &id, const QString &source, double factor = 0,
                                          double dx = 0, double dy = 0);

    // Desk side. One object -> the command, absent for an unknown or missing "op" (exact match).
    [[nodiscard]] static std::optional<PadCommand> parseObject(const QJsonObject &object);
    // One control line: a single object, or a batch when it has "events".
    [[nodiscard]] static QList<PadCommand> parseLine(const QByteArray &line);
    [[nodiscard]] static QList<PadCommand> parseDrain(const QByteArray &body);
    // A batch {"events": [...], "ui_mode": ...}: while the phone shows the board only display
    // ops survive; an unknown phone mode drops the whole batch.
    [[nodiscard]] static QList<PadCommand> parseDrainObject(const QJsonObject &batch);

    // Phone side: the wire object, e.g. {"op":"scroll","dy":-18,"source":"phone-camera-scroll"}.
    [[nodiscard]] QJsonObject controlObject() const;
    // "cursor 3.0 -4.0 pad"; a text is logged by its length only, a source or id by its first
    // 40 characters.
    [[nodiscard]] QString logToken() const;
    // The phone's caption for a command it has just sent.
    [[nodiscard]] QString banner() const;
};
