#include "FuzzInput.h"

#include "Chat/ChatPlain.h"
#include "Chat/LLMDefaults.h"
#include "Chat/SSEDelta.h"

// A streamed chat reply as it arrives: each line through SSEDelta, the pieces joined, and
// the growing answer shown, spoken and searched for drawings the way the drawer does.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString content;
    QString reasoning;
    for (const QByteArray &line : FuzzInput::lines(FuzzInput::bytes(data, size))) {
        const QString text = QString::fromUtf8(line);
        const SSEDelta::Piece piece = SSEDelta::content(text);
        if (const auto model = SSEDelta::model(text))
            FUZZ_CHECK(!model->isEmpty());
        content += piece.text;
        reasoning += piece.reasoning;
        if (!piece.text.isEmpty())
            (void)ChatPlain::display(content);
    }
    const QString answer = LLMDefaults::studentText(content, reasoning);
    (void)ChatPlain::speakableReply(answer, false, answer);
    (void)LLMDefaults::extractSVG(answer);
    (void)LLMDefaults::extractHTML(answer);
    return 0;
}
