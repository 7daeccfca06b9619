import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Voze

// The system page's version card: the installed version, the version page, a replay of the
// opening guide, and the crop-quality switch.
SystemPageSection {
    id: card
    required property SessionStore session
    required property SettingsViewState view
    ident: "SystemVersionCheckCard"
    title: version.cardTitle
    body: version.cardBody

    VersionPageModel {
        id: version
        session: card.session
    }

    Text {
        objectName: "AppVersion"
        Layout.fillWidth: true
        text: version.versionLine
        textFormat: Text.PlainText
        font.pixelSize: 18
        font.bold: true
        color: "white"
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        MacTextButton {
            ident: "system-open-version"
            title: version.infoButton
            run: () => card.view.selectTab(version.pageTab)
        }
        MacTextButton {
            ident: "replay-opening-guide"
            title: version.replayButton
            run: () => version.replayOpeningGuide()
        }
        Item { Layout.fillWidth: true }
    }
    CropqSettingsRow {
        Layout.fillWidth: true
        consent: card.session.cropq
    }
}
