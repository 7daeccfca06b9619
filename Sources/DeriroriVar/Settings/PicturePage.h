#pragma once
#include "Orientation/OrientWatch.h"
#include "Session/SessionStore.h"
#include "Settings/SettingsViewState.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

struct DeskSettings;

// The picture page of the settings window as its view binds it: the settings it edits in
// place, the four card grids and what a press on a card changes, the camera-pose result, and
// the page's change observers, which exist only while the page is shown (DisplayPage.qml makes
// one): a changed touch pad, flip, phone flip or gravity following is applied to the phone at
// once, and a pending picture source other than the saved one marks the picker touched.
// Main thread.
class PicturePage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(SettingsViewState *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(OrientWatch *orientWatch READ orientWatch NOTIFY sessionChanged)
    // [{id, title, detail}] of each grid, and its selected card.
    Q_PROPERTY(QVariantList clarityChoices READ clarityChoices CONSTANT)
    Q_PROPERTY(QVariantList fpsChoices READ fpsChoices CONSTANT)
    Q_PROPERTY(QVariantList rotationChoices READ rotationChoices CONSTANT)
    Q_PROPERTY(QVariantList phoneChoices READ phoneChoices CONSTANT)
    Q_PROPERTY(QString claritySelection READ claritySelection WRITE setClaritySelection NOTIFY changed)
    Q_PROPERTY(QString fpsSelection READ fpsSelection NOTIFY changed)
    Q_PROPERTY(QString rotationSelection READ rotationSelection NOTIFY changed)
    Q_PROPERTY(QString phoneSelection READ phoneSelection NOTIFY changed)
    // [{tag, label}] of the two pickers.
    Q_PROPERTY(QVariantList padChoices READ padChoices CONSTANT)
    Q_PROPERTY(QVariantList scaleChoices READ scaleChoices CONSTANT)
    Q_PROPERTY(QString touchpadPreset READ touchpadPreset WRITE setTouchpadPreset NOTIFY changed)
    Q_PROPERTY(QString padDetail READ padDetail NOTIFY changed)
    // Where the picture settings go, for the captions: "发给 iPhone", "发给安卓手机", or "发给手机"
    // while no linked phone has said which kind it is.
    Q_PROPERTY(QString sendToPhone READ sendToPhone NOTIFY changed)
    Q_PROPERTY(int canvasScale READ canvasScale WRITE setCanvasScale NOTIFY changed)
    Q_PROPERTY(bool sharpen READ sharpen WRITE setSharpen NOTIFY changed)
    Q_PROPERTY(bool flipV READ flipV WRITE setFlipV NOTIFY changed)
    Q_PROPERTY(bool flipH READ flipH WRITE setFlipH NOTIFY changed)
    Q_PROPERTY(bool phoneFlip180 READ phoneFlip180 WRITE setPhoneFlip180 NOTIFY changed)
    Q_PROPERTY(bool phoneFollowGravity READ phoneFollowGravity WRITE setPhoneFollowGravity NOTIFY changed)
    Q_PROPERTY(bool hardwareMirrored READ hardwareMirrored CONSTANT)
    // The camera-pose button and the rows of the last result.
    Q_PROPERTY(bool poseBusy READ poseBusy NOTIFY poseChanged)
    Q_PROPERTY(QString poseButtonTitle READ poseButtonTitle NOTIFY poseChanged)
    // What the check goes by: the hands only where the desk can see them.
    Q_PROPERTY(QString poseCaption READ poseCaption NOTIFY poseChanged)
    Q_PROPERTY(bool hasAdvice READ hasAdvice NOTIFY poseChanged)
    Q_PROPERTY(QString adviceDebugLine READ adviceDebugLine NOTIFY poseChanged)
    Q_PROPERTY(QString adviceCamera READ adviceCamera NOTIFY poseChanged)
    Q_PROPERTY(QString adviceScreen READ adviceScreen NOTIFY poseChanged)
    Q_PROPERTY(QString adviceConfidence READ adviceConfidence NOTIFY poseChanged)
    Q_PROPERTY(bool adviceUnknown READ adviceUnknown NOTIFY poseChanged)
    Q_PROPERTY(QString adviceReason READ adviceReason NOTIFY poseChanged)
    Q_PROPERTY(QString adviceApplied READ adviceApplied NOTIFY poseChanged)

public:
    explicit PicturePage(QObject *parent = nullptr);
    ~PicturePage() override;

    [[nodiscard]] SessionStore *session() const { return m_session; }
    void setSession(SessionStore *session);
    [[nodiscard]] SettingsViewState *view() const { return m_view; }
    void setView(SettingsViewState *view);
    [[nodiscard]] OrientWatch *orientWatch() const;

    [[nodiscard]] static QVariantList clarityChoices();
    [[nodiscard]] static QVariantList fpsChoices();
    [[nodiscard]] static QVariantList rotationChoices();
    [[nodiscard]] static QVariantList phoneChoices();
    [[nodiscard]] static QVariantList padChoices();
    [[nodiscard]] static QVariantList scaleChoices();

    // The display row of the stored clarity; writing a row stores what it means for the
    // stored clarity ("1080p12M" stays under 1080p) and applies it when that differs.
    [[nodiscard]] QString claritySelection() const;
    void setClaritySelection(const QString &row);
    [[nodiscard]] QString fpsSelection() const;
    [[nodiscard]] QString rotationSelection() const;
    [[nodiscard]] QString phoneSelection() const;
    [[nodiscard]] QString touchpadPreset() const;
    void setTouchpadPreset(const QString &preset);
    [[nodiscard]] QString padDetail() const;
    [[nodiscard]] QString sendToPhone() const;
    [[nodiscard]] int canvasScale() const;
    void setCanvasScale(int percent);
    [[nodiscard]] bool sharpen() const;
    void setSharpen(bool on);
    [[nodiscard]] bool flipV() const;
    void setFlipV(bool on);
    [[nodiscard]] bool flipH() const;
    void setFlipH(bool on);
    [[nodiscard]] bool phoneFlip180() const;
    void setPhoneFlip180(bool on);
    [[nodiscard]] bool phoneFollowGravity() const;
    void setPhoneFollowGravity(bool on);
    [[nodiscard]] bool hardwareMirrored() const { return m_mirrored; }

    [[nodiscard]] bool poseBusy() const;
    [[nodiscard]] QString poseButtonTitle() const;
    [[nodiscard]] QString poseCaption() const;
    [[nodiscard]] bool hasAdvice() const;
    [[nodiscard]] QString adviceDebugLine() const;
    [[nodiscard]] QString adviceCamera() const;
    [[nodiscard]] QString adviceScreen() const;
    [[nodiscard]] QString adviceConfidence() const;
    [[nodiscard]] bool adviceUnknown() const;
    [[nodiscard]] QString adviceReason() const;
    [[nodiscard]] QString adviceApplied() const;

    // A card pressed in the frame-rate, rotation or phone-orientation grid; a card that
    // changes nothing sends nothing.
    Q_INVOKABLE void selectFps(const QString &id);
    Q_INVOKABLE void selectRotation(const QString &id);
    Q_INVOKABLE void selectPhone(const QString &id);
    Q_INVOKABLE void detectPose();

Q_SIGNALS:
    void sessionChanged();
    void viewChanged();
    void changed();
    void poseChanged();

private:
    // The values whose change is applied to the phone while the page is shown.
    struct Pushed {
        QString touchpadPreset;
        bool flipV = false;
        bool flipH = false;
        bool phoneFlip180 = false;
        bool phoneFollowGravity = false;
        bool operator==(const Pushed &) const = default;
    };
    [[nodiscard]] static Pushed pushedOf(const DeskSettings &settings);
    [[nodiscard]] const DeskSettings &settings() const;
    template <typename Fn>
    void edit(Fn &&fn);
    void settingsChanged();
    void pendingSourceChanged();
    void applyStream();

    QPointer<SessionStore> m_session;
    QPointer<SettingsViewState> m_view;
    Pushed m_pushed;
    bool m_mirrored = false;
};
