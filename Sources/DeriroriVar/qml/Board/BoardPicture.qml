import QtQuick
import Voze

// The board's picture area, back to front: the live picture (or the phone board) on black, a
// placeholder while there is no picture, the preview-fail note, the note over the frozen last
// frame of a stream that stopped, the drawing over the picture
// and the mouse layer for drawing and editing question boxes. The drawing and the mouse are
// off while the phone shows its own board. It fills whatever it is given.
Item {
    id: pictureArea
    objectName: "BoardPicture"
    required property SessionStore session
    // A real camera picture is on screen (not the sample page).
    readonly property bool livePicture: pictureModel.livePicture
    // The part of the area no chrome of the board covers, set by the board; an imported page
    // is laid out in it.
    property rect room: Qt.rect(0, 0, 0, 0)
    // What the open drawer takes of the area's right side, set by the board: the notes centre
    // in the rest and wrap to it, so none of their words go under the card.
    property real drawerRoom: 0

    BoardPictureModel {
        id: pictureModel
        session: pictureArea.session
        frameView: frame
        area: Qt.size(pictureArea.width, pictureArea.height)
        room: pictureArea.room
    }

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    LiveFrameView {
        id: frame
        objectName: "LiveFrame"
        x: pictureModel.place.x
        y: pictureModel.place.y
        width: pictureModel.place.width
        height: pictureModel.place.height
    }

    Text {
        objectName: "BoardPlaceholder"
        anchors.centerIn: parent
        visible: pictureModel.placeholder.length > 0
        text: pictureModel.placeholder
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 18
        font.weight: Font.Medium
    }

    Rectangle {
        objectName: "PreviewFailNote"
        anchors.centerIn: parent
        anchors.horizontalCenterOffset: -pictureArea.drawerRoom / 2
        visible: pictureModel.showsPreviewFail
        width: note.width + 32
        height: note.implicitHeight + 32
        radius: 12
        color: Qt.rgba(0, 0, 0, 0.72)
        Accessible.role: Accessible.StaticText
        Accessible.name: note.text

        Text {
            id: note
            anchors.centerIn: parent
            width: Math.min(implicitWidth, pictureArea.width - pictureArea.drawerRoom - 64)
            text: pictureModel.previewFailNote
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: "white"
            font.pixelSize: 18
            font.weight: Font.Medium
        }
    }

    Rectangle {
        objectName: "PictureStoppedNote"
        anchors.centerIn: parent
        anchors.horizontalCenterOffset: -pictureArea.drawerRoom / 2
        visible: pictureModel.stoppedNote.length > 0
        width: stopped.width + 32
        height: stopped.implicitHeight + 32
        radius: 12
        color: Qt.rgba(0, 0, 0, 0.72)
        Accessible.role: Accessible.StaticText
        Accessible.name: stopped.text

        Text {
            id: stopped
            anchors.centerIn: parent
            width: Math.min(implicitWidth, pictureArea.width - pictureArea.drawerRoom - 64)
            text: pictureModel.stoppedNote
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
        visible: !pictureModel.phoneBoardActive
        session: pictureArea.session
        fitted: pictureModel.fitted
    }

    MouseBoxCapture {
        objectName: "MouseBoxCapture"
        anchors.fill: parent
        enabled: !pictureModel.phoneBoardActive
        session: pictureArea.session
        fitted: pictureModel.fitted
    }
}
