#pragma once
#include "Support/Places.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

// Opens a topic of the online help pages in the default browser; no window of its own. Any
// thread; the check, the opening and the trace line run on the main thread.
class HelpWindow : public QObject {
    Q_OBJECT
public:
    using OpenURL = std::function<void(const QUrl &url)>;

    static HelpWindow &shared();
    // "<web base>/wiki/#<topic>" ("/wiki/" for a blank topic) through the user's URL handler,
    // then "status help wiki <topic>" ("index" for a blank one); an address that is no URL
    // opens nothing and traces "status help wiki bad-url".
    void open(const QString &topic);
    // The same with the web base read from env and the page handed to openURL.
    void open(const QString &topic, const EnvMap &env, OpenURL openURL);
};
