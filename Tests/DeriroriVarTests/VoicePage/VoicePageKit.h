#pragma once
#include "Account/SettingsModelKeyActions.h"
#include "DeriroriVarTests/SettingsView/SettingsViewKit.h"
#include "Settings/VoicePageModel.h"

#include <QUrl>

// The settings window opened on the voice and models page, over a session whose account web
// pages open into a list instead of a browser.
class VoicePageTest : public SettingsViewTest {
protected:
    void SetUp() override
    {
        kit.env.set("RODAZA_H5_AUTH_BASE", QStringLiteral(" https://h5.example.test/ "));
        SettingsViewTest::SetUp();
        session->controller<SettingsModelKeyActions>()->setOpenURL(
            [this](const QUrl &url) { opened.append(url.toString()); });
    }

    void showVoicePage()
    {
        session->sheets()->setSettingsTab(1);
        show();
        ASSERT_NE(item(QStringLiteral("settings-section-voice-model")), nullptr);
        // Showing the page fetches the weekly key; its outcome reaches the status line before
        // the test acts.
        ASSERT_TRUE(runUntil([&] { return !session->services().weeklyPrefetch().isRunning(); }));
    }
    // Opens the voice devices group and, when asked, the more-devices group inside it.
    void openDevices(bool packages = false)
    {
        if (!state->voiceDevicesExpanded())
            click(QStringLiteral("VoiceDevicesToggleHeader"));
        ASSERT_TRUE(state->voiceDevicesExpanded());
        if (packages && !shown(QStringLiteral("VoicePackages")))
            click(QStringLiteral("VoicePackagesToggleHeader"));
    }
    [[nodiscard]] bool shown(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found && found->isVisible();
    }
    // The menu's entry titles, in order.
    [[nodiscard]] QStringList entries(const QString &menu) const
    {
        QStringList titles;
        QQuickItem *box = item(menu);
        if (!box)
            return {QStringLiteral("<missing>")};
        const int count = box->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QString title;
            QMetaObject::invokeMethod(box, "textAt", Q_RETURN_ARG(QString, title), Q_ARG(int, i));
            titles.append(title);
        }
        return titles;
    }
    // Picks an entry of a menu as the pupil does: the menu shows it, then reports it chosen.
    void choose(const QString &menu, const QString &title)
    {
        QQuickItem *box = item(menu);
        ASSERT_NE(box, nullptr) << menu.toStdString();
        const int index = int(entries(menu).indexOf(title));
        ASSERT_GE(index, 0) << title.toStdString();
        box->setProperty("currentIndex", index);
        QMetaObject::invokeMethod(box, "activated", Q_ARG(int, index));
    }
    // A grab with the named part of the page scrolled into the window.
    void shotOf(const QString &part, const QString &file)
    {
        QQuickItem *target = item(part);
        ASSERT_NE(target, nullptr) << part.toStdString();
        scrollIntoView(target);
        // A switch's handle slides for a moment after a press; the grab shows where it rests.
        QTest::qWait(500);
        shot(file);
    }
    [[nodiscard]] QString status() const { return session->chat()->statusLine(); }

    QStringList opened;
};
