#pragma once

// Fixed angles of a phone's preview, by whether the phone's picture is turned upside down.
namespace PhonePreviewAlign {
[[nodiscard]] int uiAngle(bool flip180);      // 270 flipped, else 90
[[nodiscard]] int previewAngle(bool flip180); // 0 flipped, else 180
}
