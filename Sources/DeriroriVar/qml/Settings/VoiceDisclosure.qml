import QtQuick
import QtQuick.Layouts
import Voze

// A disclosure group of the voice page: a title row that opens and closes it, and its content
// (a column, padded 6 points at the top) while open. The owner keeps expanded.
ColumnLayout {
    id: group
    property string title
    property int titleSize: 14
    property bool expanded: false
    property alias contentSpacing: body.spacing
    default property alias content: body.data
    signal toggled()
    Layout.fillWidth: true
    spacing: 0

    MouseArea {
        id: header
        objectName: group.objectName + "Header"
        Layout.fillWidth: true
        implicitHeight: headerRow.implicitHeight + 8
        cursorShape: Qt.PointingHandCursor
        onClicked: group.toggled()
        Row {
            id: headerRow
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            Text {
                text: group.expanded ? "▾" : "▸"
                textFormat: Text.PlainText
                font.pixelSize: group.titleSize
                color: DeskChrome.muted
            }
            Text {
                text: group.title
                textFormat: Text.PlainText
                font.pixelSize: group.titleSize
                font.bold: true
                color: "white"
            }
        }
    }
    ColumnLayout {
        id: body
        Layout.fillWidth: true
        Layout.topMargin: 6
        Layout.leftMargin: 14
        visible: group.expanded
        spacing: 10
    }
}
