#pragma once
#include "Session/DeskServices.h"
#include "Speech/ReadAloud.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace SpeechTool {
// Stand-ins for the speech tool: shell scripts in which "@REAL@" is the real espeak-ng. The
// desk reads the tool's voice listing once per process, so each lists what the real one does.
// Lists the real voices and reads none of them.
inline const QByteArray mute = "#!/bin/sh\ncase \"$1\" in --voices) exec @REAL@ \"$@\";; esac\nexit 1\n";
// The real tool.
inline const QByteArray asIs = "#!/bin/sh\nexec @REAL@ \"$@\"\n";

// A long answer of the given length, as the road reads: one sentence over and over.
inline QString longAnswer(int characters)
{
    const QString sentence = QStringLiteral("我们先看已知条件，再一步一步列出方程求解。");
    QString text;
    while (text.size() < characters)
        text += sentence;
    return text.left(characters);
}
} // namespace SpeechTool

// A desk that reads on this computer, whose speech tool is a stand-in script (SpeechTool) and whose
// speech service is on the socket the test names.
struct SpeechToolDesk {
    explicit SpeechToolDesk(const QByteArray &toolScript)
    {
        const QString real = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
        QDir(kit.env.root()).mkpath(QStringLiteral("bin"));
        QFile script(kit.env.root() + QStringLiteral("/bin/espeak-ng"));
        if (script.open(QIODevice::WriteOnly)) {
            script.write(QByteArray(toolScript).replace("@REAL@", real.toUtf8()));
            script.close();
            script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        kit.env.set("PATH", kit.env.root() + QStringLiteral("/bin:") + qEnvironmentVariable("PATH"));
        kit.env.set("RODAZA_CAP_HUB", QStringLiteral("0"));
    }
    void speakThrough(const QString &socket)
    {
        kit.env.set("SPEECHD_ADDRESS", QStringLiteral("unix_socket:") + socket);
        // The speech library must not start a service of its own when this one is gone.
        kit.env.set("SPEECHD_CMD", QStringLiteral("/bin/false"));
    }
    // Opens the session with reading and playing on this computer, and whatever more settles.
    void open(const std::function<void(DeskSettings &)> &more = {})
    {
        session = kit.open();
        session->records()->editSettings([&more](DeskSettings &s) {
            s.ttsRoute = QStringLiteral("computer");
            s.speakerRoute = QStringLiteral("computer");
            if (more)
                more(s);
        });
        read = session->controller<ReadAloud>();
    }
    [[nodiscard]] QString status() const { return session->chat()->statusLine(); }
    [[nodiscard]] QStringList trace(const QString &part) const { return traceLines(kit.env).filter(part); }

    SessionKit kit;
    std::unique_ptr<SessionStore> session;
    ReadAloud *read = nullptr;
};
