import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Voze

// The crop-quality switch of the settings window's version card. The row owns its switch
// state, opened from the record's consent; only a change by the pupil reaches the record.
ColumnLayout {
    id: row
    required property CropqConsent consent
    property bool on: consent.enabled
    spacing: 4

    DeskSwitch {
        id: toggle
        objectName: "cropq-help-switch"
        partName: "cropq-help"
        text: row.consent.title
        checked: row.on
        onToggled: {
            row.on = checked
            row.consent.setEnabled(checked)
        }
    }

    Label {
        objectName: "cropq-help-subtitle"
        Layout.fillWidth: true
        text: row.consent.subtitle
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: DeskChrome.muted
    }
}
