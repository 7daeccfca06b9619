/*
 * Checks the polling request for touch events and the two readings of its reply: a list of pad
 * commands and the phone's mode. Both readings take the same raw bytes and first need a complete
 * reply, judged by Content-Length or, without one, by the connection having closed.
 */
#include "PhoneLink/TouchDrainClient.h"
#include "Support/Printers.h"
#include "TouchPad/PadCommand.h"

#include <gtest/gtest.h>

namespace {

QByteArray reply(const QByteArray &body)
{
    // The length is that of the body in bytes, so cutting the finished reply afterwards leaves a
    // header that promises more than arrives.
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\n\r\n" + body;
}

} // namespace

TEST(TouchDrainClient, RequestBytes)
{
    EXPECT_EQ(TouchDrainClient::request(), QByteArray("GET /touch/drain HTTP/1.1\r\n"
                                                      "Host: 127.0.0.1:28284\r\n"
                                                      "Connection: close\r\n"
                                                      "Accept: application/json\r\n"
                                                      "X-Rodaza-Mode: 1\r\n"
                                                      "\r\n"));
    EXPECT_EQ(TouchDrainClient::pollPauseMs, 150);
}

TEST(TouchDrainClient, CommandsAndModeOfAReply)
{
    using Commands = std::optional<QList<PadCommand>>;
    struct Case {
        const char *name;
        QByteArray bytes;
        Commands commands;
        QString mode;
    };
    const QString pad = QStringLiteral("pad");
    // Nullopt means the reply is incomplete, while an empty list means it is complete but holds no
    // usable command; broken JSON falls in the second group. An unknown op is dropped and its
    // neighbours keep their order. For the mode, an empty or non-text ui_mode is passed over for
    // another key, and blanks are trimmed. The last row keeps 10 of 13 body bytes.
    const Case cases[] = {
        {"empty batch, mode with blanks", reply(R"({"events":[],"ui_mode":"  master "})"), QList<PadCommand>{},
         QStringLiteral("master")},
        {"empty ui_mode passes to mode", reply(R"({"events":[],"ui_mode":"","mode":"camera"})"), QList<PadCommand>{},
         QStringLiteral("camera")},
        {"ui_mode not a text", reply(R"({"events":[],"ui_mode":3,"phone_mode":"camera"})"), QList<PadCommand>{},
         QStringLiteral("camera")},
        {"commands in camera mode",
         reply(R"({"events":[{"op":"tap","source":"pad"},{"op":"nope"},{"op":"scroll","dy":-18,"source":"pad"}],"ui_mode":"camera"})"),
         QList<PadCommand>{PadCommand::tap(pad), PadCommand::scroll(-18, pad)}, QStringLiteral("camera")},
        {"body not JSON", reply("<html>"), QList<PadCommand>{}, {}},
        {"body a list", reply("[]"), QList<PadCommand>{}, {}},
        {"no blank line", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", std::nullopt, {}},
        {"half a body", reply(R"({"events":[]})").chopped(3), std::nullopt, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TouchDrainClient::events(c.bytes), c.commands);
        EXPECT_EQ(TouchDrainClient::phoneMode(c.bytes), c.mode);
    }
}

TEST(TouchDrainClient, ReplyWithoutLengthCountsAtTheClose)
{
    const QByteArray bytes = "HTTP/1.1 200 OK\r\n\r\n{\"events\":[{\"op\":\"help\"}],\"ui_mode\":\"camera\"}";
    // Without a length the reader cannot tell a finished body from a partial one, so the same
    // bytes give nothing until the second argument says the connection has closed.
    EXPECT_EQ(TouchDrainClient::events(bytes), std::nullopt);
    // The event names no source, so the command gets the default one.
    EXPECT_EQ(TouchDrainClient::events(bytes, true),
              (QList<PadCommand>{PadCommand::help(PadCommand::defaultSource)}));
    EXPECT_EQ(TouchDrainClient::phoneMode(bytes, true), QStringLiteral("camera"));
}
