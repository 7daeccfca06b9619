import QtQuick
import QtQuick.Controls

// A plain push button of the settings pages: its title, whether it can be pressed, its
// identifier (the objectName) and what pressing it runs; a changed action runs from the next
// press on.
Button {
    id: button
    property string title
    property string ident
    property var action: null
    objectName: ident
    text: title
    onClicked: {
        if (button.action)
            button.action()
    }
}
