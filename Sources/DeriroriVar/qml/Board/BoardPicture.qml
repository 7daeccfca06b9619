import QtQuick
import Voze

// The board's picture area, back to front: the live picture (or the phone board) on black, a
// placeholder while there is no picture, the preview-fail note, the drawing over the picture
// and the mouse layer for drawing and editing question boxes. The drawing and the mouse are
// off while the phone shows its own board. It fills whatever it is given.
Item {
    id: area
    objectName: "BoardPicture"
    required property SessionStore session
    // A real camera picture is on screen (not the sample page).
    readonly property bool livePicture: model.livePicture

    BoardPictureModel {
        id: model
        session: area.session
        frameView: frame
        area: Qt.size(area.width, area.height)
    }

    LiveFrameView {
        id: frame
        objectName: "LiveFrame"
        anchors.fill: parent
    }

    Text {
        objectName: "BoardPlaceholder"
        anchors.centerIn: parent
        visible: model.placeholder.length > 0
        text: model.placeholder
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 18
        font.weight: Font.Medium
    }

    Rectangle {
        objectName: "PreviewFailNote"
        anchors.centerIn: parent
        visible: model.showsPreviewFail
        width: note.width + 32
        height: note.implicitHeight + 32
        radius: 12
        color: Qt.rgba(0, 0, 0, 0.72)
        Accessible.role: Accessible.StaticText
        Accessible.name: note.text

        Text {
            id: note
            anchors.centerIn: parent
            width: Math.min(implicitWidth, area.width - 64)
            text: model.previewFailNote
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: "white"
            font.pixelSize: 18
            font.weight: Font.Medium
        }
    }

    BoardOverlay {
        objectName: "BoardOverlay"
        anchors.fill: parent
        visible: !model.phoneBoardActive
        session: area.session
        fitted: model.fitted
    }

    MouseBoxCapture {
        objectName: "MouseBoxCapture"
        anchors.fill: parent
        enabled: !model.phoneBoardActive
        session: area.session
        fitted: model.fitted
    }
}
