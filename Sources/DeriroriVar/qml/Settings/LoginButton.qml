import QtQuick
import QtQuick.Controls
import Voze

// The system page's button: its title on one line at its own width, at least 36 high, blue, or
// red for the dangerous kind; ident is its identifier (objectName), tip its hover help.
AbstractButton {
    id: button
    property string ident
    property bool danger: false
    property string tip
    objectName: ident
    implicitWidth: label.implicitWidth + leftPadding + rightPadding
    implicitHeight: Math.max(36, label.implicitHeight + topPadding + bottomPadding)
    leftPadding: 14
    rightPadding: 14
    topPadding: 6
    bottomPadding: 6
    hoverEnabled: true
    ToolTip.visible: hovered && tip !== ""
    ToolTip.text: tip
    ToolTip.delay: 500

    contentItem: Text {
        id: label
        text: button.text
        textFormat: Text.PlainText
        font.family: "Microsoft YaHei"
        font.pixelSize: 13
        font.bold: true
        wrapMode: Text.NoWrap
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: button.danger ? Qt.rgba(0.996, 0.792, 0.792, 1) : "white"
        opacity: button.enabled ? 1 : 0.5
    }
    background: Rectangle {
        radius: 8
        color: button.danger ? Qt.rgba(0.498, 0.114, 0.114, 1) : Qt.rgba(0.118, 0.227, 0.541, 1)
        border.width: 1
        border.color: button.danger ? Qt.rgba(0.863, 0.149, 0.149, 1) : Qt.rgba(0.231, 0.51, 0.965, 1)
        opacity: button.down ? 0.8 : 1
    }
}
