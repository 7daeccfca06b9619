/*
 * Works out what the account card shows from the stored token, the switching flag, the account's
 * refusal and the state of the keyring. The getters compute their answer at each read, and
 * faceChanged tells that those answers may differ now. Session, token, refusal and keyring changes
 * all end in that signal. User actions are forwarded to SystemPageActions, while the entered code
 * and the switching state are kept here.
 */
#include "SystemPageState.h"

#include "Account/AccountControl.h"
#include "Account/SystemPageActions.h"
#include "Services/AccountGate.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"
#include "Support/Text.h"
#include "Updates/AccountCardModel.h"
#include "Updates/SystemPageCopy.h"
#include "Views/SessionFollow.h"

#include <QFile>

namespace {

constexpr qsizetype codeLength = 6;

} // namespace

SystemPageState::SystemPageState(QObject *parent) : QObject(parent)
{
    // The switching flag feeds the show getters, so its change is passed on as faceChanged;
    // beginSwitch therefore needs no signal of its own.
    connect(this, &SystemPageState::switchingChanged, this, &SystemPageState::faceChanged);
}

void SystemPageState::setSession(SessionStore *session)
{
    if (!SessionFollow::rebind(this, m_session, session, &SessionStore::records, &SystemPageState::tokenMaybeChanged,
                               &RecordsState::settingsChanged))
        return;
    // The old controller is disconnected before m_account is overwritten, otherwise its refusals
    // would keep repainting a card that now belongs to another session.
    if (m_account)
        disconnect(m_account, nullptr, this, nullptr);
    m_account = session ? session->controller<AccountControl>() : nullptr;
    if (m_account)
        connect(m_account, &AccountControl::refusedChanged, this, &SystemPageState::faceChanged);
    // Seeds the comparison with the new session's token, so that tokenMaybeChanged does not
    // measure its next change against the previous session's.
    m_seenToken = token();
    if (m_session) {
        // The keyring answering, or its prompt cancelled, changes what the card can tell.
        SecretStore &secrets = m_session->services().secrets();
        secrets.whenAnswering(this, [this] { Q_EMIT faceChanged(); });
        secrets.whenWithheld(this, [this] { Q_EMIT faceChanged(); });
    }
    Q_EMIT sessionChanged();
    Q_EMIT faceChanged();
}

QString SystemPageState::token() const
{
    return m_session ? m_session->records()->settings().accountToken : QString();
}

SystemPageActions *SystemPageState::actions() const
{
    return m_session ? m_session->controller<SystemPageActions>() : nullptr;
}

void SystemPageState::tokenMaybeChanged()
{
    // settingsChanged also arrives for unrelated settings, so an unchanged token ends here. With a
    // switch begun on token A, a change to B or to blank ends the switching.
    const QString now = token();
    if (now == m_seenToken)
        return;
    m_seenToken = now;
    // A sign-out ends switching; so does a sign-in with another token than the one switching
    // began with. The same token coming back leaves the card switching.
    if (Text::trimmed(now).isEmpty() || now != m_switchBaseline)
        setSwitching(false);
    Q_EMIT faceChanged();
}

void SystemPageState::setAccountCode(const QString &text)
{
    // The filtered text is what gets compared: adding a letter to "12" gives "12" again and emits
    // nothing.
    const QString filtered = filterCode(text);
    if (filtered == m_accountCode)
        return;
    m_accountCode = filtered;
    Q_EMIT accountCodeChanged();
}

QString SystemPageState::filterCode(const QString &text)
{
    // Keeps the first six number characters in order, so "a12-34 5678" becomes "123456". The test
    // accepts Unicode's number categories, not just 0 to 9, and keeps each character unconverted.
    QString kept;
    qsizetype count = 0;
    // By code point, so a digit outside the basic plane counts once.
    for (const char32_t c : text.toUcs4()) {
        if (count == codeLength)
            break;
        if (!QChar::isNumber(c))
            continue;
        // A code point beyond the basic plane takes two UTF-16 units, so the length of kept can
        // exceed count; that is why the limit is checked on count.
        kept += QString::fromUcs4(&c, 1);
        ++count;
    }
    return kept;
}

// True while the settings say signed in, the token is blank and the keyring has not answered. Once
// it answers, this turns false and the token alone decides whether the card counts as signed in.
bool SystemPageState::tokenHeld() const
{
    if (!m_session || !Text::trimmed(token()).isEmpty() || !m_session->records()->settings().signedIn)
        return false;
    return !m_session->services().secrets().answering();
}

bool SystemPageState::signedIn() const
{
    return !Text::trimmed(token()).isEmpty() || tokenHeld();
}

bool SystemPageState::showSummary() const
{
    return AccountCardModel(signedIn(), token(), switching()).showSummary();
}

bool SystemPageState::showSwitchNote() const
{
    return AccountCardModel(signedIn(), token(), switching()).showSwitchNote();
}

bool SystemPageState::showLoginControls() const
{
    // A refused sign-in offers the login controls beside the summary, so the pupil can sign in
    // again without starting a switch.
    return AccountCardModel(signedIn(), token(), switching()).showLoginControls() || showRefusedNote();
}

bool SystemPageState::showRefusedNote() const
{
    return showSummary() && m_account && m_account->refused();
}

