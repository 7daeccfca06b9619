import QtQuick
import QtQuick.Controls
import Voze

// The top bar's three status chips (link, rate, hands). The pointer over them opens the
// hardware card, which hangs from their top-right corner 38 below; a click opens the start
// page with the phones that can be connected.
Item {
    id: cluster
    objectName: "HudStatusCluster"
    required property TopBarState bar
    implicitWidth: chips.implicitWidth
    implicitHeight: chips.implicitHeight

    Row {
        id: chips
        spacing: 4
        anchors.verticalCenter: parent.verticalCenter

        StatusChip {
            objectName: "HudLink"
            text: cluster.bar.linkChip.text
            fill: cluster.bar.linkChip.fill
            stroke: cluster.bar.linkChip.stroke
            foreground: cluster.bar.linkChip.foreground
            Accessible.name: "连接状态"
        }
        StatusChip {
            objectName: "HudRate"
            text: cluster.bar.rateChip.text
            fill: cluster.bar.rateChip.fill
            stroke: cluster.bar.rateChip.stroke
            foreground: cluster.bar.rateChip.foreground
            Accessible.name: "速率"
        }
        StatusChip {
            id: gesture
            objectName: "HudGesture"
            text: cluster.bar.gestureChip.text
            fill: cluster.bar.gestureChip.fill
            stroke: cluster.bar.gestureChip.stroke
            foreground: cluster.bar.gestureChip.foreground
            Accessible.name: "手势"
            Accessible.description: cluster.gestureHelp
        }
    }

    // How to box by hand, or why hands are not seen and that the mouse boxes.
    readonly property string gestureHelp: cluster.bar.gestureHelp

    // One area over the three chips takes the hover (a hover handler on a chip would keep it
    // from this area), so the gesture chip's own help is chosen by where the pointer is.
    MouseArea {
        id: hoverArea
        objectName: "HudStatusHover"
        anchors.fill: chips
        hoverEnabled: true
        // Qt Quick tells the newly hovered area before the one left; the enter waits for the
        // exit, so moving between the chips and the card reads as leave, then enter.
        onEntered: Qt.callLater(cluster.bar.setHardwareHover, true)
        onExited: cluster.bar.setHardwareHover(false)
        onClicked: cluster.bar.openStartPage()
        Accessible.description: "连接状态、速率、手势。移上去看硬件详情，点一下打开可连接的设备"
        ToolTip.visible: containsMouse
        ToolTip.delay: 600
        ToolTip.text: mouseX >= gesture.x ? cluster.gestureHelp : Accessible.description
    }

    Rectangle {
        id: card
        objectName: "HudHardware"
        visible: cluster.bar.hardwareHover
        z: 10
        width: 320
        height: rows.implicitHeight + 28
        x: cluster.width - width
        y: 38
        radius: 10
        color: DeskChrome.panel
        border.color: DeskChrome.border
        border.width: 1
        Accessible.role: Accessible.Pane
        Accessible.name: "硬件详情"

        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            onEntered: Qt.callLater(cluster.bar.setHardwareHover, true)
            onExited: cluster.bar.setHardwareHover(false)
        }

        Column {
            id: rows
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 6

            Text {
                text: "硬件详情"
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 13
                font.weight: Font.Bold
            }
            Repeater {
                model: cluster.bar.hardwareRows
                delegate: Row {
                    required property var modelData
                    required property int index
                    objectName: "HudHardwareRow-" + index
                    width: rows.width
                    Text {
                        width: 78
                        text: modelData.label
                        textFormat: Text.PlainText
                        color: DeskChrome.muted
                        font.pixelSize: 12
                    }
                    Text {
                        width: parent.width - 78
                        text: modelData.value
                        textFormat: Text.PlainText
                        color: modelData.muted ? DeskChrome.muted : "white"
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
    }
}
