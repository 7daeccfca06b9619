import QtQuick
import QtQuick.Layouts
import Voze

// The settings pages' card: its content padded 10 points, full width, on the card colour,
// rounded and outlined. Children go into the inner column.
Rectangle {
    id: card
    default property alias content: column.data
    property alias spacing: column.spacing
    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 20
    radius: 8
    color: DeskChrome.card
    border.width: 1
    border.color: DeskChrome.border

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 10
        spacing: 6
    }
}
