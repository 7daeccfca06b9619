/*
 * Keeps a snapshot of what the desk offers (microphone, hand models, live picture) and builds the
 * help sheet's title and rows from it. A new session, an opening or closing sheet and a hand-model
 * finding all lead to readDesk, which replaces the snapshot and signals when it differs. The close
 * and settings calls only set flags on the session's SheetsState.
 */
#include "Guides/BoardGuides.h"

#include "Imaging/HandDetector.h"
#include "Session/SessionStore.h"
#include "Session/SheetsState.h"
#include "Speech/DeskMeansReading.h"

void BoardGuides::setSession(SessionStore *session)
{
    if (m_session == session)
        return;
    if (m_session)
        disconnect(m_session->sheets(), nullptr, this, nullptr);
    m_session = session;
    if (m_session) {
        // The desk is read again each time the sheet opens.
        connect(m_session->sheets(), &SheetsState::showGuideChanged, this, &BoardGuides::readDesk);
        // The returned state is stored before the readDesk below, which turns it into
        // desk.handModels.
        m_handModels = HandModels::follow(HandDetector::defaultModelFolder(), this, [this](HandModels::State found) {
            m_handModels = found;
            readDesk();
            Q_EMIT guideRowsChanged(); // the reason named may change with the finding alone
        });
    }
    // Runs for a null session too, so the rows then drop the talk key and the gestures.
    readDesk();
    Q_EMIT guideRowsChanged();
    Q_EMIT sessionChanged();
}

void BoardGuides::readDesk()
{
    DialogSkills::DeskMeans desk;
    if (m_session) {
        desk = DeskMeansReading::read(*m_session);
        // As the follower last found the models, which the rows name when they are not ready.
        desk.handModels = m_handModels == HandModels::State::Ready;
    } else {
        desk.microphone = false;
        desk.handModels = false;
    }
    // An unchanged desk sends no signal, so reopening the sheet does not rebuild its rows.
    if (desk == m_desk)
        return;
    m_desk = desk;
    Q_EMIT guideRowsChanged();
}

QString BoardGuides::guideTitle() const
{
    return m_desk.hands() ? QStringLiteral("快捷键与空间手势") : QStringLiteral("快捷键与鼠标");
}

// Seven rows with a microphone, six without: the talk key adds one, while hands only change
// wording.
QStringList BoardGuides::guideRows() const
{
    const bool hands = m_desk.hands();
    QStringList rows{QStringLiteral("空格：解答当前题目")};
    if (m_desk.microphone) {
        rows << QStringLiteral("回车：打开问答。正在听的时候改为发送")
             << QStringLiteral("按住空格左边的键录音，松开就发送。键盘上是左边的 Super（Windows 徽标）键，也可以按左 Alt。");
    } else {
        rows << QStringLiteral("回车：打开问答");
    }
    rows << QStringLiteral("F1：快捷键提示表。F2：控制中心（设置）。F8：全局静音。F9：刚才误触（再按撤销）。Shift+F9：该出框没出。"
                           "Esc：取消、收起，或退出全屏。F11：全屏。F9 不用按 fn")
         << QStringLiteral("1 / 2 / 3：按钮已收起。按键不再切换，回答始终不给最终答案。")
         << QStringLiteral("鼠标左键在卷面上拖出长方形，宽和高都要过一点，松开就选中这道题。")
                + (hands ? QStringLiteral("鼠标和手势画的框") : QStringLiteral("鼠标画的框"))
                + QStringLiteral("松开就交出去，不能再拖动；自动切出的题框可以拖动，拖四角和四边的方块可以改大小。"
                                 "按 Esc 取消这次拖动。点一下空白处收起问答。");
    if (hands) {
        rows << QStringLiteral("手势只用双手捏合画框。伸食指只瞄准；两手捏合，角是两只食指尖，松开定框。停播用 Esc 或 R。");
    } else {
        // Takes the full state, since desk.handModels is false for Checking as for any other state
        // but Ready.
        rows << DeskMeansReading::unseenReason(m_handModels, m_desk.livePicture)
                    + QStringLiteral("，认不出手势，用鼠标框题。停播用 Esc 或 R。");
    }
    return rows;
}

void BoardGuides::closeGuide()
{
    if (m_session)
        m_session->sheets()->setShowGuide(false);
}

void BoardGuides::closeKeyboardGuide()
{
    if (m_session)
        m_session->sheets()->setShowKeyboardGuide(false);
}

void BoardGuides::openKeyboardSettings()
{
    if (!m_session)
        return;
    SheetsState &sheets = *m_session->sheets();
    sheets.setShowKeyboardGuide(false);
    // The tab is chosen before the window is shown, so it opens on the right page.
    sheets.setSettingsTab(keyboardTab);
    sheets.setShowSettings(true);
}

// Compiled here, where the types its properties name are complete.
#include "moc_BoardGuides.cpp"
