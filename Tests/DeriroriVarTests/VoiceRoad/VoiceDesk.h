#pragma once
#include "DeriroriVarTests/Session/PhoneKit.h"
#include "Speech/ReadAloud.h"
#include "Speech/SpeechTurns.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"
#include "Voice/SpeakerOutput.h"
#include "Voice/SpeechReader.h"

#include <QList>
#include <QStringList>

#include <memory>
#include <optional>

// A desk voice that answers what the test says, speaks until the test says it stopped, and
// finishes only when told.
class FakeVoice final : public SpeechEngine {
public:
    [[nodiscard]] QString name() const override { return QStringLiteral("nsspeech"); }
    QCoro::Task<SpeechStart> start(const QString &text, double multiplier, Finish done) override
    {
        texts.append(text);
        rates.append(multiplier);
        finish = std::move(done);
        last = answers.isEmpty() ? SpeechStart::Started : answers.takeFirst();
        speaking = last == SpeechStart::Started;
        co_return last;
    }
    void release() override
    {
        ++releases;
        speaking = false;
        finish = {};
    }
    [[nodiscard]] bool isSpeaking() const override { return speaking; }
    [[nodiscard]] int chunkCount() const override { return 3; }
    // The reading ends; stillSounding keeps isSpeaking() true for a while after.
    void end(bool ranToEnd, bool stillSounding = false)
    {
        speaking = stillSounding;
        if (auto done = std::exchange(finish, {}))
            done(ranToEnd);
    }

    QList<SpeechStart> answers; // one per start; Started once they run out
    SpeechStart last = SpeechStart::Failed;
    QStringList texts;
    QList<double> rates;
    Finish finish;
    bool speaking = false;
    int releases = 0;
};

// The chunked engine after it, refusing as the first did: the reader tells busy and missing
// voices from these two.
class EchoVoice final : public SpeechEngine {
public:
    explicit EchoVoice(const FakeVoice &first) : m_first(first) {}
    [[nodiscard]] QString name() const override { return QStringLiteral("avspeech"); }
    QCoro::Task<SpeechStart> start(const QString &, double, Finish) override { co_return m_first.last; }
    void release() override {}
    [[nodiscard]] bool isSpeaking() const override { return false; }

private:
    const FakeVoice &m_first;
};

// One built-in speaker beside an HDMI output that is the default.
class TwoSinks final : public SpeakerSinks {
public:
    [[nodiscard]] QList<AudioSink> sinks() override
    {
        return {{1, QStringLiteral("hdmi"), QStringLiteral("HDMI Output"), QStringLiteral("pci")},
                {2, QStringLiteral("builtin"), QStringLiteral("Built-in Audio"), QStringLiteral("pci"), QStringLiteral("internal")}};
    }
    [[nodiscard]] QString defaultSink() override { return QStringLiteral("hdmi"); }
    [[nodiscard]] QList<AudioStream> streams() override { return {}; }
    bool moveStream(quint32, const QString &) override { return true; }
};

// A session whose reading goes through a fake desk voice on the test's timeline; the phone
// and gateway roads only record what they were handed. The catalogue is off unless a test
// turns it on, so the routes in the settings decide.
class VoiceDesk {
public:
    struct Handed {
        QString text;
        std::optional<QUuid> messageID;
        double rate = 0;
        bool forceSystem = false;
    };

    explicit VoiceDesk(bool boot = false)
    {
        kit.env.set("RODAZA_CAP_HUB", QStringLiteral("0"));
        session = kit.open();
        if (boot)
            session->boot(QStringLiteral("launch"));
        reading = session->controller<ReadAloud>();
        turns = session->controller<SpeechTurns>();
        std::vector<std::unique_ptr<SpeechEngine>> engines;
        auto owned = std::make_unique<FakeVoice>();
        voice = owned.get();
        engines.push_back(std::move(owned));
        engines.push_back(std::make_unique<EchoVoice>(*voice));
        // The reader's stall guard never fires here: the tests end readings themselves.
        reader = std::make_unique<SpeechReader>(std::move(engines), [](int, QObject *, std::function<void()>) {});
        reading->setParts({reader.get(), &output, time.after});
        reading->setPhoneRoad([this](const QString &text, const std::optional<QUuid> &id) { phone.append({text, id}); });
        reading->setGatewayRoad([this](const QString &text, double rate, const std::optional<QUuid> &id, bool force) {
            gateway.append({text, id, rate, force});
        });
        reading->setPhoneSilencer([this] { ++silences; });
        settings([](DeskSettings &s) {
            s.ttsRoute = QStringLiteral("computer");
            s.speakerRoute = QStringLiteral("computer");
        });
    }

    template <typename Fn>
    void settings(Fn &&edit)
    {
        session->records()->editSettings(std::forward<Fn>(edit));
    }
    [[nodiscard]] QString status() const { return session->chat()->statusLine(); }
    [[nodiscard]] bool speaking() const { return session->voice()->speaking(); }
    [[nodiscard]] std::optional<QUuid> speakingID() const { return session->voice()->speakingID(); }
    [[nodiscard]] QStringList trace(const QString &part = {}) const { return traceLines(kit.env).filter(part); }
    // Lets queued finish reports run.
    static void settle() { QCoreApplication::processEvents(); }

    SessionKit kit;
    Timeline time;
    // Lives to the process's end, as the desk's own output does: a reading asks it for the
    // speaker off the main thread, and that question may still run after the desk is gone.
    SpeakerOutput &output = *new SpeakerOutput(*new TwoSinks);
    std::unique_ptr<SpeechReader> reader; // outlives the session that reads through it
    std::unique_ptr<SessionStore> session;
    FakeVoice *voice = nullptr;
    ReadAloud *reading = nullptr;
    SpeechTurns *turns = nullptr;
    QList<Handed> phone;
    QList<Handed> gateway;
    int silences = 0;
};
