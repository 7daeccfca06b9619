import QtQuick
import QtQuick.Layouts
import Voze

// The card frame of the system page: rows 10 apart, padded 16, full width, on the card colour
// in a radius-12 rectangle outlined in the border colour. Children go into the row column.
Rectangle {
    id: frame
    default property alias content: rows.data
    Layout.fillWidth: true
    implicitHeight: rows.implicitHeight + 32
    radius: 12
    color: DeskChrome.card
    border.width: 1
    border.color: DeskChrome.border

    ColumnLayout {
        id: rows
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10
    }
}
