import QtQuick
import QtQuick.Controls
import Voze

// A sheet over the board read from its own file under qml/, shown exactly while its session
// flag is up. Escape closes it and says so (closedByUser) while its content is still there,
// so the owner clears the flag or runs the content's own cancel; what else a closing does
// follows the flag in BoardViewState. Without its file it never shows.
Popup {
    id: sheet
    required property string file
    required property bool shown
    required property BoardViewState state
    signal closedByUser()
    readonly property url url: state.layer(file)
    readonly property Item content: body.item
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    onShownChanged: follow()
    Component.onCompleted: follow()
    onAboutToHide: if (shown) closedByUser()

    function follow() {
        if (shown && url.toString().length > 0)
            open()
        else if (!shown)
            close()
    }

    // What lies behind a sheet (the start page's cards, the board) steps back, so the sheet
    // never reads as one more card among them.
    Overlay.modal: Rectangle {
        objectName: "SheetDim"
        color: Qt.rgba(0, 0, 0, 0.45)
    }

    background: Rectangle {
        color: DeskChrome.panel
        border.color: DeskChrome.border
        radius: 12
    }
    contentItem: Loader {
        id: body
        active: sheet.visible
        Component.onCompleted: {
            if (sheet.url.toString().length > 0)
                setSource(sheet.url, {"session": sheet.state.session})
        }
    }
}
