import QtQuick
import QtQuick.Layouts
import Voze

// One titled card of the system page: the title, the body under it, then the card's own rows
// (the children). ident is the card's identifier (its objectName).
SystemCardFrame {
    id: section
    property string title
    property string body
    property string ident
    objectName: ident

    Text {
        objectName: section.ident + "Title"
        Layout.fillWidth: true
        text: section.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 15
        font.bold: true
        color: "white"
    }
    Text {
        objectName: section.ident + "Body"
        Layout.fillWidth: true
        text: section.body
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: DeskChrome.muted
    }
}
