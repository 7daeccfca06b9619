import QtQuick
import QtQuick.Layouts
import Voze

// A heading inside the settings pages.
Text {
    Layout.fillWidth: true
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.pixelSize: 15
    font.bold: true
    color: DeskChrome.text
}
