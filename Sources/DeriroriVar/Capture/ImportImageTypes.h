#pragma once
#include <QStringList>

// The picture types a drop is taken as, in the order they are tried: PNG, JPEG, BMP, WebP.
namespace ImportImageTypes {
[[nodiscard]] const QStringList &content(); // MIME type names
}
