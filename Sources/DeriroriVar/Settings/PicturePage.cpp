/*
 * Backs the picture settings page with the session's live settings record. Getters read through
 * settings() and setters write through edit(); the record's change signal then returns to
 * settingsChanged(), which notifies the view and compares five phone-related fields with m_pushed
 * to decide whether to call applyStream(). Clarity and frame rate lie outside that comparison, so
 * their setters call applyStream() themselves, while rotation goes through OrientationGate.
 * Without a session, settings read as a default DeskSettings and edits are dropped. Pose results
 * travel separately, from the session's link state through poseChanged.
 */
#include "Settings/PicturePage.h"

#include "Capture/ClarityTier.h"
#include "Orientation/CameraPoseCheck.h"
#include "Orientation/OrientWatch.h"
#include "Orientation/OrientationGate.h"
#include "PhoneLink/PictureSource.h"
#include "Phone/PhoneControl.h"
#include "Platform/ScreenFacts.h"
#include "Pose/CameraPoseAdvice.h"
#include "Screens/DisplayMirror.h"
#include "Session/SessionStore.h"
#include "Settings/SettingsViewState.h"
#include "Speech/DeskMeansReading.h"
#include "TouchPad/PadPreset.h"
#include "Views/SessionFollow.h"

#include <QVariantMap>

namespace {

QVariantMap card(const QString &id, const QString &title)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("title"), title}, {QStringLiteral("detail"), QString()}};
}

QVariantMap entry(const QVariant &tag, const QString &label)
{
    // The tag stays a QVariant because padChoices() tags with strings and scaleChoices() with
    // integers, like the properties they select.
    return {{QStringLiteral("tag"), tag}, {QStringLiteral("label"), label}};
}

std::optional<qint64> wholeNumber(const QString &id)
{
    // A failed toLongLong also returns 0, which is a real rotation, so ok decides: "0" gives 0,
    // while "abc" gives nullopt.
    bool ok = false;
    const qint64 n = id.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// These ids tie the grid together: phoneChoices() offers them, phoneSelection() returns one and
// selectPhone() compares against one.
const QString phoneFlip = QStringLiteral("phone-flip");
const QString phoneStandard = QStringLiteral("phone-standard");

}

PicturePage::PicturePage(QObject *parent) : QObject(parent)
{
    // Asked when the page is shown; a display list that cannot be read counts as no mirror.
    if (std::unique_ptr<ScreenSource> screens = ScreenSource::forThisDesktop())
        m_mirrored = DisplayMirror::isHardwareMirrored(*screens);
}

PicturePage::~PicturePage() = default;

void PicturePage::setSession(SessionStore *session)
{
    using SessionFollow::hear;
    if (!SessionFollow::rebind(this, m_session, session,
                               hear(&SessionStore::records, &PicturePage::settingsChanged,
                                    &RecordsState::settingsChanged),
                               hear(&SessionStore::link, &PicturePage::poseChanged, &LinkState::cameraPoseBusyChanged,
                                    &LinkState::cameraPoseAdviceChanged)))
        return;
    // The new session's values become the baseline, so binding alone does not count as a change to
    // send; only later differences do.
    if (m_session)
        m_pushed = pushedOf(settings());
    Q_EMIT sessionChanged();
    Q_EMIT changed();
    Q_EMIT poseChanged();
}

void PicturePage::setView(SettingsViewState *view)
{
    if (m_view == view)
        return;
    // Without this the former view's signal would still reach pendingSourceChanged(), which looks
    // only at the current view.
    if (m_view)
        disconnect(m_view, nullptr, this, nullptr);
    m_view = view;
    if (m_view)
        connect(m_view, &SettingsViewState::pendingSourceChanged, this, &PicturePage::pendingSourceChanged);
    Q_EMIT viewChanged();
}

OrientWatch *PicturePage::orientWatch() const
{
    return m_session ? m_session->controller<OrientWatch>() : nullptr;
}

const DeskSettings &PicturePage::settings() const
{
    // Static because the function returns a reference, which must outlive the call.
    static const DeskSettings none;
    return m_session ? m_session->records()->settings() : none;
}

template <typename Fn>
void PicturePage::edit(Fn &&fn)
{
    if (m_session)
        m_session->records()->editSettings(std::forward<Fn>(fn));
}

PicturePage::Pushed PicturePage::pushedOf(const DeskSettings &s)
{
    // Filled by position in the order Pushed declares its members; swapping two of the four bools
    // would still compile.
    return {s.touchpadPreset, s.flipV, s.flipH, s.phoneFlip180, s.phoneFollowGravity};
}

void PicturePage::settingsChanged()
{
    Q_EMIT changed();
    // Whoever changed them (a switch, a grid, a restore, a cancel, the pose check), the phone
    // hears of it while the page is shown; once per change however many fields moved.
    const Pushed now = pushedOf(settings());
    if (now == m_pushed)
        return;
    // Stored before the send, so a settings change raised during applyStream() compares equal and
    // does not send again. Turning flipV on differs once and sends once; a new canvasScale never
    // gets past the comparison.
    m_pushed = now;
    applyStream();
}

