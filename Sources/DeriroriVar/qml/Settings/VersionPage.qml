import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Voze

// The version tab of the settings window: the brand mark, the product, the release, its build
// and the change log packed with it (selectable, in its own scroll view).
ColumnLayout {
    id: page
    objectName: "VersionPage"
    required property SessionStore session
    required property SettingsViewState view
    spacing: 10

    VersionPageModel {
        id: version
        session: page.session
    }

    // The brand mark's own view, once it is built; an empty square until then.
    Loader {
        id: brandSlot
        objectName: "VersionBrandSlot"
        Layout.preferredWidth: 28
        Layout.preferredHeight: 28
        Component.onCompleted: {
            if (version.brandMarkFile !== "")
                setSource(version.brandMarkFile,
                          {"session": page.session, "size": 28, "accessibilityId": "about-brand-mark"})
        }
    }

    Text {
        objectName: "VersionProductName"
        text: version.productName
        textFormat: Text.PlainText
        font.pixelSize: 22
        font.bold: true
        color: "white"
    }
    Text {
        objectName: "VersionMarketing"
        text: version.versionLine
        textFormat: Text.PlainText
        font.pixelSize: 18
        font.bold: true
        color: DeskChrome.text
    }
    Text {
        objectName: "VersionBuildDate"
        text: version.buildDateLine
        textFormat: Text.PlainText
        font.pixelSize: 14
        color: DeskChrome.text
    }
    Text {
        objectName: "VersionBuildNumber"
        text: version.buildNumberLine
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: DeskChrome.muted
    }
    Text {
        Layout.topMargin: 6
        text: "更新日志（新的在前）"
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.bold: true
        color: DeskChrome.text
    }
    ScrollView {
        id: logScroll
        objectName: "VersionChangelogScroll"
        Layout.fillWidth: true
        Layout.minimumHeight: 280
        Layout.preferredHeight: 280
        clip: true
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn

        TextEdit {
            objectName: "VersionChangelog"
            width: logScroll.availableWidth
            // The log we ship is markdown: drawn with its headings and bullets.
            text: version.changelog
            textFormat: TextEdit.MarkdownText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.pixelSize: 12
            color: DeskChrome.text
            selectionColor: DeskChrome.green
        }
    }
}
