#pragma once
#include "Records/ChatMessage.h"
#include "Session/SessionStore.h"

#include <QCoreApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

// One view of the desk's QML module over a session, offscreen in a window of its own; items
// are found by their objectName, clicked where the pupil would click them and grabbed into
// VOZE_KEEP_GRABS when it is set.
class ViewRig {
public:
    void open(const QString &file, SessionStore *session, QSize size)
    {
        m_view.setInitialProperties({{"session", QVariant::fromValue(session)}});
        m_view.setResizeMode(QQuickView::SizeRootObjectToView);
        m_view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/") + file));
        ASSERT_EQ(m_view.status(), QQuickView::Ready) << m_view.errors().value(0).toString().toStdString();
        m_view.resize(size);
        m_view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_view));
        settle();
    }
    template <typename T>
    [[nodiscard]] T *property(const char *name) const
    {
        return m_view.rootObject()->property(name).value<T *>();
    }
    void settle()
    {
        QCoreApplication::processEvents();
        (void)m_view.grabWindow(); // lays out what changed since the last frame
    }

    [[nodiscard]] static QQuickItem *find(QQuickItem *root, const QString &name)
    {
        QList<QQuickItem *> all;
        collect(root, name, all);
        return all.value(0);
    }
    [[nodiscard]] QQuickItem *item(const QString &name) const { return find(m_view.rootObject(), name); }
    [[nodiscard]] QQuickItem *bubble(const ChatMessage &m) const
    {
        return item(QStringLiteral("ChatBubble-") + m.id.toString(QUuid::WithoutBraces));
    }
    [[nodiscard]] QQuickItem *in(const ChatMessage &m, const QString &name) const { return find(bubble(m), name); }
    [[nodiscard]] QList<QQuickItem *> allIn(const ChatMessage &m, const QString &name) const
    {
        QList<QQuickItem *> all;
        collect(bubble(m), name, all);
        return all;
    }
    // The texts shown inside an item, in the order of its children.
    [[nodiscard]] static QStringList textsOf(QQuickItem *root)
    {
        QStringList texts;
        if (!root || !root->isVisible())
            return texts;
        if (root->inherits("QQuickText") || root->inherits("QQuickTextEdit")) {
            const QString text = root->property("text").toString();
            if (!text.isEmpty())
                texts.append(text);
        }
        for (QQuickItem *child : root->childItems())
            texts += textsOf(child);
        return texts;
    }

    // Scrolls the enclosing list so that target is in view, as the pupil would.
    void reveal(QQuickItem *target)
    {
        ASSERT_NE(target, nullptr);
        QQuickItem *list = target->parentItem();
        while (list && !list->inherits("QQuickFlickable"))
            list = list->parentItem();
        if (!list)
            return;
        auto *content = list->property("contentItem").value<QQuickItem *>();
        const double top = target->mapToItem(content, QPointF(0, 0)).y();
        // A list's first line is at its origin, which moves as it makes its rows.
        const double first = list->property("originY").toDouble();
        const double last = first + std::max(0.0, list->property("contentHeight").toDouble() - list->height());
        list->setProperty("contentY", std::clamp(top - 20, first, last));
        settle();
    }
    void click(QQuickItem *target)
    {
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(target->isVisible());
        reveal(target);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&m_view, Qt::LeftButton, {}, centre.toPoint());
        settle();
    }
    QImage shot(const QString &name)
    {
        QImage image = m_view.grabWindow();
        const QString keep = qEnvironmentVariable("VOZE_KEEP_GRABS");
        if (!keep.isEmpty())
            image.save(keep + u'/' + name + QStringLiteral(".png"));
        return image;
    }
    [[nodiscard]] QQuickView &window() { return m_view; }

private:
    static void collect(QQuickItem *root, const QString &name, QList<QQuickItem *> &all)
    {
        if (!root)
            return;
        if (root->objectName() == name)
            all.append(root);
        for (QQuickItem *child : root->childItems())
            collect(child, name, all);
    }

    QQuickView m_view;
};
