import QtQuick
import QtQuick.Layouts
import Voze
import "../Board"

// The staged question picture: its thumbnail with the false-touch button under it (only when
// the bytes make a picture), the caption, and the remove button.
Rectangle {
    id: row
    required property PendingShotRow pending
    readonly property color captionColour: Qt.rgba(103 / 255, 232 / 255, 249 / 255, 1)

    objectName: "PendingShot"
    implicitHeight: line.implicitHeight + 12
    radius: 8
    color: Qt.rgba(12 / 255, 36 / 255, 44 / 255, 1)
    border.color: Qt.rgba(21 / 255, 94 / 255, 117 / 255, 1)
    border.width: 1
    Accessible.role: Accessible.Grouping
    Accessible.name: objectName

    RowLayout {
        id: line
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.topMargin: 6
        anchors.bottomMargin: 6
        spacing: 8

        Column {
            visible: row.pending.hasThumbnail
            spacing: 4
            Layout.alignment: Qt.AlignVCenter

            MultiShotThumbnail {
                objectName: "PendingShotThumb"
                image: row.pending.thumbnail
                radius: 0
                width: row.pending.thumbnailSize.width
                height: row.pending.thumbnailSize.height
                Accessible.role: Accessible.Graphic
                Accessible.name: "待发送题图"
            }
            FalseTouchButton {
                identifier: row.pending.falseTouchID
                onClicked: row.pending.markFalseTouch()
            }
        }

        Text {
            objectName: "PendingShotCaption"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: row.pending.caption
            textFormat: Text.PlainText
            color: row.captionColour
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }

        Text {
            objectName: "RemovePendingShot"
            Layout.alignment: Qt.AlignVCenter
            text: row.pending.removeTitle
            textFormat: Text.PlainText
            color: row.captionColour
            font.pixelSize: 12
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Button
            Accessible.name: text
            Accessible.onPressAction: row.pending.remove()
            MouseArea {
                anchors.fill: parent
                onClicked: row.pending.remove()
            }
        }
    }
}
