#pragma once
#include "../Transport/TransportKit.h"
#include "Account/AccountControl.h"
#include "Account/SystemPageActions.h"
#include "Session/SessionStore.h"
#include "Settings/SettingsViewState.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"
#include "Views/DeskChrome.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QUrl>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// A variable of this process, set before the desk's services read it once and put back after.
struct ProcessEnv {
    ProcessEnv(const char *name, const QString &value)
        : name(name), had(qEnvironmentVariableIsSet(name)), old(qgetenv(name))
    {
        qputenv(name, value.toUtf8());
    }
    ~ProcessEnv()
    {
        if (had)
            qputenv(name, old);
        else
            qunsetenv(name);
    }
    ProcessEnv(const ProcessEnv &) = delete;
    ProcessEnv &operator=(const ProcessEnv &) = delete;
    const char *name;
    bool had;
    QByteArray old;
};

// One view of the system page's family shown offscreen over a session of its own, whose
// account, support and weekly key addresses are a loopback service the test routes; browsers
// and quitting are recorded instead of done. beforeOpen sets what the session reads at start;
// secrets, when given, is the session's keyring instead of one in memory.
struct SystemRig {
    static constexpr int pageWidth = 940; // the settings window's 980 less its padding
    static constexpr int spare = 60;

    explicit SystemRig(const std::function<void(TestEnvironment &)> &beforeOpen = {},
                       std::unique_ptr<SecretStore> secrets = nullptr)
        : kit(std::move(secrets))
    {
        kit.env.set("RODAZA_PUBLIC_URL", service.baseUrl());
        kit.env.set("RODAZA_H5_AUTH_BASE", service.baseUrl() + QStringLiteral("/h5"));
        if (beforeOpen)
            beforeOpen(kit.env);
        store = kit.open(kit.config());
        actions().setQuit([this] { ++quits; });
        account().signIn().hooks.openBrowser = [this](const QUrl &url) {
            openedUrls.append(url);
            return true;
        };
    }

    [[nodiscard]] SystemPageActions &actions() { return *store->controller<SystemPageActions>(); }
    [[nodiscard]] AccountControl &account() { return *store->controller<AccountControl>(); }
    void signInAs(const QString &token, const QString &email = {})
    {
        store->records()->editSettings([&](DeskSettings &s) {
            s.accountToken = token;
            s.accountEmail = email;
            s.signedIn = !token.isEmpty();
        });
    }

    // Shows qml/<file> with the given properties as wide as the settings window's page area
    // and as tall as it wants to be (at least minHeight).
    void show(const QString &file, QVariantMap properties, int width = pageWidth, int minHeight = 0)
    {
        properties.insert(QStringLiteral("session"), QVariant::fromValue(store.get()));
        view.setInitialProperties(properties);
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/") + file));
        ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
        view.setColor(DeskChrome::bg());
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.rootObject()->setWidth(width);
        fit(width, minHeight);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QCoreApplication::processEvents();
        fit(width, minHeight);
    }
    // A settings page, with the window's own view state.
    void showPage(const QString &file)
    {
        viewState = new SettingsViewState(&view);
        viewState->setSession(store.get());
        show(QStringLiteral("Settings/") + file, {{QStringLiteral("view"), QVariant::fromValue(viewState)}});
    }
    void fit(int width, int minHeight)
    {
        view.resize(width, std::max(minHeight, int(view.rootObject()->implicitHeight()) + spare));
    }

    // From the window's content: popups sit on its overlay, beside the root.
    [[nodiscard]] QQuickItem *item(const QString &name) const { return ::item(view.contentItem(), name); }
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
        ASSERT_TRUE(target->isVisible()) << name.toStdString();
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
    }
    // Types into a field as a pupil would: a click to focus it, then the keys.
    void type(const QString &name, const QString &keys)
    {
        click(name);
        for (const QChar c : keys) {
            QTest::sendKeyEvent(QTest::Press, &view, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, &view, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    // Runs the event loop until done() or limitMs; whether done() holds.
    static bool waitFor(const std::function<bool()> &done, int limitMs = 5000)
    {
        return QTest::qWaitFor(done, limitMs);
    }

    // Kept in VOZE_KEEP_GRABS when set, else in the throwaway home; the path.
    QString keepGrab(const QString &name)
    {
        const QString keep = qEnvironmentVariable("VOZE_KEEP_GRABS");
        const QString path = (keep.isEmpty() ? kit.env.root() : keep) + u'/' + name;
        view.grabWindow().save(path);
        return path;
    }
    [[nodiscard]] QStringList trace(const QString &part) const { return traceLines(kit.env).filter(part); }

    inline static const QByteArray credentialsPath = "/v1/system/credentials";

    LoopbackHttpServer service;
    ProcessEnv credentials{"RODAZA_SYSTEM_CREDENTIALS_URL", service.baseUrl() + QString::fromLatin1(credentialsPath)};
    SessionKit kit;
    std::unique_ptr<SessionStore> store;
    QQuickView view;
    SettingsViewState *viewState = nullptr;
    QList<QUrl> openedUrls;
    int quits = 0;
};
