import QtQuick
import Voze

// A row of the drawer read from its own file under qml/ and given the session; empty while
// the app does not carry the file.
Loader {
    required property string file
    required property ChatDrawerState state
    readonly property url url: state.part(file)
    Component.onCompleted: {
        if (url.toString().length > 0)
            setSource(url, {"session": state.session})
    }
}
