#pragma once
#include <QString>
#include <optional>

// Lenient reading of one opening tag of model-written markup (SVG, HTML). No XML parser:
// model replies are often not well-formed, and only a few attributes matter.
namespace MarkupTag {
// From the "<" at `start` through the first ">" outside a quoted stretch; to the end of the
// text when there is none. `<g a=">" b='x'>` -> the whole tag.
[[nodiscard]] QString openingTag(const QString &text, qsizetype start);
// The quoted value of attribute `name` (case ignored), or nullopt. A hit inside a longer
// name (stroke-width for width, data-id for id) does not count.
[[nodiscard]] std::optional<QString> attribute(const QString &tag, const QString &name);
// A letter of any script, "-", "_" or ":".
[[nodiscard]] bool isNameChar(QChar c);
}
