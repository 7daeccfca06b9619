#pragma once
#include "Chat/ChatTranscriptMark.h"
#include "Imaging/HandModels.h"
#include "Session/SessionDelay.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

class SessionStore;
class TranscriptModel;

// What the drawer's transcript holds besides the session: its model, the mark it last scrolled
// by and the ticket of its latest scroll request, the copy marks of its bubbles, the reply text
// size, and the one call behind each bubble button. One per transcript view; everything starts
// fresh with a new drawer. QML binds and calls; the rules live here.
class TranscriptViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(TranscriptModel *model READ model CONSTANT)
    Q_PROPERTY(double textScale READ textScale WRITE setTextScale NOTIFY textScaleChanged)
    Q_PROPERTY(int fontSize READ fontSize NOTIFY textScaleChanged)
    Q_PROPERTY(double lineSpacing READ lineSpacing NOTIFY textScaleChanged)
    Q_PROPERTY(bool solving READ solving NOTIFY sessionFlagsChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY sessionFlagsChanged)
    Q_PROPERTY(bool autoGradePages READ autoGradePages NOTIFY sessionFlagsChanged)
    Q_PROPERTY(QString emptyHint READ emptyHint NOTIFY emptyHintChanged)
public:
    explicit TranscriptViewState(QObject *parent = nullptr);
    ~TranscriptViewState() override;

    [[nodiscard]] SessionStore *session() const;
    void setSession(SessionStore *session);
    [[nodiscard]] TranscriptModel *model() const { return m_model; }

    // The stored scale ("chatTextScale" in the user's defaults), 1 when absent.
    [[nodiscard]] double textScale() const { return m_textScale; }
    void setTextScale(double scale);
    // A scale of 0 or below counts as 1; then clamped: 3 -> 31 points, 0.3 -> 6 points.
    [[nodiscard]] int fontSize() const;
    // Half the font size: 31 -> 15.5.
    [[nodiscard]] double lineSpacing() const;
    [[nodiscard]] bool solving() const;
    [[nodiscard]] bool muted() const;
    [[nodiscard]] bool autoGradePages() const;
    // The empty transcript's hint: a pinch where the tracker loads the hand models and a picture
    // streams, else the mouse box.
    [[nodiscard]] QString emptyHint() const;

    // The transcript is on screen: the mark is taken as seen and the tail pinned once.
    Q_INVOKABLE void appeared();
    // The tail is asked for now and again 0.35 s later; only the newest request scrolls.
    void pinToLatest();
    [[nodiscard]] const ChatTranscriptMark &seenMark() const { return m_seenMark; }
    [[nodiscard]] qint64 followTicket() const { return m_followTicket; }
    // One hand-gesture scroll step: when the session's gesture token is new, it is taken and
    // the offset that moves the view by the session's delta (a share of the scrollable span)
    // comes back; otherwise, or for a span of 1 point or less or a delta below 0.002, the
    // offset given. Offsets count from the top.
    Q_INVOKABLE double gestureStep(double contentY, double span);
    // Tests run the deferred scroll steps and the copy marks on a clock of their own.
    void setDelay(SessionDelay after) { m_after = std::move(after); }

    // The read-aloud button's title: "⏹ 停止" while read, "已静音 [R]" when muted, else "🔊 朗读 [R]".
    Q_INVOKABLE QString readTitle(bool reading, bool muted) const;
    // Puts the bubble's sanitised text on the clipboard and shows "已复制" for 1.2 s; an
    // empty text does nothing.
    Q_INVOKABLE void copyPlain(const QString &messageId);
    Q_INVOKABLE void toggleRead(const QString &messageId);
    Q_INVOKABLE void markFalseTouch(const QString &messageId);
    Q_INVOKABLE void openShot(const QString &messageId, bool actualSize);
    Q_INVOKABLE void saveShot(const QString &messageId);
    Q_INVOKABLE void openDrawing(const QString &messageId);
    Q_INVOKABLE void openPage(const QString &messageId);
    Q_INVOKABLE void retry();
    Q_INVOKABLE void openModelSettings();
    Q_INVOKABLE void follow(const QString &messageId);
    Q_INVOKABLE void continueStep(const QString &messageId);
    Q_INVOKABLE void requestAnswer(const QString &messageId);
    Q_INVOKABLE void switchModelRetry();
    // A grade chip: the follow-up about the graded question at that position of the bubble.
    Q_INVOKABLE void followGrade(const QString &messageId, int index);
    Q_INVOKABLE void toggleAutoGradePages();

    // The empty hint where no hands are seen: the mouse boxes the question.
    inline static const QString emptyHintMouse = QStringLiteral("用鼠标在题目上拖出框，松开就会出现解答。也可以在下面继续问。");
    inline static const QString stopTitle = QStringLiteral("⏹ 停止");
    inline static const QString readAloudTitle = QStringLiteral("🔊 朗读 [R]");
    static constexpr std::chrono::milliseconds repin{350};
    static constexpr double baseFontSize = 14;
    static constexpr int modelTab = 1; // the voice and model tab of the settings window

Q_SIGNALS:
    void sessionChanged();
    void textScaleChanged();
    void sessionFlagsChanged();
    // A scroll step came due: the view shows its end (the last bubble's bottom, then the tail).
    void scrollToEnd();
    // The session raised its gesture scroll token: the view takes a step (gestureStep).
    void gestureScrollWanted();
    void emptyHintChanged();

private:
    void watch();
    void markMaybeChanged();
    void scrollStep(qint64 ticket);
    [[nodiscard]] ChatTranscriptMark currentMark() const;
    template <typename T>
    [[nodiscard]] T *feature() const;

    QPointer<SessionStore> m_session;
    TranscriptModel *m_model = nullptr; // a child
    double m_textScale = 1;
    ChatTranscriptMark m_seenMark = ChatTranscriptMark::empty();
    qint64 m_followTicket = 0;
    qint64 m_gestureSeen = 0; // the last gesture scroll token taken
    QHash<QUuid, qint64> m_copiedAt; // the copy's stamp per bubble
    qint64 m_copyStamp = 0;
    SessionDelay m_after = SessionDelays::timer();
    HandModels::State m_handModels = HandModels::State::Checking;
};
