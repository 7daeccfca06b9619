#pragma once
#include "Chat/ChatPlain.h"

#include <QString>
#include <optional>

class PageServer;

// The small stand-alone page of one graded homework sheet: score, summary and one line per
// question, served by the desk's loopback page server.
namespace GradeSummaryPage {
// The whole page text. Every inserted text is escaped ("a<b & c" -> "a&lt;b &amp; c"); quotes
// stay as they are. No score reads "—".
[[nodiscard]] QString html(int page, const ChatPlain::GradeParsed &parsed);
// Publishes the page and returns its loopback address; none when the server has no port.
[[nodiscard]] std::optional<QString> publishGradeSummary(PageServer &server, int page,
                                                         const ChatPlain::GradeParsed &parsed);
}
