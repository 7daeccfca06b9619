import QtQuick
import QtQuick.Controls

// A plain push button of the settings pages: its title, whether it can be pressed, its
// identifier (the objectName) and what pressing it runs (run: Button has an action of its
// own); a changed run goes from the next press on.
Button {
    id: button
    property string title
    property string ident
    property var run: null
    objectName: ident
    text: title
    onClicked: {
        if (button.run)
            button.run()
    }
}
