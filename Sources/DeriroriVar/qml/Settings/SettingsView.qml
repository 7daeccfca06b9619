import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Voze

// The settings window: header, tab capsules, the page of the selected tab under its title,
// and the bottom bar (cancel, restore every default, save and apply). Made afresh each time
// the session shows it, so its view state starts over; it closes itself through the session.
Pane {
    id: root
    objectName: "SettingsView"
    required property SessionStore session
    readonly property SettingsViewState view: viewState

    // Fixed: a host that sizes by the implicit size gets the same.
    implicitWidth: 980
    implicitHeight: 680
    width: 980
    height: 680
    padding: 20
    palette.window: DeskChrome.bg
    palette.windowText: DeskChrome.text
    palette.text: DeskChrome.text
    palette.base: DeskChrome.card
    palette.alternateBase: DeskChrome.panel
    palette.button: DeskChrome.card
    palette.buttonText: DeskChrome.text
    palette.highlight: DeskChrome.green
    palette.highlightedText: DeskChrome.bg
    palette.light: DeskChrome.border
    palette.mid: DeskChrome.border
    palette.midlight: DeskChrome.card
    palette.dark: DeskChrome.muted
    palette.placeholderText: DeskChrome.muted
    background: Rectangle { color: DeskChrome.bg }

    SettingsViewState {
        id: viewState
        session: root.session
        onPageFileChanged: root.loadPage()
        onSupportScrollWanted: root.scrollToSupport()
    }

    // The page is there before the appearance steps, so that it sees what the source scan
    // changes.
    Component.onCompleted: {
        loadPage()
        viewState.appear()
    }

    function loadPage() {
        if (viewState.pageFile === "") {
            pageLoader.source = ""
            return
        }
        const url = Qt.resolvedUrl(viewState.pageFile)
        if (pageLoader.item && pageLoader.source.toString() === url.toString())
            return
        pageLoader.setSource(url, {"session": root.session, "view": viewState})
        // A page opens at its top, not where the page before was scrolled to.
        pageArea.contentItem.contentY = 0
    }

    function findNamed(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findNamed(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    function scrollToSupport() {
        const card = findNamed(pageLoader.item, "SupportFeedbackCard")
        if (!card)
            return
        const bottom = card.mapToItem(pageColumn, 0, card.height).y
        const flick = pageArea.contentItem
        flick.contentY = Math.max(0, Math.min(bottom - flick.height, flick.contentHeight - flick.height))
    }

    component BarButton: AbstractButton {
        id: bar
        property color labelColor: DeskChrome.text
        property color fill: Qt.rgba(0.102, 0.125, 0.18, 1)
        property color outline: Qt.rgba(0.173, 0.216, 0.302, 1)
        property bool strong: false
        leftPadding: 14
        rightPadding: 14
        topPadding: 7
        bottomPadding: 7
        contentItem: Text {
            text: bar.text
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.bold: bar.strong
            color: bar.labelColor
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 8
            color: bar.fill
            border.width: 1
            border.color: bar.outline
        }
    }

    contentItem: ColumnLayout {
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            Item {
                objectName: "settings-brand-mark"
                implicitHeight: 22
                implicitWidth: brandText.implicitWidth
                Text {
                    id: brandText
                    anchors.verticalCenter: parent.verticalCenter
                    text: "voze"
                    textFormat: Text.PlainText
                    font.pixelSize: 18
                    font.bold: true
                    color: DeskChrome.greenText
                }
            }
            Text {
                objectName: "SettingsTitle"
                text: "系统配置与设置 · voze"
                textFormat: Text.PlainText
                font.pixelSize: 17
                font.bold: true
                color: "white"
            }
            Item { Layout.fillWidth: true }
            AbstractButton {
                id: closeButton
                objectName: "SettingsClose"
                implicitWidth: 28
                implicitHeight: 28
                text: "✕"
                onClicked: viewState.cancel()
                contentItem: Text {
                    text: closeButton.text
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    color: DeskChrome.muted
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }

        Flickable {
            objectName: "SettingsTabs"
            Layout.fillWidth: true
            implicitHeight: tabRow.implicitHeight
            contentWidth: tabRow.implicitWidth
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Row {
                id: tabRow
                spacing: 6
                Repeater {
                    model: viewState.tabs
                    delegate: AbstractButton {
                        id: capsule
                        required property var modelData
                        readonly property bool selected: modelData.id === viewState.tab
                        objectName: "settings-tab-" + modelData.key
                        text: modelData.title
                        leftPadding: 14
                        rightPadding: 14
                        topPadding: 6
                        bottomPadding: 6
                        onClicked: viewState.selectTab(modelData.id)
                        contentItem: Text {
                            text: capsule.text
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            font.weight: capsule.selected ? Font.Bold : Font.Medium
                            color: capsule.selected ? DeskChrome.greenText : DeskChrome.text
                        }
                        background: Rectangle {
                            radius: height / 2
                            color: capsule.selected ? DeskChrome.greenBg : DeskChrome.pill
                            border.width: 1
                            border.color: capsule.selected ? DeskChrome.green : DeskChrome.border
                        }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Qt.rgba(0.125, 0.153, 0.22, 1)
        }

        ScrollView {
            id: pageArea
            objectName: "SettingsPageArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AsNeeded
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            clip: true

            ColumnLayout {
                id: pageColumn
                width: pageArea.availableWidth
                spacing: 14

                Text {
                    objectName: "SettingsPageTitle"
                    text: viewState.pageTitle
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                    color: "white"
                }

                Loader {
                    id: pageLoader
                    objectName: "SettingsPage"
                    Layout.fillWidth: true
                    onLoaded: {
                        if (viewState.pageSpacing >= 0 && item.spacing !== undefined)
                            item.spacing = viewState.pageSpacing
                        if (viewState.tab === 1)
                            item.objectName = "settings-section-voice-model"
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            BarButton {
                objectName: "SettingsCancel"
                text: "取消"
                labelColor: DeskChrome.muted
                onClicked: viewState.cancel()
            }
            BarButton {
                objectName: "SettingsResetAll"
                text: "恢复全部默认"
                onClicked: viewState.restoreAllDefaults()
            }
            Item { Layout.fillWidth: true }
            BarButton {
                objectName: "SettingsSave"
                text: "✓ 保存设置并生效"
                strong: true
                labelColor: DeskChrome.greenText
                fill: DeskChrome.liveBorder
                outline: DeskChrome.green
                onClicked: viewState.save()
            }
        }
    }
}
