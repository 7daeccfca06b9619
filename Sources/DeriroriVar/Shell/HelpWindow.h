#pragma once
#include <QObject>
#include <QString>

// Opens a topic of the online help pages in the default browser; no window of its own. Any
// thread; the opening runs on the main thread.
class HelpWindow : public QObject {
    Q_OBJECT
public:
    static HelpWindow &shared();
    void open(const QString &topic);
};
