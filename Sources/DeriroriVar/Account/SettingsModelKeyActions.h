#pragma once
#include "Services/SharedDefaults.h"
#include "Session/SessionController.h"
#include "Support/Places.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The account's web pages that the settings window sends the pupil to (personal centre,
// personal models, usage): each opens in the browser, says so in the status line and leaves
// one "status account open-…" trace line, whether or not the address opened. Main thread.
class SettingsModelKeyActions : public SessionController {
    Q_OBJECT
public:
    using OpenURL = std::function<void(const QUrl &url)>;
    enum class Page { PersonalCenter, PersonalModels, Usage };

    explicit SettingsModelKeyActions(SessionStore &store);

    Q_INVOKABLE void openPersonalCenter();
    Q_INVOKABLE void openPersonalModels();
    Q_INVOKABLE void openUsage();
    void setOpenURL(OpenURL openURL) { m_openURL = std::move(openURL); }

    // The page's address on the web sign-in base of env:
    // PersonalCenter -> base + the configured "personal_center" path (else "/index.html"),
    // PersonalModels -> base + "/features/models.html#new", Usage -> base + "/usage.html".
    [[nodiscard]] static QString address(Page page, const EnvMap &env,
                                         const std::optional<QJsonObject> &root = SharedDefaults::cached().root);

private:
    void open(Page page);

    OpenURL m_openURL;
};
