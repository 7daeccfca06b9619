import QtQuick
import QtQuick.Controls
import Voze

// The desk's one switch, drawn for its dark cards: off is a light knob in an outlined track,
// on a white knob on green, so either state reads at a glance. The label wraps in the width
// it is given.
Switch {
    id: toggle
    // Names the track and the knob ("<partName>-track", "<partName>-knob").
    property string partName: objectName
    property int labelSize: 13

    indicator: Rectangle {
        objectName: toggle.partName + "-track"
        implicitWidth: 40
        implicitHeight: 22
        x: toggle.leftPadding
        y: toggle.topPadding + (toggle.availableHeight - height) / 2
        radius: height / 2
        opacity: toggle.enabled ? 1 : 0.45
        color: toggle.checked ? DeskChrome.green : DeskChrome.pill
        border.width: 1
        border.color: toggle.checked ? DeskChrome.green : DeskChrome.muted
        Rectangle {
            objectName: toggle.partName + "-knob"
            width: 18
            height: 18
            radius: 9
            y: 2
            x: toggle.checked ? parent.width - width - 2 : 2
            color: toggle.checked ? "white" : DeskChrome.text
        }
    }
    contentItem: Text {
        text: toggle.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: toggle.labelSize
        color: DeskChrome.text
        opacity: toggle.enabled ? 1 : 0.6
        verticalAlignment: Text.AlignVCenter
        leftPadding: toggle.indicator.width + toggle.spacing
    }
}
