#pragma once
#include <QString>

#include <mutex>

class QAudioBuffer;

// The recogniser's latest text of one listening turn, shared between the recogniser's thread
// and the main thread. Only writes of the generation it currently accepts count.
class VoiceDraftBox {
public:
    // Accepts the generation from now on and forgets the earlier text.
    void reset(qint64 owner);
    // The new serial, or -1 when the box belongs to another generation.
    qint64 write(const QString &text, qint64 generation);
    // The text when the box belongs to generation, else empty.
    [[nodiscard]] QString text(qint64 generation) const;

private:
    mutable std::mutex m_lock;
    qint64 m_owner = 0;
    QString m_text;
    qint64 m_serial = 0;
};

// The loudest sample the microphone gave since the last reset; written on the capture thread.
class VoiceLevelBox {
public:
    // Float audio only: the largest magnitude among every 16th sample of the first channel.
    void note(const QAudioBuffer &buffer);
    void reset();
    [[nodiscard]] float stored() const;

private:
    mutable std::mutex m_lock;
    float m_stored = 0;
};
