import QtQuick
import Voze

// The gesture-clip toast: the mark's note in large white text on a dark rounded card with a
// cyan outline. Fades in and out; takes no clicks, so the board under it still gets them.
Rectangle {
    id: toast
    required property string text
    objectName: "GestureClipNote"
    readonly property bool shown: text.length > 0
    // Kept while fading out, so the card does not shrink to nothing first.
    property string shownText: ""
    onTextChanged: if (text.length > 0) shownText = text
    width: note.implicitWidth + 56
    height: note.implicitHeight + 32
    radius: 14
    color: Qt.rgba(0, 0, 0, 0.78)
    border.color: Qt.rgba(DeskChrome.cyan.r, DeskChrome.cyan.g, DeskChrome.cyan.b, 0.7)
    border.width: 1.5
    opacity: shown ? 1 : 0
    visible: opacity > 0
    enabled: false

    Behavior on opacity {
        NumberAnimation { duration: 180 }
    }

    Text {
        id: note
        anchors.centerIn: parent
        text: toast.shownText
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 22
        font.weight: Font.DemiBold
    }
}
