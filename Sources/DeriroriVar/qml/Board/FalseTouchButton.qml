import QtQuick
import QtQuick.Controls
import Voze

// The small button that marks a captured question as a false trigger ("误触删除"); the caller
// gives its accessibility identifier and decides what a press does.
Rectangle {
    id: button
    property string identifier
    signal clicked()

    objectName: identifier
    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 6
    radius: 6
    color: Qt.rgba(0.059, 0.09, 0.165, 0.65)
    border.color: Qt.rgba(0.58, 0.639, 0.722, 0.24)
    border.width: 1
    Accessible.role: Accessible.Button
    Accessible.name: FalseTouchText.buttonTitle
    Accessible.description: FalseTouchText.help
    Accessible.onPressAction: button.clicked()
    ToolTip.text: FalseTouchText.help
    ToolTip.visible: hover.containsMouse
    ToolTip.delay: 500

    Text {
        id: label
        anchors.centerIn: parent
        text: FalseTouchText.buttonTitle
        textFormat: Text.PlainText
        color: Qt.rgba(0.796, 0.835, 0.882, 1)
        font.pixelSize: 12
    }

    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
