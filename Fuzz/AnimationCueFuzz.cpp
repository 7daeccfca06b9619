/*
 * Splits one input into a cue request and checks the gate's verdict on it, then runs the body
 * through the cue parser and the raw bytes through the settings and page-token code.
 */
#include "FuzzInput.h"

#include "Lessons/AnimationCourse.h"
#include "Lessons/AnimationCueGate.h"

// What reaches the lesson page server: a cue posted by a model-written page (method, host,
// token, origin and body one per line), and the account's lesson settings.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = FuzzInput::bytes(data, size);
    QList<QByteArray> parts = bytes.split('\n');
    while (parts.size() < 5)
        parts.append(QByteArray());
    // The four newlines count too, and the body may hold more: fields of 4, 1, 1 and 1 bytes put
    // it at 11. With under five lines this passes the end and the body is empty.
    const qsizetype head = parts[0].size() + parts[1].size() + parts[2].size() + parts[3].size() + 4;
    const AnimationCueGate::Request request{parts[0], parts[1], parts[2], bytes.mid(head), parts[3]};
    const int refusal = AnimationCueGate::refusal(request, QStringLiteral("0123456789abcdef0123456789abcdef"), 18080);
    FUZZ_CHECK(refusal == 0 || refusal == 403 || refusal == 405 || refusal == 413 || refusal == 421);
    if (refusal == 0) {
        FUZZ_CHECK(request.method == "POST" && request.token == "0123456789abcdef0123456789abcdef");
        FUZZ_CHECK(request.origin.toLower() == "http://" + request.host.trimmed().toLower());
        FUZZ_CHECK(request.body.size() <= AnimationCueGate::maxBodyBytes);
    }

    // Parsed even after a refusal, so the index range must hold for any body.
    const AnimationCourse::Cue cue = AnimationCourse::parseCue(request.body);
    FUZZ_CHECK(cue.index >= 0 && cue.index <= AnimationCourse::maxCueIndex);
    (void)AnimationCueGate::wantsSpeech(cue, EnvMap());
    (void)AnimationCourse::parseConfig(bytes);
    (void)AnimationCueGate::withRunToken(QString::fromUtf8(bytes), QStringLiteral("0123456789abcdef0123456789abcdef"));
    return 0;
}
