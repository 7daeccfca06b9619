#pragma once
#include "Board/BoardPart.h"
#include "Imaging/HandModels.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>


// The board's lower texts: the one-line hint with its close button for a grading notice, the
// listen card while the pupil dictates, and the touch-pad help card. The closed notice is the
// board's own state. Main thread.
class BoardHintState : public BoardPart {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString hintText READ hintText NOTIFY changed)
    Q_PROPERTY(bool dismissable READ dismissable NOTIFY changed)
    Q_PROPERTY(bool subtitleShown READ subtitleShown NOTIFY changed)
    Q_PROPERTY(QString helpTitle READ helpTitle CONSTANT)
    Q_PROPERTY(QString helpBody READ helpBody CONSTANT)
public:
    explicit BoardHintState(QObject *parent = nullptr);

    [[nodiscard]] QString hintText() const { return m_hintText; }
    [[nodiscard]] bool dismissable() const { return m_dismissable; }
    // The live transcript shows under the card's title only while the title is the listening one.
    [[nodiscard]] bool subtitleShown() const;
    [[nodiscard]] static QString helpTitle();
    [[nodiscard]] static QString helpBody();

    // The hint's close button: the grading notice, trimmed, is kept as the closed one.
    Q_INVOKABLE void dismissHint();
    Q_INVOKABLE void finishVoice(bool send);
    Q_INVOKABLE void closeGestureHelp();

Q_SIGNALS:
    void changed();

private:
    void followBoard(BoardViewState &board) override;
    void followSession(SessionStore &session) override;
    void refresh() override;

    // What the tracker found of the hand models: pinching is offered only when it loads them.
    HandModels::State m_handModels = HandModels::State::Checking;
    QString m_hintText;
    bool m_subtitleShown = false;
    bool m_dismissable = false;
};
