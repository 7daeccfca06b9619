#pragma once
#include "../Transport/TransportKit.h"
#include "Session/SessionStore.h"
#include "Settings/SettingsPages.h"
#include "Settings/SettingsViewState.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"
#include "Views/DeskChrome.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// One settings page shown offscreen on a session of its own, with the window's own view state.
struct PageRig {
    static constexpr int pageWidth = 940; // the window's 980 less its padding
    static constexpr int spare = 60;
    // adjust changes the kit's session configuration before the session is made.
    explicit PageRig(const std::function<void(SessionStore::Config &)> &adjust = {})
    {
        SessionStore::Config config = kit.config();
        if (adjust)
            adjust(config);
        config.openFolder = [this](const QString &folder) { openedFolders.append(folder); };
        config.study.openUrl = [this](const QUrl &url) { openedUrls.append(url); };
        store = kit.open(std::move(config));
        pages().setOpenURL([this](const QUrl &url) { openedUrls.append(url); });
    }

    // Boots the session, which installs its key monitor; the first-run guide it opens on a
    // fresh home would take every key, so it is put away.
    void boot()
    {
        store->boot(QStringLiteral("launch"));
        store->sheets()->setShowSetupGuide(false);
    }

    [[nodiscard]] SettingsPages &pages() { return *store->controller<SettingsPages>(); }

    // Shows qml/Settings/<file> as wide as the settings window's page area and as tall as it
    // wants to be.
    void show(const QString &file)
    {
        viewState = new SettingsViewState(&view);
        viewState->setSession(store.get());
        view.setInitialProperties(
            {{"session", QVariant::fromValue(store.get())}, {"view", QVariant::fromValue(viewState)}});
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Settings/") + file));
        ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
        view.setColor(DeskChrome::bg());
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.rootObject()->setWidth(pageWidth);
        view.resize(pageWidth, int(view.rootObject()->implicitHeight()) + spare);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // Rows made by repeaters count once the first layout ran; the room below is for
        // lines that appear later (a capture prompt, a note).
        QCoreApplication::processEvents();
        view.resize(pageWidth, int(view.rootObject()->implicitHeight()) + spare);
    }

    [[nodiscard]] QQuickItem *item(const QString &name) const { return ::item(view.rootObject(), name); }
    [[nodiscard]] QString text(const QString &name) const
    {
        const QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<no %1>").arg(name);
    }
    [[nodiscard]] bool shown(const QString &name) const
    {
        const QQuickItem *found = item(name);
        return found && found->isVisible();
    }
    void click(const QString &name)
    {
        QQuickItem *target = item(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
    }
    [[nodiscard]] QString capturing() const { return viewState->capturing(); }

    // Kept in VOZE_KEEP_GRABS when set, else in the throwaway home.
    void keepGrab(const QString &name)
    {
        const QString keep = qEnvironmentVariable("VOZE_KEEP_GRABS");
        view.grabWindow().save((keep.isEmpty() ? kit.env.root() : keep) + u'/' + name);
    }

    [[nodiscard]] QStringList trace(const QString &part) const { return traceLines(kit.env).filter(part); }

    SessionKit kit;
    std::unique_ptr<SessionStore> store;
    QList<QUrl> openedUrls;
    QStringList openedFolders;
    QQuickView view;
    SettingsViewState *viewState = nullptr;
};
