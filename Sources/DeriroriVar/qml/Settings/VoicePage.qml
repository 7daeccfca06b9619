import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Voze

// The voice and models page (tab 1): the voice and model card, the pupil's model key, the
// speaking and reply language, the weekly system key, the account's model links, the tutor
// system prompt and the closed group of voice devices and voice packages. The language is written to the speech
// preferences at once; the prompt waits for the save bar.
ColumnLayout {
    id: page
    objectName: "settings-section-voice-model"
    required property SessionStore session
    required property SettingsViewState view
    spacing: 14

    VoicePageModel {
        id: voice
        session: page.session
        view: page.view
    }

    Component.onCompleted: voice.appear()

    // A card another page part provides, loaded by its file name; empty until it is built.
    component CardSlot: Loader {
        property string file
        Layout.fillWidth: true
        // Out of the column's spacing while empty.
        visible: item !== null
        Component.onCompleted: {
            const found = voice.cardFile(file)
            if (found !== "")
                setSource(found, {"session": page.session, "view": page.view})
        }
    }

    // A field and a label of the own model card.
    component KeyCardField: TextField {
        id: field
        Layout.fillWidth: true
        placeholderTextColor: DeskChrome.muted
        color: DeskChrome.text
        font.pixelSize: 13
        opacity: enabled ? 1 : 0.6
        background: Rectangle {
            radius: 6
            color: DeskChrome.panel
            border.width: 1
            border.color: field.activeFocus ? DeskChrome.green : DeskChrome.border
        }
    }
    // The key card's labels are as wide as the longest, the address's name, so that the fields
    // line up.
    component KeyCardLabel: Text {
        id: label
        Layout.preferredWidth: Math.ceil(widest.advanceWidth) + 4
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: DeskChrome.text
        TextMetrics {
            id: widest
            font: label.font
            text: "接口地址（Base URL）"
        }
    }
    // The pupil's own key, gone with a secrets file that could not be read: asked for at the
    // top of the page the status line named, until it is given again in the key card below.
    Rectangle {
        visible: keyCard.lostKeyLine !== ""
        Layout.fillWidth: true
        implicitHeight: lostKey.implicitHeight + 16
        radius: 8
        color: DeskChrome.amberBg
        border.width: 1
        border.color: DeskChrome.amberBorder
        Text {
            id: lostKey
            objectName: "ModelKeyLost"
            anchors.fill: parent
            anchors.margins: 8
            text: keyCard.lostKeyLine
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: DeskChrome.amberText
        }
    }
    CardSlot {
        objectName: "VoiceFlowCardSlot"
        file: "VoiceFlowCard.qml"
    }

    PageCard {
        objectName: "ModelKeyCard"
        spacing: 8

        ModelKeyCardModel {
            id: keyCard
            session: page.session
            view: page.view
        }

        PageHeadline {
            text: "我的大模型 Key"
        }
        PageCaption {
            objectName: "ModelKeyCaption"
            text: keyCard.caption
        }
        PageCaption {
            objectName: "ModelKeyRoute"
            color: DeskChrome.text
            text: keyCard.routeLine
            visible: text !== ""
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            KeyCardLabel { text: "服务商" }
            VoiceMenu {
                objectName: "ModelKeyPreset"
                Layout.preferredWidth: 220
                entries: keyCard.presets
                value: keyCard.preset
                onChosen: (value) => keyCard.choosePreset(value)
            }
            Item { Layout.fillWidth: true }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            KeyCardLabel {
                objectName: "ModelKeyBaseLabel"
                text: "接口地址（Base URL）"
            }
            KeyCardField {
                objectName: "ModelKeyBase"
                enabled: keyCard.editable
                placeholderText: "https://…/v1（OpenAI 兼容）"
                text: keyCard.base
                onTextEdited: keyCard.base = text
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            KeyCardLabel { text: "模型" }
            KeyCardField {
                objectName: "ModelKeyModel"
                enabled: keyCard.editable
                placeholderText: "模型名"
                text: keyCard.model
                onTextEdited: keyCard.model = text
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            KeyCardLabel { text: "Key" }
            KeyCardField {
                objectName: "SettingsModelKeyField"
                echoMode: TextInput.Password
                placeholderText: "粘贴 API Key（sk-…）"
                text: page.view.keyField
                onTextEdited: page.view.editKey(text)
            }
            MacTextButton {
                title: keyCard.busy ? "测试中…" : "测试并保存"
                ident: "ModelKeyTestSave"
                enabled: !keyCard.busy
                run: () => keyCard.testAndSave()
            }
        }
        PageCaption {
            id: keyNote
            objectName: "ModelKeyNote"
            text: keyCard.note
            visible: text !== ""
            // Each new line is brought into view once the frame has laid it out: pressed at the
            // foot of the page, it would otherwise lie under the window's bottom bar.
            onTextChanged: page.noteWanted = text !== ""
        }
    }

    property bool noteWanted: false
    Connections {
        target: page.noteWanted ? page.Window.window : null
        function onAfterAnimating() {
            page.noteWanted = false
            page.showWhole(keyNote)
        }
    }

    // Scrolls the page area (the nearest flickable above) just enough to show the item whole.
    function showWhole(item) {
        let flick = item.parent
        while (flick && flick.contentY === undefined)
            flick = flick.parent
        if (!flick || !item.visible)
            return
        const top = item.mapToItem(flick.contentItem, 0, 0).y
        const bottom = top + item.height
        const last = Math.max(0, flick.contentHeight - flick.height)
        if (bottom + 8 > flick.contentY + flick.height)
            flick.contentY = Math.min(last, bottom + 8 - flick.height)
        else if (top < flick.contentY)
            flick.contentY = Math.max(0, top - 8)
    }

    PageCard {
        id: languageCard
        objectName: "VoiceLanguageCard"
        spacing: 8
        Component.onCompleted: voice.loadLanguage()

        Text {
            text: "说话与回复语言"
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: DeskChrome.text
        }
        PageCaption {
            text: "说中文时，可以先译成英文再发给现在用的大模型。回复可以只要中文、只要英文，或中英写在同一条里。"
        }
        DeskSwitch {
            objectName: "TranslateZhToEn"
            text: "中文说完，译成英文再发给模型"
            checked: page.view.translateZhToEn
            onToggled: voice.chooseTranslate(checked)
        }
        PageCaption {
            font.pixelSize: 11
            text: "默认关闭；只翻译已经说完的一句；失败仍发中文并提示。"
        }
        RowLayout {
            spacing: 10
            Text {
                text: "模型回复语言"
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: DeskChrome.text
            }
            VoiceMenu {
                objectName: "ReplyLanguage"
                Layout.preferredWidth: 220
                entries: voice.replyOptions
                value: page.view.replyLanguage
                onChosen: (value) => voice.chooseReply(value)
            }
        }
        PageCaption {
            font.pixelSize: 11
            text: "只影响发给模型的系统提示；中文默认不加句子。"
        }
    }

    CardSlot {
        objectName: "SystemFallbackCardSlot"
        file: "SystemFallbackCard.qml"
    }

    RowLayout {
        objectName: "ModelServicesLinks"
        Layout.fillWidth: true
        Layout.topMargin: 4
        Layout.bottomMargin: 4
        spacing: 10
        Item { Layout.fillWidth: true }
        MacTextButton {
            id: addModel
            title: "新增"
            ident: "ModelServicesAddH5"
            run: () => voice.openPersonalModels()
            ToolTip.text: "在登录页新增个人模型；本页不做添加表单"
            ToolTip.visible: hovered
            ToolTip.delay: 500
        }
        MacTextButton {
            title: "用量"
            ident: "ModelServicesUsageLink"
            run: () => voice.openUsage()
            ToolTip.text: "打开用量页"
            ToolTip.visible: hovered
            ToolTip.delay: 500
        }
    }

    Rectangle {
        objectName: "SystemPromptCard"
        Layout.fillWidth: true
        implicitHeight: promptColumn.implicitHeight + 24
        radius: 10
        color: DeskChrome.card
        border.width: 1
        border.color: DeskChrome.border

        ColumnLayout {
            id: promptColumn
            anchors.fill: parent
            anchors.margins: 12
            spacing: 8

            PageHeadline {
                text: "系统提示词"
            }
            PageCaption {
                objectName: "SystemPromptCaption"
                text: voice.promptCaption
            }
            TextArea {
                id: prompt
                objectName: "SystemPromptEditor"
                Layout.fillWidth: true
                Layout.minimumHeight: 120
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                font.pixelSize: 13
                color: DeskChrome.text
                text: voice.systemPrompt
                // The shown text comes back from the settings: a cleared editor shows the
                // built-in prompt again.
                onTextChanged: {
                    if (text !== voice.systemPrompt)
                        voice.systemPrompt = text
                }
                background: Rectangle {
                    radius: 6
                    color: DeskChrome.panel
                    border.width: 1
                    border.color: prompt.activeFocus ? DeskChrome.green : DeskChrome.border
                }
            }
            MacTextButton {
                title: "恢复默认提示词"
                ident: "SystemPromptReset"
                run: () => voice.restorePrompt()
            }
        }
    }

    VoiceDisclosure {
        objectName: "VoiceDevicesToggle"
        title: "语音设备与本机包"
        expanded: page.view.voiceDevicesExpanded
        onToggled: page.view.voiceDevicesExpanded = !page.view.voiceDevicesExpanded

        VoiceDevicesCard {
            Layout.fillWidth: true
            session: page.session
            view: page.view
            voice: voice
        }
    }
}
