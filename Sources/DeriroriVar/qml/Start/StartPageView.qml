import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Voze

// The start page: the header with the version and the dismiss button, the phone list on the
// left, the three ways to connect on the right, the hint and the outcome of the last pick.
Rectangle {
    id: page
    objectName: "start-page"
    required property StartPageModel model
    color: StartColors.bg

    // Clicks and the wheel stay on the page; the board under it is not touched.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: (wheel) => wheel.accepted = true
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 48
        anchors.rightMargin: 48
        anchors.topMargin: 36
        anchors.bottomMargin: 28
        spacing: 18

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Text {
                text: "voze"
                textFormat: Text.PlainText
                font.pixelSize: 26
                font.bold: true
                color: StartColors.white
            }
            Rectangle {
                objectName: "start-version"
                implicitWidth: version.implicitWidth + 16
                implicitHeight: version.implicitHeight + 4
                radius: height / 2
                color: "transparent"
                border.width: 1
                border.color: StartColors.versionEdge
                Text {
                    id: version
                    anchors.centerIn: parent
                    text: page.model ? page.model.version : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: StartColors.cyan
                }
            }
            Item { Layout.fillWidth: true }
            Rectangle {
                id: dismiss
                objectName: "start-dismiss"
                implicitWidth: dismissLabel.implicitWidth + 28
                implicitHeight: dismissLabel.implicitHeight + 12
                radius: height / 2
                color: "transparent"
                border.width: 1
                border.color: StartColors.edge
                Accessible.role: Accessible.Button
                Accessible.name: dismissLabel.text
                Text {
                    id: dismissLabel
                    anchors.centerIn: parent
                    text: "先不连，进去看看"
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: StartColors.gray
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: if (page.model) page.model.visible = false
                }
            }
        }

        Text {
            text: "可连接的设备 · 亮着的点一下就开始"
            textFormat: Text.PlainText
            font.pixelSize: 15
            color: StartColors.subtitle
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 28

            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.alignment: Qt.AlignTop | Qt.AlignLeft
                spacing: 10
                Text {
                    text: "设备"
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.bold: true
                    color: StartColors.gray
                }
                ScrollView {
                    id: deviceScroll
                    objectName: "start-devices"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    ScrollBar.vertical.policy: ScrollBar.AsNeeded
                    clip: true
                    contentWidth: availableWidth

                    Column {
                        width: deviceScroll.availableWidth
                        spacing: 10
                        Text {
                            objectName: "start-empty"
                            visible: devices.count === 0
                            width: parent.width
                            text: "还没有连过手机。插上数据线，或在手机上打开voze。"
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 14
                            color: StartColors.gray
                        }
                        Repeater {
                            id: devices
                            model: page.model ? page.model.deviceRows : null
                            delegate: DeviceRowView {
                                width: deviceScroll.availableWidth
                                startModel: page.model
                            }
                        }
                    }
                }
            }

            ColumnLayout {
                Layout.preferredWidth: 400
                Layout.maximumWidth: 400
                Layout.fillHeight: true
                Layout.alignment: Qt.AlignTop | Qt.AlignLeft
                spacing: 8
                Text {
                    text: "连接方式"
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.bold: true
                    color: StartColors.gray
                }
                Repeater {
                    model: page.model ? page.model.methodRows : null
                    delegate: MethodRowView {
                        Layout.fillWidth: true
                        startModel: page.model
                    }
                }
                Item { Layout.fillHeight: true }
            }
        }

        Text {
            objectName: "start-hint"
            Layout.fillWidth: true
            text: page.model ? page.model.hint : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: StartColors.cyan
        }
        Text {
            objectName: "start-status"
            Layout.fillWidth: true
            visible: text.length > 0
            text: page.model ? page.model.status : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: StartColors.status
        }
    }
}
