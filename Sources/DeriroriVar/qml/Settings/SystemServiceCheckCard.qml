import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Voze

// The system page's checkup card: opens the checkup page (without starting a run) or the help
// centre in the browser.
SystemPageSection {
    id: card
    required property SessionStore session
    required property SettingsViewState view
    ident: "SystemServiceCheckCard"
    title: checkup.cardTitle
    body: checkup.cardBody

    CheckupPageModel {
        id: checkup
        session: card.session
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        MacTextButton {
            ident: "system-open-checkup"
            title: checkup.cardButton
            run: () => card.view.selectTab(checkup.pageTab)
        }
        MacTextButton {
            ident: "OpenHelp"
            title: checkup.helpButton
            run: () => checkup.openHelp("")
        }
        Text {
            objectName: "HelpCenterCaption"
            Layout.fillWidth: true
            text: checkup.helpCaption
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: DeskChrome.muted
            Accessible.name: text
        }
    }
}
