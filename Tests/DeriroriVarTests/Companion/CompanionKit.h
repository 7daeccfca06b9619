#pragma once
#include "../Transport/TransportKit.h"

#include "Session/SessionStore.h"

#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"

#include <QDateTime>
#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

// Kept in the test's folder, or in VOZE_KEEP_GRABS to be looked at.
inline void keep(const QImage &image, const TestEnvironment &env, const QString &name)
{
    const QString folder = qEnvironmentVariable("VOZE_KEEP_GRABS");
    image.save((folder.isEmpty() ? env.root() : folder) + u'/' + name + QStringLiteral(".png"));
}

inline bool near(const QColor &a, const QColor &b, int slack = 3)
{
    return std::abs(a.red() - b.red()) <= slack && std::abs(a.green() - b.green()) <= slack
        && std::abs(a.blue() - b.blue()) <= slack;
}

// An item by its objectName in the visual tree (repeaters' items are not object children).
inline QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    return root ? item(root, name) : nullptr;
}

// The centre of an item in its window's pixels.
inline QPoint centreOf(const QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// One board view file alone in an offscreen window over a session whose wall clock the test
// sets: seconds since 2001-01-01 UTC.
class OneView : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto config = kit.config();
        config.clock.wall = [this] { return reference().addMSecs(qint64(std::llround(seconds * 1000))); };
        session = kit.open(config);
    }

    static QDateTime reference() { return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC); }

    void show(const QString &file, QSize size)
    {
        view = std::make_unique<QQuickView>();
        view->setColor(QColor(0x0d, 0x11, 0x17));
        view->setInitialProperties({{"session", QVariant::fromValue(session.get())}});
        view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/") + file));
        ASSERT_EQ(view->status(), QQuickView::Ready) << view->errors().value(0).toString().toStdString();
        view->resize(size);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    [[nodiscard]] QQuickItem *item(const QString &name) const { return findItem(view->rootObject(), name); }
    QImage shot(const QString &name)
    {
        QImage image = view->grabWindow();
        keep(image, kit.env, name);
        return image;
    }

    double seconds = 10.25;
    SessionKit kit;
    std::unique_ptr<SessionStore> session;
    std::unique_ptr<QQuickView> view;
};
