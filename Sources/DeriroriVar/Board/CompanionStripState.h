#pragma once
#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QTimer;
class SessionStore;
class StudyProcessService;

// The strip's rules over the clock: t is seconds since 2001-01-01 00:00 UTC.
namespace CompanionStrip {
inline constexpr double tickerWidth = 460;
inline constexpr double tickerHeight = 22;
inline constexpr double gap = 56;          // between the ticker's copies
inline constexpr double pointsPerSecond = 42;
inline constexpr int fontPixels = 15;

[[nodiscard]] double referenceSeconds(const QDateTime &at);
// On while the integer part of 2t is even: 10.25 -> on, 10.75 -> off.
[[nodiscard]] bool blinkOn(double t);
// How far the ticker has moved left: (42 t) modulo (width + 56).
[[nodiscard]] double offset(double t, double textWidth);
// The line's width in the 15-point system font.
[[nodiscard]] double textWidth(const QString &line);
// Red while recording, amber otherwise.
[[nodiscard]] QColor stateColour(bool recording);
// The state colour, or dark red in the off phase while recording.
[[nodiscard]] QColor dotColour(bool recording, double t);
[[nodiscard]] QColor capsuleColour();
[[nodiscard]] QColor tickerColour();
}

// What the companion strip shows: it follows the study record's recording flag and companion
// line, and while shown and on screen reads the session's clock once per display frame for
// the dot's blink and the ticker's place. Nothing runs while it is hidden.
class CompanionStripState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(bool onScreen READ onScreen WRITE setOnScreen NOTIFY onScreenChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY contentChanged)
    Q_PROPERTY(bool recording READ recording NOTIFY contentChanged)
    Q_PROPERTY(QString line READ line NOTIFY contentChanged)
    Q_PROPERTY(QColor stateColour READ stateColour NOTIFY contentChanged)
    Q_PROPERTY(double time READ time NOTIFY frameChanged)
    Q_PROPERTY(bool blinkOn READ blinkOn NOTIFY frameChanged)
    Q_PROPERTY(QColor dotColour READ dotColour NOTIFY frameChanged)
    Q_PROPERTY(double offset READ offset NOTIFY frameChanged)
    Q_PROPERTY(QColor capsuleColour READ capsuleColour CONSTANT)
    Q_PROPERTY(QColor tickerColour READ tickerColour CONSTANT)
    Q_PROPERTY(double tickerWidth READ tickerWidth CONSTANT)
    Q_PROPERTY(double tickerHeight READ tickerHeight CONSTANT)
    Q_PROPERTY(double gap READ gap CONSTANT)
public:
    explicit CompanionStripState(QObject *parent = nullptr);

    [[nodiscard]] SessionStore *session() const { return m_session; }
    void setSession(SessionStore *session);

    // The view can be seen (the board hides it under the phone's own board).
    [[nodiscard]] bool onScreen() const { return m_onScreen; }
    void setOnScreen(bool onScreen);
    // The display frames run: shown and on screen.
    [[nodiscard]] bool animating() const;
    // Recording, or a line to show.
    [[nodiscard]] bool shown() const { return m_recording || !m_line.isEmpty(); }
    [[nodiscard]] bool recording() const { return m_recording; }
    [[nodiscard]] QString line() const { return m_line; }
    [[nodiscard]] QColor stateColour() const { return CompanionStrip::stateColour(m_recording); }
    [[nodiscard]] double time() const { return m_time; }
    [[nodiscard]] bool blinkOn() const { return CompanionStrip::blinkOn(m_time); }
    [[nodiscard]] QColor dotColour() const { return CompanionStrip::dotColour(m_recording, m_time); }
    [[nodiscard]] double offset() const { return CompanionStrip::offset(m_time, m_textWidth); }
    [[nodiscard]] static QColor capsuleColour() { return CompanionStrip::capsuleColour(); }
    [[nodiscard]] static QColor tickerColour() { return CompanionStrip::tickerColour(); }
    [[nodiscard]] static double tickerWidth() { return CompanionStrip::tickerWidth; }
    [[nodiscard]] static double tickerHeight() { return CompanionStrip::tickerHeight; }
    [[nodiscard]] static double gap() { return CompanionStrip::gap; }

    // One display frame: the clock is read again.
    Q_INVOKABLE void tick();

Q_SIGNALS:
    void sessionChanged();
    void onScreenChanged();
    void contentChanged();
    void frameChanged();

private:
    void follow();

    QPointer<SessionStore> m_session;
    QPointer<StudyProcessService> m_study;
    QTimer *m_frames = nullptr; // a child
    bool m_onScreen = true;
    bool m_recording = false;
    QString m_line;
    double m_textWidth = 0;
    double m_time = 0;
};
