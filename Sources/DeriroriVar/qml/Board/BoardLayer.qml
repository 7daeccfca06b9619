import QtQuick
import Voze

// One layer of the board read from its own file under qml/ and given the session; empty while
// the app does not carry the file.
Loader {
    id: layer
    required property string file
    required property BoardViewState state
    readonly property url url: state.layer(file)
    Component.onCompleted: {
        if (url.toString().length > 0)
            setSource(url, {"session": state.session})
    }
}
