#pragma once
#include "../Transport/TransportKit.h"
#include "Records/DeskSettings.h"
#include "Session/SessionStore.h"
#include "Settings/SettingsViewState.h"
#include "Support/LoopbackPeer.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

// The phone's end of the control channel: the camera configurations the desk sent.
struct Phone : LoopbackPeer {
    using LoopbackPeer::LoopbackPeer;
    QList<QJsonObject> configs()
    {
        QList<QJsonObject> out;
        for (const QByteArray &line : lines()) {
            const QJsonObject message = QJsonDocument::fromJson(line).object();
            if (message.value(QStringLiteral("op")).toString() == QLatin1String("config"))
                out << message;
        }
        return out;
    }
};

// The settings window as the board shows it, offscreen, over a session on a throwaway data
// root; each shot is kept beside the test's folder (or in VOZE_KEEP_GRABS) to be looked at.
class SettingsViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The phone hears only what the window sends.
        session = kit.open(kit.stillBootConfig());
    }

    // A fresh window, as every showing makes one.
    void show()
    {
        view = std::make_unique<QQuickView>();
        view->setInitialProperties({{"session", QVariant::fromValue(session.get())}});
        session->sheets()->setShowSettings(true);
        view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Settings/SettingsView.qml")));
        ASSERT_EQ(view->status(), QQuickView::Ready) << view->errors().value(0).toString().toStdString();
        view->resize(980, 680);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        state = view->rootObject()->property("view").value<SettingsViewState *>();
        ASSERT_NE(state, nullptr);
    }

    [[nodiscard]] QQuickItem *item(const QString &name) const { return ::item(view->rootObject(), name); }
    [[nodiscard]] QString text(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<missing>");
    }
    void click(const QString &name)
    {
        QQuickItem *target = item(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        scrollIntoView(target);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    // A control of the page below or above the page area's view is scrolled to first.
    void scrollIntoView(QQuickItem *target)
    {
        QQuickItem *area = item(QStringLiteral("SettingsPageArea"));
        ASSERT_NE(area, nullptr);
        if (!area->isAncestorOf(target))
            return;
        (void)view->grabWindow(); // lays out what changed since the last frame
        const QRectF shown = area->mapRectToScene(QRectF(0, 0, area->width(), area->height()));
        const QRectF at = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
        if (shown.contains(at))
            return;
        auto *flick = area->property("contentItem").value<QQuickItem *>();
        ASSERT_NE(flick, nullptr);
        const qreal wanted = flick->property("contentY").toReal() + at.top() - shown.top() - 40;
        const qreal last = flick->property("contentHeight").toReal() - flick->height();
        flick->setProperty("contentY", qBound<qreal>(0, wanted, qMax<qreal>(0, last)));
        QCoreApplication::processEvents();
    }
    QImage shot(const QString &name)
    {
        QImage image = view->grabWindow();
        const QString keep = qEnvironmentVariable("VOZE_KEEP_GRABS");
        image.save((keep.isEmpty() ? kit.env.root() : keep) + u'/' + name + QStringLiteral(".png"));
        return image;
    }
    [[nodiscard]] const DeskSettings &live() const { return session->records()->settings(); }
    [[nodiscard]] bool selected(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found && (found->property("selected").toBool() || found->property("on").toBool());
    }

    // Boots the session and connects a phone to its control listener; the phone has read the
    // configuration every new connection starts with.
    std::unique_ptr<Phone> connectPhone()
    {
        session->boot(QStringLiteral("launch"));
        EXPECT_TRUE(runUntil([&] { return session->stream().boundControlPort() != 0; }));
        auto phone = std::make_unique<Phone>(session->stream().boundControlPort(), "127.0.0.1");
        EXPECT_TRUE(runUntil([&] { return phone->configs().size() == 1; }));
        return phone;
    }

    SessionKit kit;
    std::unique_ptr<SessionStore> session;
    std::unique_ptr<QQuickView> view;
    SettingsViewState *state = nullptr;
};

