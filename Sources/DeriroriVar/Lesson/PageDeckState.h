#pragma once
#include "Board/BoardPart.h"

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// What the board's page deck shows over the picture: the lesson page while one is open (it
// wins over a shot), else the shot viewer while a shot is open, else nothing. Each view is
// loaded by its file name, so one the app does not carry yet leaves the deck empty. Main thread.
class PageDeckState : public BoardPart {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Branch branch READ branch NOTIFY branchChanged)
    Q_PROPERTY(QString shownFile READ shownFile NOTIFY branchChanged)
    Q_PROPERTY(QUrl lessonPage READ lessonPage NOTIFY branchChanged)
    Q_PROPERTY(QUrl shotViewer READ shotViewer NOTIFY branchChanged)
public:
    enum class Branch { Nothing, LessonPage, ShotViewer };
    Q_ENUM(Branch)

    explicit PageDeckState(QObject *parent = nullptr);

    [[nodiscard]] static Branch branchOf(bool pageOpen, bool shotOpen);
    [[nodiscard]] Branch branch() const { return m_branch; }
    // The file of the branch shown ("Lesson/VisualPageView.qml" …), "" for nothing.
    [[nodiscard]] QString shownFile() const;
    // The view file of the branch shown when the app carries it, else an empty URL; always
    // empty for the other branch.
    [[nodiscard]] QUrl lessonPage() const;
    [[nodiscard]] QUrl shotViewer() const;

    inline static const QString lessonFile = QStringLiteral("Lesson/VisualPageView.qml");
    inline static const QString shotFile = QStringLiteral("Drawer/ChatShotView.qml");

Q_SIGNALS:
    void branchChanged();

private:
    void followSession(SessionStore &session) override;
    void refresh() override;

    Branch m_branch = Branch::Nothing;
};
