import QtQuick
import QtQuick.Layouts
import Voze

// A note under a control of the settings pages: caption size, muted, wrapping.
Text {
    Layout.fillWidth: true
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.pixelSize: 12
    color: DeskChrome.muted
}
