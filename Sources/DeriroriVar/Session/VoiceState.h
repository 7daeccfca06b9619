/*
 * Bundles listening, the card's texts, the voice check and read-aloud into one QObject made up of
 * STATE_PROPERTY fields, with no logic of its own. Three texts start with wording instead of
 * empty, and QML can use the type but not create it. speakingID is optional, so having no id
 * differs from holding a null one.
 */
#pragma once
#include "Chat/HintBook.h"
#include "Session/StateProperty.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>
#include <optional>

// Dictation and read-aloud as the listening card and the settings window show them.
class VoiceState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the session")
    STATE_PROPERTY(bool, listening, setListening)
    STATE_PROPERTY(QString, voiceCardTitle, setVoiceCardTitle, HintBook::listenTitle)
    STATE_PROPERTY(QString, voiceSubtitle, setVoiceSubtitle, HintBook::listenSubtitle)
    STATE_PROPERTY(bool, voicePending, setVoicePending)
    STATE_PROPERTY(QString, voiceCheckReport, setVoiceCheckReport)
    STATE_PROPERTY(QString, voiceRecommendLine, setVoiceRecommendLine, QStringLiteral("语音推荐还没检测"))
    STATE_PROPERTY(bool, speaking, setSpeaking)
    STATE_PROPERTY(std::optional<QUuid>, speakingID, setSpeakingID)

public:
    explicit VoiceState(QObject *parent = nullptr) : QObject(parent) {}
};
