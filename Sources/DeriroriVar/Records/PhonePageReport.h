#pragma once
#include <QString>

// Titles of the connect buttons on the settings window's phone page.
namespace PhonePageReport {
[[nodiscard]] QString detectTitle();      // "先检测再连接"
[[nodiscard]] QString connectOnlyTitle(); // "只连接"
[[nodiscard]] QString cameraOnlyTitle();  // "只开镜头"
}
