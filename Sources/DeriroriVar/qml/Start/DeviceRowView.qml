import QtQuick
import QtQuick.Controls
import Voze

// One phone row: the phone outline, the name and detail, "已选" for the picked phone, the
// connect pill when it can be used and, under the pointer, the remove button for a phone seen
// before. A click anywhere on a usable row connects it; the right button opens its menu.
Rectangle {
    id: row
    required property StartPageModel startModel
    required property string key
    required property string name
    required property string state
    required property string detail
    required property bool clickable
    required property bool saved
    required property bool removable
    readonly property bool hover: hoverWatch.hovered
    readonly property bool connected: state === "connected"

    objectName: "start-device-" + key
    implicitHeight: content.implicitHeight + 24
    radius: 12
    color: clickable && hover ? StartColors.hoverFill : (clickable ? StartColors.cardOn : StartColors.card)
    border.width: 1
    border.color: clickable && hover ? StartColors.cyan : StartColors.edge
    Accessible.role: Accessible.ListItem
    Accessible.name: name

    HoverHandler {
        id: hoverWatch
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: (mouse) => {
            if (mouse.button === Qt.RightButton) {
                if (row.clickable || row.removable)
                    menu.popup()
            } else if (row.clickable) {
                row.startModel.connectPhone(row.key)
            }
        }
    }

    Row {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 14

        Rectangle {
            width: 20
            height: 36
            radius: 5
            anchors.verticalCenter: parent.verticalCenter
            color: "transparent"
            border.width: 2
            border.color: row.clickable ? StartColors.cyan : StartColors.dim
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: content.width - 34 - trailing.width - 14
            spacing: 3
            Text {
                width: parent.width
                text: row.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 16
                font.bold: true
                color: row.clickable ? StartColors.white : StartColors.gray
            }
            Text {
                objectName: "start-detail-" + row.key
                width: parent.width
                text: row.detail
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 12
                color: row.connected ? StartColors.green : (row.clickable ? StartColors.cyan : StartColors.dim)
            }
        }
        Row {
            id: trailing
            anchors.verticalCenter: parent.verticalCenter
            spacing: 14
            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: row.saved
                text: "已选"
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.bold: true
                color: StartColors.cyan
            }
            Rectangle {
                objectName: "start-connect-" + row.key
                visible: row.clickable
                anchors.verticalCenter: parent.verticalCenter
                width: pillLabel.implicitWidth + 32
                height: pillLabel.implicitHeight + 12
                radius: height / 2
                color: row.connected ? StartColors.green : StartColors.cyan
                Accessible.role: Accessible.Button
                Accessible.name: pillLabel.text
                Text {
                    id: pillLabel
                    anchors.centerIn: parent
                    text: row.connected ? "已连接" : "连接 →"
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.bold: true
                    color: StartColors.bg
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: row.startModel.connectPhone(row.key)
                }
            }
            Rectangle {
                objectName: "start-remove-" + row.key
                visible: row.removable && row.hover
                anchors.verticalCenter: parent.verticalCenter
                width: 26
                height: 26
                radius: 13
                color: "transparent"
                border.width: 1
                border.color: StartColors.edge
                Accessible.role: Accessible.Button
                Accessible.name: "删除这条记录"
                Text {
                    anchors.centerIn: parent
                    text: "✕"
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.bold: true
                    color: StartColors.gray
                }
                MouseArea {
                    id: removePointer
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: row.startModel.remove(row.key)
                }
                ToolTip.visible: removePointer.containsMouse
                ToolTip.text: "删除这条记录（只删这台电脑上的记录）"
            }
        }
    }

    Menu {
        id: menu
        objectName: "start-menu-" + row.key
        MenuItem {
            text: "连接"
            visible: row.clickable
            height: visible ? implicitHeight : 0
            onTriggered: row.startModel.connectPhone(row.key)
        }
        MenuItem {
            text: "删除这条记录"
            visible: row.removable
            height: visible ? implicitHeight : 0
            onTriggered: row.startModel.remove(row.key)
        }
    }
}
