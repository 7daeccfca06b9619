import QtQuick
import QtQuick.Layouts
import Voze

// The running multi-page capture over the bottom of the board: the page count, the automatic
// shot's countdown, the four actions, and the pages taken so far with their remove buttons.
Rectangle {
    id: overlay
    objectName: "MultiShotStrip"
    required property SessionStore session

    MultiShotStrip {
        id: strip
        session: overlay.session
    }

    visible: strip.active
    implicitWidth: 640
    implicitHeight: column.implicitHeight + 20
    radius: 12
    color: Qt.rgba(0.08, 0.11, 0.16, 0.94)
    border.color: DeskChrome.cyanBorder
    border.width: 1
    Accessible.role: Accessible.Grouping
    Accessible.name: objectName

    component ActionButton: Rectangle {
        id: button
        property string title
        property color tint
        property bool disabled: false
        signal activated()
        implicitWidth: label.implicitWidth + 18
        implicitHeight: label.implicitHeight + 10
        radius: 7
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.16)
        border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.55)
        border.width: 1
        opacity: disabled ? 0.45 : 1
        Accessible.role: Accessible.Button
        Accessible.name: title
        Text {
            id: label
            anchors.centerIn: parent
            text: button.title
            textFormat: Text.PlainText
            color: button.tint
            font.bold: true
            font.pixelSize: 12
        }
        MouseArea {
            anchors.fill: parent
            enabled: !button.disabled
            onClicked: button.activated()
        }
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            // Three stacked sheets.
            Item {
                objectName: "MultiShotSymbol"
                implicitWidth: 16
                implicitHeight: 16
                Repeater {
                    model: 3
                    Rectangle {
                        required property int index
                        x: 4 - 2 * index
                        y: 2 * index
                        width: 12
                        height: 10
                        radius: 2
                        color: DeskChrome.cyan
                        opacity: 0.5 + 0.25 * index
                    }
                }
            }
            Text {
                objectName: "MultiShotTitle"
                text: strip.title
                textFormat: Text.PlainText
                color: "white"
                font.bold: true
                font.pixelSize: 13
            }
            Rectangle {
                objectName: "MultiShotCountdown"
                visible: strip.showsBadge
                implicitWidth: badgeText.implicitWidth + 16
                implicitHeight: badgeText.implicitHeight + 6
                radius: height / 2
                color: "yellow"
                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    text: strip.badge
                    textFormat: Text.PlainText
                    color: "black"
                    font.bold: true
                    font.pixelSize: 11
                }
            }
            Item { Layout.fillWidth: true }
            ActionButton {
                objectName: "MultiShotShoot"
                title: strip.shootTitle
                tint: DeskChrome.cyan
                onActivated: strip.shoot()
            }
            ActionButton {
                objectName: "MultiShotUndo"
                title: strip.undoTitle
                tint: "orange"
                disabled: !strip.hasPages
                onActivated: strip.undo()
            }
            ActionButton {
                objectName: "MultiShotFinish"
                title: strip.finishTitle
                tint: DeskChrome.green
                disabled: !strip.hasPages
                onActivated: strip.finish()
            }
            ActionButton {
                objectName: "MultiShotCancel"
                title: strip.cancelTitle
                tint: DeskChrome.muted
                onActivated: strip.cancel()
            }
        }

        Flickable {
            objectName: "MultiShotPages"
            visible: strip.hasPages
            Layout.fillWidth: true
            // 76 for the cells, and 4 above them for the lifted remove buttons.
            Layout.preferredHeight: 80
            contentWidth: pageRow.width
            contentHeight: height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Row {
                id: pageRow
                y: 4
                spacing: 8
                rightPadding: 4
                Repeater {
                    model: strip.pages
                    delegate: Item {
                        id: cell
                        required property int number
                        required property string label
                        required property var thumbnail
                        required property bool hasThumbnail
                        required property string removeId
                        objectName: "MultiShotPage-" + number
                        width: cellColumn.implicitWidth + 8
                        height: cellColumn.implicitHeight + 8

                        Rectangle {
                            anchors.fill: parent
                            radius: 8
                            color: Qt.rgba(1, 1, 1, 0.08)
                        }
                        Column {
                            id: cellColumn
                            anchors.centerIn: parent
                            spacing: 2
                            MultiShotThumbnail {
                                objectName: "MultiShotThumb-" + cell.number
                                anchors.horizontalCenter: parent.horizontalCenter
                                visible: cell.hasThumbnail
                                width: 72
                                height: 52
                                radius: 6
                                image: cell.thumbnail
                            }
                            Text {
                                objectName: "MultiShotLabel-" + cell.number
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: cell.label
                                textFormat: Text.PlainText
                                color: "white"
                                font.pixelSize: 10
                                font.weight: Font.DemiBold
                            }
                        }
                        Rectangle {
                            objectName: cell.removeId
                            width: 18
                            height: 18
                            radius: 9
                            x: parent.width - width + 4
                            y: -4
                            color: Qt.rgba(0, 0, 0, 0.75)
                            Accessible.role: Accessible.Button
                            Accessible.name: objectName
                            Text {
                                anchors.centerIn: parent
                                text: "✕"
                                textFormat: Text.PlainText
                                color: "white"
                                font.pixelSize: 11
                                font.bold: true
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: strip.removePage(cell.number)
                            }
                        }
                    }
                }
            }
        }
    }
}
