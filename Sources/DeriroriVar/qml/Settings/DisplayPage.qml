import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Voze

// The picture page (tab 0): how the phone captures and sends the desk picture, how the
// computer turns it, the phone's own screen, the touch pad, the camera-pose check, the canvas
// scale and the picture source. Most controls act at once through PicturePage; the auto-cut
// switch and the picture source wait for the save bar.
ColumnLayout {
    id: page
    objectName: "settings-page-display"
    required property SessionStore session
    required property SettingsViewState view
    // The system orange; the board palette has none.
    readonly property color orange: "#ff9500"
    spacing: 8

    PicturePage {
        id: picture
        session: page.session
        view: page.view
    }

    component Caption: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: DeskChrome.muted
    }
    component Body: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: DeskChrome.text
    }
    component Headline: Text {
        Layout.fillWidth: true
        Layout.topMargin: 6
        textFormat: Text.PlainText
        font.pixelSize: 15
        font.bold: true
        color: "white"
    }
    component Toggle: DeskSwitch {
        Layout.fillWidth: true
    }
    // A label and a menu of {tag, label} entries showing value; choosing reports the tag.
    component Picker: RowLayout {
        id: picker
        property string label
        property string ident
        property var entries: []
        property var value
        property string textRole: "label"
        property string valueRole: "tag"
        signal chosen(var value)
        Layout.fillWidth: true
        spacing: 10

        function sync() { box.currentIndex = box.indexOfValue(picker.value) }
        onValueChanged: sync()
        onEntriesChanged: sync()

        Text {
            text: picker.label
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: DeskChrome.text
        }
        ComboBox {
            id: box
            objectName: picker.ident
            Layout.fillWidth: true
            model: picker.entries
            textRole: picker.textRole
            valueRole: picker.valueRole
            Component.onCompleted: picker.sync()
            onActivated: picker.chosen(currentValue)
        }
    }
    component ActionButton: Button {
        id: action
        font.pixelSize: 13
        contentItem: Text {
            text: action.text
            textFormat: Text.PlainText
            font: action.font
            color: action.enabled ? DeskChrome.text : DeskChrome.muted
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 8
            color: DeskChrome.card
            border.width: 1
            border.color: DeskChrome.border
        }
    }

    OrientQuickRow {
        Layout.fillWidth: true
        session: page.session
        watch: picture.orientWatch
    }

    ActionButton {
        objectName: "PictureDefaults"
        text: "恢复画面默认"
        onClicked: page.view.restorePictureDefaults()
    }
    Caption {
        objectName: "PictureDefaultsNote"
        text: "清晰度、帧率、俯拍、翻转、手机朝向、触控板灵敏度、锐化、绿框、外接屏和界面缩放回到新装时的值，并立刻" + picture.sendToPhone + "。密钥、语音、提示词和快捷键不动。"
    }
    Caption {
        objectName: "HardwareMirrorNote"
        visible: picture.hardwareMirrored
        text: "这块外接屏是硬件镜像，和内置屏是同一块画面。自动模式不开第二窗。扩展屏模式只开一个软窗口，并写明这不是第二块物理屏。"
    }
    Caption {
        objectName: "ModeMenuPhoneOnlyNote"
        text: "模式在手机上选择；电脑冷启直接进书桌，不再弹出模式卡。"
    }

    Toggle {
        objectName: "AutoWakePhone"
        text: "打开电脑端时自动唤醒 iPhone 上的voze"
        checked: page.view.autoWakePhone
        onToggled: page.view.autoWakePhone = checked
    }
    Caption {
        objectName: "AutoWakePhoneStatus"
        text: page.view.autoWakeStatus
    }

    Picker {
        ident: "TouchpadPreset"
        label: "触控板灵敏度"
        entries: picture.padChoices
        value: picture.touchpadPreset
        onChosen: value => picture.touchpadPreset = value
    }
    Caption {
        objectName: "TouchpadDetail"
        text: picture.padDetail
    }

    Body { text: "清晰度" }
    PictureChoiceGrid {
        objectName: "ClarityGrid"
        choices: picture.clarityChoices
        selectedID: picture.claritySelection
        onPicked: id => picture.claritySelection = id
    }
    Caption {
        objectName: "ClarityNote"
        text: "点选后立刻" + picture.sendToPhone + "。4K/2K 的共享预览长边仍是 1920，不会抬到 3840/2560。已经是这个长边的画面不再缩小，也不做第二次软糊。"
    }

    Body { text: "帧率" }
    PictureChoiceGrid {
        objectName: "FpsGrid"
        choices: picture.fpsChoices
        selectedID: picture.fpsSelection
        onPicked: id => picture.selectFps(id)
    }
    Caption {
        objectName: "FpsNote"
        text: "点选后立刻" + picture.sendToPhone + "。10 / 15 / 24 是流畅级，30 是极速推荐。手机会按这一档锁采集；这一档不在支持范围里时，用范围内最近的一档，不会假装锁在 30。"
    }
    Body { text: "若试卷字迹轻微发虚，可点击主界面顶部【自动对焦】重置校准。开机不会一直连续对焦。" }

    Toggle {
        objectName: "PictureAutoCut"
        text: "开启实时切题绿框 (Auto-Cut)"
        checked: page.view.pendingAutoCut
        onToggled: page.view.pendingAutoCut = checked
    }
    Caption { text: "毫秒级绿框标出题号和边界。拨开关先记在这一页，点「✓ 保存设置并生效」才改绿框。" }
    Toggle {
        objectName: "PictureSharpen"
        text: "启用印刷体文字高通抗虚锐化 (Text Sharpening)"
        checked: picture.sharpen
        onToggled: picture.sharpen = checked
    }
    Caption { text: "预览会按这个开关做亮度锐化。关着时预览不锐化。当前这一帧马上重画，不必等下一张 JPEG。" }

    Body { text: "俯拍旋转" }
    PictureChoiceGrid {
        objectName: "RotationGrid"
        choices: picture.rotationChoices
        selectedID: picture.rotationSelection
        onPicked: id => picture.selectRotation(id)
    }
    Caption { text: "没有旧文件时，俯拍默认 180°。这一项只改俯拍视频，不改手机自身屏幕。" }
    Toggle {
        objectName: "PictureFlipV"
        text: "相机画面上下垂直倒置 (Camera Flip Vertical)"
        checked: picture.flipV
        onToggled: picture.flipV = checked
    }
    Toggle {
        objectName: "PictureFlipH"
        text: "相机画面左右水平镜像 (Camera Flip Horizontal)"
        checked: picture.flipH
        onToggled: picture.flipH = checked
    }
    Caption { text: "手向左，画面也向左。" }

    Headline { text: "手机屏幕朝向" }
    PictureChoiceGrid {
        objectName: "PhoneOrientationGrid"
        choices: picture.phoneChoices
        selectedID: picture.phoneSelection
        onPicked: id => picture.selectPhone(id)
    }
    Toggle {
        objectName: "PicturePhoneFlip"
        text: "手机屏幕充电口在左侧 (倒置横屏 270°)"
        checked: picture.phoneFlip180
        onToggled: picture.phoneFlip180 = checked
    }
    Toggle {
        objectName: "PictureGravity"
        text: "屏幕方向跟随重力感应 (Follow Gravity Sensor)"
        checked: picture.phoneFollowGravity
        onToggled: picture.phoneFollowGravity = checked
    }
    Caption { text: "桌面夹持请关掉重力；关掉后按充电口左/右锁横屏 90°/270°，文字朝向用户。" }
    Caption { text: "只改这台手机自己的界面朝向。俯拍画面仍由上面的旋转和翻转决定，不会因为这一项再转一次。" }

    Headline { text: "机位自动检测" }
    Caption {
        objectName: "CameraPoseCaption"
        text: picture.poseCaption
    }
    ActionButton {
        objectName: "CameraPoseDetect"
        text: picture.poseButtonTitle
        enabled: !picture.poseBusy
        onClicked: picture.detectPose()
    }
    Caption {
        objectName: "CameraPoseResult"
        visible: picture.hasAdvice
        text: picture.adviceDebugLine
        color: DeskChrome.cyan
    }
    RowLayout {
        visible: picture.hasAdvice
        Layout.alignment: Qt.AlignHCenter
        spacing: 12
        Caption { Layout.fillWidth: false; text: picture.adviceCamera; objectName: "CameraPoseCamera" }
        Caption { Layout.fillWidth: false; text: picture.adviceScreen; objectName: "CameraPoseScreen" }
        Caption { Layout.fillWidth: false; text: picture.adviceConfidence; objectName: "CameraPoseConfidence" }
    }
    Caption {
        objectName: "CameraPoseGuide"
        visible: picture.hasAdvice && picture.adviceUnknown
        text: picture.adviceReason
        color: page.orange
    }
    Caption {
        objectName: "CameraPoseApplied"
        visible: picture.hasAdvice && !picture.adviceUnknown
        text: picture.adviceApplied
    }

    Picker {
        ident: "CanvasScale"
        label: "界面缩放"
        entries: picture.scaleChoices
        value: picture.canvasScale
        onChosen: value => picture.canvasScale = value
    }
    Caption { text: "界面缩放不改变窗口，也不改变预览。要点「✓ 保存设置并生效」才写入，下次打开仍然是这个比例。" }

    Headline { text: "画面采集来源" }
    Picker {
        ident: "VideoSourcePicker"
        label: "画面来源"
        entries: page.view.sourceRows
        textRole: "title"
        valueRole: "id"
        value: page.view.pendingSource
        onChosen: value => page.view.pendingSource = value
    }
    Caption {
        text: "至少有「手机有线画面」。改来源不会马上换镜头，要点「✓ 保存设置并生效」。选中的 USB 摄像头按设备号记住，下次用同一台打开。名字里带 iPhone 的摄像头不会列出，以免抢走 iPhone 的镜头。"
    }
}
