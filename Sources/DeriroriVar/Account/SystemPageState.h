#pragma once
#include "Session/StateProperty.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class AccountControl;
class SessionStore;
class SystemPageActions;

// The system page's account card, made afresh with the page: which face it shows (signed out,
// signed in, switching), the code field with its filter, the logout confirmation, and the card's
// buttons. The account itself lives in the session's settings; the card follows its token.
// A token the account service refused keeps the card signed in, says so and offers the
// sign-in controls beside it. Main thread.
class SystemPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SessionStore *session READ session WRITE setSession NOTIFY sessionChanged)
    // Kept to the first six characters that are numbers: "12 34-56x7" -> "123456".
    Q_PROPERTY(QString accountCode READ accountCode WRITE setAccountCode NOTIFY accountCodeChanged)
    STATE_PROPERTY(bool, switching, setSwitching, false)
    STATE_PROPERTY(bool, confirmLogout, setConfirmLogout, false)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY faceChanged)
    Q_PROPERTY(bool showSummary READ showSummary NOTIFY faceChanged)
    Q_PROPERTY(bool showSwitchNote READ showSwitchNote NOTIFY faceChanged)
    Q_PROPERTY(bool showLoginControls READ showLoginControls NOTIFY faceChanged)
    Q_PROPERTY(bool showRefusedNote READ showRefusedNote NOTIFY faceChanged)
    // "当前账号 a***@b.com" or "当前账号已登录"; "未登录" when signed out.
    Q_PROPERTY(QString identityLine READ identityLine NOTIFY faceChanged)
    // "已登录" / "未登录" / "登录已失效", and its word for assistive tools ("signed_in" /
    // "signed_out" / "refused").
    Q_PROPERTY(QString authText READ authText NOTIFY faceChanged)
    Q_PROPERTY(QString authStatus READ authStatus NOTIFY faceChanged)
    // The quit button: "退出" with "退出程序，登录会保留" while signed in, else "退出程序".
    Q_PROPERTY(QString exitTitle READ exitTitle NOTIFY faceChanged)
    Q_PROPERTY(QString exitTip READ exitTip NOTIFY faceChanged)
    // While the keyring keeps the token of a sign-in the settings hold: what waits and how to
    // unlock; empty otherwise.
    Q_PROPERTY(QString keyringNote READ keyringNote NOTIFY faceChanged)
    // The page's fixed texts by name ("accountTitle", "switchNote", "logoutConfirm" …).
    Q_PROPERTY(QVariantMap copy READ copy CONSTANT)

public:
    inline static const QString refusedText = QStringLiteral("登录已失效");
    inline static const QString refusedNote =
        QStringLiteral("账号服务没有接受这次登录，可能已经过期。请重新登录：点「打开登录页」，"
                       "或填入 6 位验证码。新的登录成功以前，现在的登录会保留。");

    explicit SystemPageState(QObject *parent = nullptr);

    [[nodiscard]] SessionStore *session() const { return m_session; }
    void setSession(SessionStore *session);
    [[nodiscard]] const QString &accountCode() const { return m_accountCode; }
    void setAccountCode(const QString &text);

    [[nodiscard]] bool signedIn() const;
    [[nodiscard]] bool showSummary() const;
    [[nodiscard]] bool showSwitchNote() const;
    [[nodiscard]] bool showLoginControls() const;
    [[nodiscard]] bool showRefusedNote() const;
    [[nodiscard]] QString identityLine() const;
    [[nodiscard]] QString authText() const;
    [[nodiscard]] QString authStatus() const;
    [[nodiscard]] QString exitTitle() const;
    [[nodiscard]] QString exitTip() const;
    [[nodiscard]] QString keyringNote() const;
    inline static const QString tokenHeldText = QStringLiteral("已登录（登录凭据还在密钥环里）");
    inline static const QString tokenHeldNote =
        QStringLiteral("系统密钥环还没有交出这个账号的登录凭据，账号的系统模型和同步先等着。解锁密钥环（输入电脑的登录密码）后自动恢复，不用重新登录。");
    // A keyring that answers with errors, or one this run cannot reach: no lock, so no unlock.
    inline static const QString tokenErringNote =
        QStringLiteral("系统密钥环出了错（不是锁着），这个账号的登录凭据暂时读不出来，账号的系统模型和同步先等着。密钥环恢复正常后会接上，不用重新登录。");
    inline static const QString tokenUnreachedNote =
        QStringLiteral("系统的会话总线没有回应，这次连不上密钥环（不是锁着），这个账号的登录凭据读不出来，账号的系统模型和同步先等着。下次打开本软件会接上，不用重新登录。");
    inline static const QString tokenWithheldNote =
        QStringLiteral("你取消了密钥环的解锁，这个账号的登录凭据还锁在里面，账号的系统模型和同步暂时用不了。再问一道题时会再请你解锁：输入电脑的登录密码，不用重新登录。");
    [[nodiscard]] static QVariantMap copy();
    // The card file under qml/Settings when the app carries it, else an empty URL: a card not
    // built yet leaves its place empty.
    Q_INVOKABLE static QUrl card(const QString &file);

    // The characters that count as numbers, in order, at most six; full-width digits stay
    // (the sign-in refuses them).
    [[nodiscard]] static QString filterCode(const QString &text);

    Q_INVOKABLE void openLogin();
    // A code that signs in empties the field and ends switching; a refused one changes nothing.
    Q_INVOKABLE void confirmCode();
    // The current token becomes the baseline again each time.
    Q_INVOKABLE void beginSwitch();
    Q_INVOKABLE void askLogout() { setConfirmLogout(true); }
    Q_INVOKABLE void cancelLogout() { setConfirmLogout(false); }
    Q_INVOKABLE void logout();
    Q_INVOKABLE void exitDesk();
    Q_INVOKABLE void openProfile();

Q_SIGNALS:
    void sessionChanged();
    void accountCodeChanged();
    void faceChanged();

private:
    [[nodiscard]] QString token() const;
    // Signed in by the settings' word while the keyring has not given the token.
    [[nodiscard]] bool tokenHeld() const;
    [[nodiscard]] SystemPageActions *actions() const;
    void tokenMaybeChanged();

    QPointer<SessionStore> m_session;
    QPointer<AccountControl> m_account;
    QString m_accountCode;
    QString m_switchBaseline;
    QString m_seenToken;
};
