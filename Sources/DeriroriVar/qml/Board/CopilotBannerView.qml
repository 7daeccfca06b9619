import QtQuick
import QtQuick.Layouts
import Voze

// The automation copilot's one-row banner: a badge saying how the copilot acts, the title
// with its meta line, the message, the action button and "忽略 (N)". `wanted` tells the
// board to show it; the buttons run the session's copilot actions. The "(Y)" and "(N)" are
// only texts: the banner installs no key of its own. Half-point font sizes are rounded up: Qt
// Quick's pixel sizes are whole numbers.
Item {
    id: banner
    objectName: "CopilotBanner"
    required property SessionStore session
    readonly property bool wanted: face.wanted

    implicitWidth: 920 + 24
    implicitHeight: row.implicitHeight + 16
    Accessible.role: Accessible.Grouping
    Accessible.name: face.title

    CopilotBannerState {
        id: face
        session: banner.session
    }

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: Qt.rgba(0.059, 0.090, 0.165, 0.96)
        border.color: face.border
        border.width: 1.5
    }

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        Rectangle {
            objectName: "CopilotBadge"
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: badge.implicitWidth + 16
            implicitHeight: badge.implicitHeight + 8
            radius: 8
            color: face.badgeFill
            border.color: face.border
            border.width: 1
            Text {
                id: badge
                anchors.centerIn: parent
                text: face.badge
                textFormat: Text.PlainText
                color: face.badgeText
                font.pixelSize: 12
                font.bold: true
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 3

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Text {
                    objectName: "CopilotTitle"
                    Layout.maximumWidth: implicitWidth
                    Layout.fillWidth: true
                    text: face.title
                    textFormat: Text.PlainText
                    color: Qt.rgba(0.973, 0.980, 0.988, 1)
                    font.pixelSize: 14
                    font.bold: true
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
                Rectangle {
                    Layout.maximumWidth: metaText.implicitWidth + 12
                    Layout.fillWidth: true
                    implicitWidth: metaText.implicitWidth + 12
                    implicitHeight: metaText.implicitHeight + 2
                    radius: 5
                    color: Qt.rgba(0.118, 0.161, 0.231, 0.75)
                    Text {
                        id: metaText
                        objectName: "CopilotMeta"
                        anchors.fill: parent
                        anchors.leftMargin: 6
                        anchors.rightMargin: 6
                        verticalAlignment: Text.AlignVCenter
                        text: face.meta
                        textFormat: Text.PlainText
                        color: Qt.rgba(0.580, 0.639, 0.722, 1)
                        font.family: "monospace"
                        font.pixelSize: 11
                        maximumLineCount: 1
                        elide: Text.ElideRight
                    }
                }
                Item { Layout.fillWidth: true }
            }

            Text {
                objectName: "CopilotMessage"
                Layout.fillWidth: true
                text: face.message
                textFormat: Text.PlainText
                color: Qt.rgba(0.886, 0.910, 0.941, 1)
                font.pixelSize: 12
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }

        Rectangle {
            objectName: "CopilotAction"
            visible: face.actionShown
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: actionLabel.implicitWidth + 22
            implicitHeight: 32
            radius: 8
            color: face.border
            Accessible.role: Accessible.Button
            Accessible.name: face.action
            Accessible.onPressAction: face.act()
            Text {
                id: actionLabel
                anchors.centerIn: parent
                text: face.action
                textFormat: Text.PlainText
                color: face.actionText
                font.pixelSize: 12
                font.bold: true
            }
            MouseArea {
                anchors.fill: parent
                onClicked: face.act()
            }
        }

        Rectangle {
            objectName: "CopilotDismiss"
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: dismissLabel.implicitWidth + 20
            implicitHeight: 32
            radius: 8
            color: Qt.rgba(0.118, 0.161, 0.231, 1)
            border.color: Qt.rgba(0.278, 0.333, 0.412, 1)
            border.width: 1
            Accessible.role: Accessible.Button
            Accessible.name: face.dismissTitle
            Accessible.onPressAction: face.dismiss()
            Text {
                id: dismissLabel
                anchors.centerIn: parent
                text: face.dismissTitle
                textFormat: Text.PlainText
                color: Qt.rgba(0.796, 0.835, 0.882, 1)
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
            MouseArea {
                anchors.fill: parent
                onClicked: face.dismiss()
            }
        }
    }
}
