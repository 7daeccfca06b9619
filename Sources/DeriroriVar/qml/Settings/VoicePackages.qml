import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Voze

// The more-devices group: what the computer and the phone offer at each end of the voice
// route, each with its test. Every test reports in the session's status line; nothing here
// changes a setting. The computer's microphones are listed only while the voice devices group
// is open.
ColumnLayout {
    id: packages
    objectName: "VoicePackages"
    required property SettingsViewState view
    required property VoicePageModel voice
    spacing: 8

    component Heading: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: DeskChrome.text
    }
    component Note: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: DeskChrome.text
    }

    Heading { text: "输入 (Input)：麦克风 ➔ 语音识别 (ASR)" }
    Note { text: "电脑声卡" }
    Repeater {
        model: packages.view.voiceDevicesExpanded ? packages.voice.inputNames : []
        delegate: Note {
            required property int index
            required property string modelData
            objectName: "VoiceInputName-" + index
            text: modelData
        }
    }
    Note { text: "默认输出：" + "系统默认输出" }
    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        MacTextButton {
            title: "测试麦克风"
            ident: "PackComputerMicTest"
            run: () => packages.voice.testComputerMic()
        }
        MacTextButton {
            title: "测试扬声器"
            ident: "PackComputerSpeakerTest"
            run: () => packages.voice.computerHearTest()
        }
        MacTextButton {
            title: "一键电脑试听"
            ident: "PackComputerHear"
            run: () => packages.voice.computerHearTest()
        }
    }
    Note { text: "📱 手机阵列麦克风 (硬件)" }
    MacTextButton {
        title: "测试麦克风"
        ident: "PackPhoneMicTest"
        run: () => packages.voice.testPhoneMic()
    }
    Note { text: "🔊 手机外放扬声器 (硬件)" }
    MacTextButton {
        title: "测试扬声器"
        ident: "PackPhoneSpeakerTest"
        run: () => packages.voice.phoneSpeakerTest()
    }

    Heading { text: "听写包" }
    Note { text: "电脑系统听写" }
    MacTextButton {
        title: "测试识别"
        ident: "PackComputerDictation"
        run: () => packages.voice.testComputerDictation()
    }
    Note { text: "🤖 手机原生语音识别 (ASR)" }
    MacTextButton {
        title: "测试识别"
        ident: "PackPhoneASR"
        run: () => packages.voice.testPhoneASR()
    }

    Heading { text: "输出 (Output)：扬声器 ➔ 语音合成 (TTS)" }
    Heading { text: "朗读包" }
    Note {
        objectName: "PackReadingTitle"
        text: packages.voice.readingTitle
    }
    MacTextButton {
        title: "测试朗读"
        ident: "PackComputerRead"
        run: () => packages.voice.computerHearTest()
    }
    Note { text: "🗣️ 手机原生语音朗读 (TTS)" }
    MacTextButton {
        title: "测试朗读"
        ident: "PackPhoneRead"
        run: () => packages.voice.phoneReadTest()
    }
    Note {
        color: DeskChrome.muted
        text: "本机电脑朗读用系统语音包；云端朗读只经zu网关（0.21）。"
    }
}