void PicturePage::pendingSourceChanged()
{
    // The mark is only ever set here: returning to the saved source does not clear it.
    if (m_view && m_view->pendingSource() != settings().videoSource)
        m_view->setSourceTouched(true);
}

void PicturePage::applyStream()
{
    if (auto *phone = m_session ? m_session->controller<PhoneControl>() : nullptr)
        phone->applyStream();
}

QVariantList PicturePage::clarityChoices()
{
    QVariantList cards;
    // The card ids are display rows, not stored clarity values; claritySelection() maps the stored
    // value to a row so that the two can match.
    for (const QString &row : ClarityTier::displayRows)
        cards.append(card(row, ClarityTier::displayLabel(row)));
    return cards;
}

QVariantList PicturePage::fpsChoices()
{
    // The ids are plain decimals because fpsSelection() compares as text, through QString::number:
    // a stored 30 selects "30", and a stored 20 would select no card.
    return {card(QStringLiteral("10"), QStringLiteral("10 帧 / 秒 (流畅级)")),
            card(QStringLiteral("15"), QStringLiteral("15 帧 / 秒 (流畅级)")),
            card(QStringLiteral("24"), QStringLiteral("24 帧 / 秒 (流畅级)")),
            card(QStringLiteral("30"), QStringLiteral("30 帧 / 秒 (极速推荐)"))};
}

QVariantList PicturePage::rotationChoices()
{
    return {card(QStringLiteral("0"), QStringLiteral("0° 标准正向 · 默认桌面俯拍角度")),
            card(QStringLiteral("90"), QStringLiteral("90° 顺时针")),
            card(QStringLiteral("180"), QStringLiteral("180° 旋转倒置")),
            card(QStringLiteral("270"), QStringLiteral("270° 逆时针"))};
}

QVariantList PicturePage::phoneChoices()
{
    return {card(phoneStandard, QStringLiteral("标准横屏 (充电口在右侧 · 锁定90°)")),
            card(phoneFlip, QStringLiteral("倒置横屏 (充电口在左侧 · 锁定270°)"))};
}

QVariantList PicturePage::padChoices()
{
    QVariantList entries;
    for (const PadPreset &p : {PadPreset::stable(), PadPreset::fast(), PadPreset::conservative()})
        entries.append(entry(PadPreset::toString(p.kind), p.menuTitle()));
    return entries;
}

QVariantList PicturePage::scaleChoices()
{
    return {entry(100, QStringLiteral("100%")), entry(110, QStringLiteral("110%")), entry(125, QStringLiteral("125%"))};
}

QString PicturePage::claritySelection() const
{
    return ClarityTier::displayRow(settings().clarity);
}

void PicturePage::setClaritySelection(const QString &row)
{
    const QString next = ClarityTier::applying(row, settings().clarity);
    if (next == settings().clarity || !m_session)
        return;
    edit([&next](DeskSettings &s) { s.clarity = next; });
    // Clarity is not among the pushed values, so settingsChanged() would not send it. The edit
    // comes first, so that the record already holds the new value.
    applyStream();
}

QString PicturePage::fpsSelection() const
{
    return QString::number(settings().fps);
}

QString PicturePage::rotationSelection() const
{
    return QString::number(settings().rotation);
}

QString PicturePage::phoneSelection() const
{
    return settings().phoneFlip180 ? phoneFlip : phoneStandard;
}

void PicturePage::selectFps(const QString &id)
{
    const std::optional<qint64> fps = wholeNumber(id);
    // With 30 stored, "24" goes on to the edit, while "30" or text that is no number ends here.
    if (!fps || *fps == settings().fps || !m_session)
        return;
    edit([&fps](DeskSettings &s) { s.fps = *fps; });
    applyStream();
}

void PicturePage::selectRotation(const QString &id)
{
    const std::optional<qint64> rotation = wholeNumber(id);
    if (!rotation || *rotation == settings().rotation || !m_session)
        return;
    edit([&rotation](DeskSettings &s) { s.rotation = *rotation; });
    // The gate needs a live session, which the check above ensures, and runs after the edit so
    // that the record already has the new angle.
    OrientationGate::apply(*m_session);
}

void PicturePage::selectPhone(const QString &id)
{
    // The phone-flip observer sends it: only the flip is written, gravity stays.
    const bool flip = id == phoneFlip;
    // No applyStream() call is needed: phoneFlip180 is a pushed value, so the edit reaches the
    // phone through settingsChanged(), and a call here would send it twice. Any id other than
    // phoneFlip counts as standard.
    if (flip != settings().phoneFlip180)
        edit([flip](DeskSettings &s) { s.phoneFlip180 = flip; });
}

QString PicturePage::touchpadPreset() const
{
    return settings().touchpadPreset;
}

void PicturePage::setTouchpadPreset(const QString &preset)
{
    // The string is stored as given; padDetail() resolves it to a preset when it is read.
    edit([&preset](DeskSettings &s) { s.touchpadPreset = preset; });
}

QString PicturePage::padDetail() const
{
    return PadPreset::resolve(settings().touchpadPreset).detail(sendToPhone());
}

