import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Voze

// The phone choice card of the settings window's phone page.
ColumnLayout {
    id: view
    required property PhonePickCard card
    spacing: 6

    Component.onCompleted: card.refresh()

    RowLayout {
        Layout.fillWidth: true
        Label {
            objectName: "PhonePickTitle"
            text: view.card.title
            textFormat: Text.PlainText
            font.pixelSize: 17
            font.bold: true
        }
        Item { Layout.fillWidth: true }
        Button {
            objectName: "PhonePickRefresh"
            text: view.card.refreshLabel
            enabled: !view.card.busy
            onClicked: view.card.refresh()
        }
    }

    Label {
        Layout.fillWidth: true
        text: view.card.rule
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        opacity: 0.6
    }

    Label {
        objectName: "PhonePickEmpty"
        Layout.fillWidth: true
        visible: view.card.showsEmpty
        text: view.card.emptyCaption
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        opacity: 0.6
    }

    Repeater {
        model: view.card.rows
        delegate: AbstractButton {
            id: row
            required property string serial
            required property string name
            required property bool chosen
            required property string rowId
            objectName: rowId
            Layout.fillWidth: true
            implicitHeight: 30
            onClicked: view.card.choose(serial)
            contentItem: RowLayout {
                spacing: 8
                Rectangle {
                    objectName: row.rowId + "-mark"
                    implicitWidth: 16
                    implicitHeight: 16
                    radius: 8
                    color: "transparent"
                    border.width: 1.5
                    border.color: row.chosen ? row.palette.highlight : row.palette.mid
                    Rectangle {
                        anchors.centerIn: parent
                        width: 8
                        height: 8
                        radius: 4
                        visible: row.chosen
                        color: row.palette.highlight
                    }
                }
                Label {
                    text: row.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
        }
    }

    // Room the card is given beyond its rows stays below them.
    Item { Layout.fillHeight: true }
}
