#pragma once
#include "Board/BoardNotices.h"
#include "Board/BoardPart.h"
#include "Board/StatusCluster.h"
#include "Session/SessionDelay.h"
#include "Transport/PhoneBatteryMonitor.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>


// The board's top column: the bar with its pills, the status chips and their hardware card,
// the keyboard chip, and which banners stand under the bar. Its own state is the focus pill's
// busy spell (1.6 s after each press) and the hover card (closed 0.18 s after the pointer
// leaves, unless it came back). The board's own state (closed banner, live picture) comes from
// the board. Main thread.
class TopBarState : public BoardPart {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PhoneBatteryMonitor *battery READ battery WRITE setBattery NOTIFY batteryChanged)
    Q_PROPERTY(bool focusBusy READ focusBusy NOTIFY focusBusyChanged)
    Q_PROPERTY(bool hardwareHover READ hardwareHover NOTIFY hardwareHoverChanged)
    Q_PROPERTY(QString deskTitle READ deskTitle CONSTANT)
    // Each pill and chip: {text, fill, stroke, foreground, bold, width (< 0: natural)}.
    Q_PROPERTY(QVariantMap studyPill READ studyPill NOTIFY changed)
    Q_PROPERTY(QVariantMap drawPill READ drawPill NOTIFY changed)
    Q_PROPERTY(QVariantMap chatPill READ chatPill NOTIFY changed)
    Q_PROPERTY(QVariantMap focusPill READ focusPill NOTIFY changed)
    Q_PROPERTY(QVariantMap connectPill READ connectPill CONSTANT)
    Q_PROPERTY(QVariantMap keyboardChip READ keyboardChip NOTIFY changed)
    Q_PROPERTY(QVariantMap linkChip READ linkChip NOTIFY changed)
    Q_PROPERTY(QVariantMap rateChip READ rateChip NOTIFY changed)
    Q_PROPERTY(QVariantMap gestureChip READ gestureChip NOTIFY changed)
    Q_PROPERTY(QString gestureHelp READ gestureHelp NOTIFY changed)
    Q_PROPERTY(bool livePicture READ livePicture NOTIFY changed)
    // {label, value, muted} in the card's order.
    Q_PROPERTY(QVariantList hardwareRows READ hardwareRows NOTIFY changed)
    Q_PROPERTY(QString bannerNotice READ bannerNotice NOTIFY changed)
    Q_PROPERTY(QString bannerButton READ bannerButton NOTIFY changed)
    Q_PROPERTY(bool bannerShown READ bannerShown NOTIFY changed)
    Q_PROPERTY(bool copilotShown READ copilotShown NOTIFY changed)
    Q_PROPERTY(bool permissionShown READ permissionShown NOTIFY changed)
    Q_PROPERTY(QString permissionText READ permissionText NOTIFY changed)
    Q_PROPERTY(QString permissionButton READ permissionButton NOTIFY changed)
public:
    explicit TopBarState(QObject *parent = nullptr);
    ~TopBarState() override;

    [[nodiscard]] PhoneBatteryMonitor *battery() const { return m_battery; }
    void setBattery(PhoneBatteryMonitor *battery);
    // Where the delayed steps run; tests hold them.
    void setDelay(SessionDelay after) { m_after = std::move(after); }
    // Opens the start page with its list of phones; the session's start page unless replaced.
    void setStartPageOpener(std::function<void()> open) { m_openStartPage = std::move(open); }

    [[nodiscard]] bool focusBusy() const { return m_focusBusy; }
    [[nodiscard]] bool hardwareHover() const { return m_hardwareHover; }
    [[nodiscard]] static QString deskTitle();
    [[nodiscard]] QVariantMap studyPill() const;
    [[nodiscard]] QVariantMap drawPill() const;
    [[nodiscard]] QVariantMap chatPill() const;
    [[nodiscard]] QVariantMap focusPill() const;
    [[nodiscard]] static QVariantMap connectPill();
    [[nodiscard]] QVariantMap keyboardChip() const;
    [[nodiscard]] QVariantMap linkChip() const;
    [[nodiscard]] QVariantMap rateChip() const;
    [[nodiscard]] QVariantMap gestureChip() const;
    [[nodiscard]] QString gestureHelp() const { return StatusCluster::gestureHelp(m_face.facts); }
    [[nodiscard]] bool livePicture() const { return m_face.facts.livePicture; }
    [[nodiscard]] QVariantList hardwareRows() const;
    [[nodiscard]] QString bannerNotice() const { return m_face.bannerNotice ? m_face.bannerNotice->text : QString(); }
    [[nodiscard]] QString bannerButton() const;
    [[nodiscard]] bool bannerShown() const;
    [[nodiscard]] bool copilotShown() const;
    [[nodiscard]] bool permissionShown() const { return m_face.permissionText.has_value(); }
    [[nodiscard]] QString permissionText() const { return m_face.permissionText.value_or(QString()); }
    [[nodiscard]] QString permissionButton() const { return m_face.permissionButton; }

    Q_INVOKABLE void openStudyPage();
    // Gesture drawing on or off; off also throws the gesture draft away.
    Q_INVOKABLE void toggleDraw();
    Q_INVOKABLE void toggleChat();
    // One focus of the phone's camera; the pill reads busy for 1.6 s after each press.
    Q_INVOKABLE void pressFocus();
    Q_INVOKABLE void connectIPhone();
    // The settings window, always on its first tab.
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void setHardwareHover(bool inside);
    Q_INVOKABLE void openStartPage();
    Q_INVOKABLE void showGuide();
    // The banner's button: the key sheet, or the start page beside the connecting notice.
    Q_INVOKABLE void pressBanner();
    Q_INVOKABLE void dismissBanner();
    Q_INVOKABLE void openPermissionSettings();

    static constexpr std::chrono::milliseconds focusSpell{1600};
    static constexpr std::chrono::milliseconds hoverGrace{180};

Q_SIGNALS:
    void batteryChanged();
    void focusBusyChanged();
    void hardwareHoverChanged();
    void changed();

private:
    // Everything the column shows that follows the session; compared whole, so a frame that
    // changes nothing shown re-renders nothing.
    struct Face {
        StatusCluster::Facts facts;
        bool pageReady = false;
        bool drawEnabled = false;
        bool chatOpen = false;
        bool sawKeyboard = false;
        std::optional<BoardNotices::Banner> bannerNotice;
        bool pageDeck = false;
        bool copilotNeedsNotice = false;
        std::optional<QString> permissionText;
        QString permissionButton;
        bool operator==(const Face &) const;
    };
    void followBoard(BoardViewState &board) override;
    void followSession(SessionStore &session) override;
    void refresh() override;
    void setFocusBusy(bool busy);

    QPointer<PhoneBatteryMonitor> m_battery;
    SessionDelay m_after = SessionDelays::timer();
    std::function<void()> m_openStartPage;
    bool m_focusBusy = false;
    bool m_hardwareHover = false;
    HandModels::State m_handModels = HandModels::State::Checking; // followed from when the session is
    qint64 m_hardwareToken = 0;
    Face m_face;
};