QString PicturePage::sendToPhone() const
{
    // The settings go to whichever phone is linked.
    switch (PictureSources::of(QString(), m_session ? m_session->stream().linkedPhonePlatform() : QString())) {
    case PictureSource::IPhone: return QStringLiteral("发给 iPhone");
    case PictureSource::Android: return QStringLiteral("发给安卓手机");
    case PictureSource::UsbCamera:
    case PictureSource::Unknown: break;
    }
    // A USB camera and an unknown source share this neutral wording. The switch has no default, so
    // compiler warnings can point out a newly added source.
    return QStringLiteral("发给手机");
}

int PicturePage::canvasScale() const
{
    return int(settings().canvasScale);
}

void PicturePage::setCanvasScale(int percent)
{
    // Not a pushed value, so a new scale notifies the view but makes this page send nothing to the
    // phone.
    edit([percent](DeskSettings &s) { s.canvasScale = percent; });
}

bool PicturePage::sharpen() const
{
    return settings().sharpen;
}

void PicturePage::setSharpen(bool on)
{
    // The picture intake redraws the current picture on every change of the sharpening.
    edit([on](DeskSettings &s) { s.sharpen = on; });
}

bool PicturePage::flipV() const
{
    return settings().flipV;
}

void PicturePage::setFlipV(bool on)
{
    edit([on](DeskSettings &s) { s.flipV = on; });
}

bool PicturePage::flipH() const
{
    return settings().flipH;
}

void PicturePage::setFlipH(bool on)
{
    edit([on](DeskSettings &s) { s.flipH = on; });
}

bool PicturePage::phoneFlip180() const
{
    return settings().phoneFlip180;
}

void PicturePage::setPhoneFlip180(bool on)
{
    // Writes the same field as selectPhone(), so the switch and the card grid follow each other
    // through changed.
    edit([on](DeskSettings &s) { s.phoneFlip180 = on; });
}

bool PicturePage::phoneFollowGravity() const
{
    return settings().phoneFollowGravity;
}

void PicturePage::setPhoneFollowGravity(bool on)
{
    edit([on](DeskSettings &s) { s.phoneFollowGravity = on; });
}

bool PicturePage::poseBusy() const
{
    return m_session && m_session->link()->cameraPoseBusy();
}

QString PicturePage::poseButtonTitle() const
{
    return poseBusy() ? QStringLiteral("检测中…") : QStringLiteral("自动检测机位");
}

bool PicturePage::hasAdvice() const
{
    return m_session && m_session->link()->cameraPoseAdvice().has_value();
}

namespace {
// Lets the advice getters work without a session or a result by falling back to the unknown
// advice. It returns a reference, so callers use it within one call and do not keep it.
const CameraPoseAdvice &adviceOf(SessionStore *session)
{
    if (session && session->link()->cameraPoseAdvice())
        return *session->link()->cameraPoseAdvice();
    return CameraPoseAdvice::unknown();
}
}

QString PicturePage::poseCaption() const
{
    const QString what = QStringLiteral("一点即自动设置俯拍旋转、手机屏幕文字朝向（充电口左/右）并关闭重力跟随。");
    // Without a session there is no desk to read, so the caption falls through to the wording
    // about text direction.
    if (m_session && DeskMeansReading::read(*m_session).hands())
        return what + QStringLiteral("失败时请把手放到桌面可见区域。");
    return what + QStringLiteral("按画面里文字的方向判断。");
}

QString PicturePage::adviceDebugLine() const
{
    // Checked first so that the row is empty without a result, instead of showing the fallback
    // advice's line.
    return hasAdvice() ? adviceOf(m_session).debugLine() : QString();
}

QString PicturePage::adviceCamera() const
{
    return SettingsViewState::arrowLabel(adviceOf(m_session).camera, QStringLiteral("摄像机"));
}

QString PicturePage::adviceScreen() const
{
    return SettingsViewState::arrowLabel(adviceOf(m_session).screen, QStringLiteral("屏幕"));
}

QString PicturePage::adviceConfidence() const
{
    const CameraPoseAdvice &a = adviceOf(m_session);
    // Confidence is a fraction: 0.85 prints as 85%. The source is appended afterwards, so a
    // percent sign in it is not taken as a format.
    return QString::asprintf("置信 %.0f%% · ", a.confidence * 100) + a.source;
}

bool PicturePage::adviceUnknown() const
{
    // Goes by the source text, so a held result with this source is unknown even though
    // hasAdvice() is true.
    return adviceOf(m_session).source == QLatin1String("unknown");
}

QString PicturePage::adviceReason() const
{
    return adviceOf(m_session).reason;
}

QString PicturePage::adviceApplied() const
{
    const CameraPoseAdvice &a = adviceOf(m_session);
    return QStringLiteral("已写入建议：俯拍 ") + QString::number(a.suggestedRotation) + QStringLiteral("° · ")
           + a.phoneUICaption();
}

void PicturePage::detectPose()
{
    // Nothing is returned here: the busy state and the result are read from the link state, whose
    // signals setSession() tied to poseChanged.
    if (auto *check = m_session ? m_session->controller<CameraPoseCheck>() : nullptr)
        check->runCameraPoseDetect();
}
