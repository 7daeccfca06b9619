import QtQuick
import QtQuick.Controls

// A control's help text, shown as a tool tip while the pointer rests on the control it fills.
Item {
    id: help
    property string text
    anchors.fill: parent
    visible: text.length > 0

    HoverHandler {
        id: hover
    }
    ToolTip.text: help.text
    ToolTip.visible: hover.hovered
    ToolTip.delay: 600
}