QString SystemPageState::identityLine() const
{
    if (!m_session)
        return AccountCardModel::identityLine(false, QString());
    const DeskSettings &s = m_session->records()->settings();
    // A token the keyring still holds is there, only not given yet: the account is named as
    // when it is given.
    const QString token = tokenHeld() ? QStringLiteral("held") : s.accountToken;
    return AccountCardModel::identityLine(signedIn(), AccountGate::maskedLoginID(s.accountEmail, token, {}));
}

QString SystemPageState::authText() const
{
    // The held state is tested first because token() is blank in it, and the texts below are
    // derived from that token.
    if (tokenHeld())
        return tokenHeldText;
    return showRefusedNote() ? refusedText : AccountGate::statusDisplayText(token());
}

QString SystemPageState::authStatus() const
{
    if (tokenHeld())
        return QStringLiteral("signed_in");
    return showRefusedNote() ? QStringLiteral("refused") : AccountGate::authStatus(token());
}

QString SystemPageState::keyringNote() const
{
    if (!tokenHeld())
        return {};
    // m_session needs no check here: tokenHeld is false without a session.
    const SecretStore &secrets = m_session->services().secrets();
    // A withheld token takes precedence over the reason the keyring is unknown; plain waiting
    // falls through to the general note.
    if (secrets.withheld())
        return tokenWithheldNote;
    switch (secrets.unknownAs()) {
    case SecretStore::Unknown::Erring:
        return tokenErringNote;
    case SecretStore::Unknown::Unreached:
        return tokenUnreachedNote;
    case SecretStore::Unknown::Waiting:
        break;
    }
    return tokenHeldNote;
}

QString SystemPageState::exitTitle() const
{
    return signedIn() ? SystemPageCopy::exit : SystemPageCopy::exitSignedOut;
}

QString SystemPageState::exitTip() const
{
    return signedIn() ? SystemPageCopy::exitTip : SystemPageCopy::exitSignedOutTip;
}

QVariantMap SystemPageState::copy()
{
    // The keys are a contract with the page that reads the map: QML sees a missing or misspelt key
    // as undefined, not as a build error.
    QVariantMap texts;
    texts.insert(QStringLiteral("accountTitle"), SystemPageCopy::accountTitle);
    texts.insert(QStringLiteral("accountSubtitle"), SystemPageCopy::accountSubtitle);
    texts.insert(QStringLiteral("switchNote"), SystemPageCopy::switchNote);
    texts.insert(QStringLiteral("codeHint"), SystemPageCopy::codeHint);
    texts.insert(QStringLiteral("switchAccount"), SystemPageCopy::switchAccount);
    texts.insert(QStringLiteral("logout"), SystemPageCopy::logout);
    texts.insert(QStringLiteral("logoutConfirm"), SystemPageCopy::logoutConfirm);
    texts.insert(QStringLiteral("exit"), SystemPageCopy::exit);
    texts.insert(QStringLiteral("exitTip"), SystemPageCopy::exitTip);
    texts.insert(QStringLiteral("profile"), SystemPageCopy::profile);
    texts.insert(QStringLiteral("profileTip"), SystemPageCopy::profileTip);
    texts.insert(QStringLiteral("support"), SystemPageCopy::support);
    texts.insert(QStringLiteral("supportTip"), SystemPageCopy::supportTip);
    texts.insert(QStringLiteral("openLogin"), SystemPageCopy::openLogin);
    texts.insert(QStringLiteral("confirm"), SystemPageCopy::confirm);
    texts.insert(QStringLiteral("codePlaceholder"), SystemPageCopy::codePlaceholder);
    texts.insert(QStringLiteral("cancel"), SystemPageCopy::cancel);
    texts.insert(QStringLiteral("supportTitle"), SystemPageCopy::supportTitle);
    texts.insert(QStringLiteral("refusedNote"), refusedNote);
    return texts;
}

QUrl SystemPageState::card(const QString &file)
{
    // QFile takes the ":/" form of a resource path and QML the "qrc:/" form, so prefixing "qrc"
    // turns one into the other. An empty name is refused separately because the path would then
    // name the folder itself. An unknown file gives an empty URL.
    const QString path = QStringLiteral(":/qt/qml/Voze/qml/Settings/") + file;
    if (file.isEmpty() || !QFile::exists(path))
        return {};
    return QUrl(QStringLiteral("qrc") + path);
}

void SystemPageState::openLogin()
{
    if (auto *a = actions())
        a->openLoginPage();
}

void SystemPageState::confirmCode()
{
    auto *a = actions();
    if (!a)
        return;
    // A failed code stays in the field, so the pupil can correct it; only success clears it and
    // ends the switching. With this object as context, the callback does not run after the card is
    // destroyed.
    QCoro::connect(a->confirmCode(m_accountCode), this, [this](bool signedIn) {
        if (!signedIn)
            return;
        setAccountCode(QString());
        setSwitching(false);
    });
}

void SystemPageState::beginSwitch()
{
    // Remembers the token the switch starts from; tokenMaybeChanged ends the switch when a
    // different one arrives.
    m_switchBaseline = token();
    setSwitching(true);
}

void SystemPageState::logout()
{
    // The card resets at once, without waiting for the sign-out task, and does so even when there
    // is no session to sign out.
    setConfirmLogout(false);
    if (auto *a = actions())
        a->logout();
    setSwitching(false);
    setAccountCode(QString());
}

void SystemPageState::exitDesk()
{
    if (auto *a = actions())
        a->quitDesk();
}

void SystemPageState::openProfile()
{
    if (auto *a = actions())
        a->openPersonalCenter();
}

// Compiled here, where the types its properties name are complete.
#include "moc_SystemPageState.cpp"
