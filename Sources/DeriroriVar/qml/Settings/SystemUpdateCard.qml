import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Voze

// The system page's update card: one button that checks, or upgrades to the version on offer,
// and the status line beside it. Nothing reaches the network before the button is pressed.
SystemPageSection {
    id: card
    required property SessionStore session
    required property SettingsViewState view
    ident: "SystemUpdateCard"
    title: update.title
    body: update.body

    UpdateCardModel {
        id: update
        session: card.session
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        MacTextButton {
            Layout.alignment: Qt.AlignTop
            ident: "AppUpdate"
            title: update.buttonTitle
            enabled: update.canPress
            run: () => update.press()
        }
        Text {
            objectName: "AppUpdateStatus"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            text: update.status
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: DeskChrome.muted
        }
    }
}
