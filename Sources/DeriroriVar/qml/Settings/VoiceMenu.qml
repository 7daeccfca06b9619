import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Voze

// A menu of {value, title} entries showing value; choosing an entry reports its value. The
// shown entry follows value, whatever changed it.
ComboBox {
    id: menu
    property var entries: []
    property var value
    signal chosen(var value)
    model: entries
    textRole: "title"
    valueRole: "value"
    font.pixelSize: 13
    // The style's own disabled look is faint on the dark card.
    opacity: enabled ? 1 : 0.45

    function sync() { menu.currentIndex = menu.indexOfValue(menu.value) }
    onValueChanged: sync()
    onEntriesChanged: sync()
    // A new model puts the menu on its first entry, possibly after onEntriesChanged ran.
    onModelChanged: sync()
    Component.onCompleted: sync()
    onActivated: menu.chosen(currentValue)
}
