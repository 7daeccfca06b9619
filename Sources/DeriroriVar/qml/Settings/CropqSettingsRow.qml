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

    Switch {
        id: toggle
        objectName: "cropq-help-switch"
        text: row.consent.title
        checked: row.on
        onToggled: {
            row.on = checked
            row.consent.setEnabled(checked)
        }
        // Drawn for the dark card: a light knob on a outlined track when off, on green when on,
        // so either state reads at a glance.
        indicator: Rectangle {
            objectName: "cropq-help-track"
            implicitWidth: 40
            implicitHeight: 22
            x: toggle.leftPadding
            y: (toggle.height - height) / 2
            radius: height / 2
            color: toggle.checked ? DeskChrome.green : DeskChrome.pill
            border.width: 1
            border.color: toggle.checked ? DeskChrome.green : DeskChrome.muted
            Rectangle {
                objectName: "cropq-help-knob"
                width: 18
                height: 18
                radius: 9
                y: 2
                x: toggle.checked ? parent.width - width - 2 : 2
                color: toggle.checked ? "white" : DeskChrome.text
            }
        }
        contentItem: Text {
            text: toggle.text
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: DeskChrome.text
            verticalAlignment: Text.AlignVCenter
            leftPadding: toggle.indicator.width + toggle.spacing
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
