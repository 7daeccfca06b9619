import QtQuick
import QtQuick.Controls
import Voze

// A button of the shot viewer and its diagram card: a 12-point semibold title centred in a
// dark rounded box outlined in cyan, 28 high, the help as its tooltip. A control that is not
// available is drawn faint and still takes its clicks, so they never reach the viewer's scrim
// beneath, but does nothing with them; the pointing hand shows only over an available one.
// Its objectName is its accessibility identifier.
Rectangle {
    id: control
    property string title
    property string help
    property bool available: true
    signal clicked()

    implicitWidth: 96
    height: ChatShotLayout.buttonHeight
    radius: ChatShotLayout.buttonRadius
    color: ChatShotLayout.buttonFill
    border.color: DeskChrome.cyan
    border.width: 1
    opacity: available ? 1 : ChatShotLayout.disabledOpacity
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.onPressAction: if (control.available) control.clicked()
    ToolTip.text: help
    ToolTip.visible: help.length > 0 && area.containsMouse
    ToolTip.delay: 500

    Text {
        anchors.centerIn: parent
        width: Math.min(implicitWidth, control.width)
        text: control.title
        textFormat: Text.PlainText
        color: DeskChrome.text
        font.pixelSize: 12
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: control.available ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: mouse => {
            if (mouse.button === Qt.LeftButton && control.available)
                control.clicked()
        }
    }
}
