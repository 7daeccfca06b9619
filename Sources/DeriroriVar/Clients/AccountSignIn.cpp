/*
 * Signs the desk in and out of an account, from a typed code, a sign-in link or a saved session.
 * Codes and links become a Candidate, which verify() puts to the account service; an accepted one
 * reaches adopt(), which updates the settings first, then the stored session, then the hooks. A
 * link that does not carry the nonce of a login page opened here waits in m_held for the pupil's
 * answer. logout() raises m_generation, so an answer still under way for the old state is dropped.
 * Coroutines hold a QPointer to this and test it after an await before touching members.
 */
#include "Clients/AccountSignIn.h"

#include "Clients/AccountSession.h"
#include "Clients/SignInLinks.h"
#include "Records/DeskSettings.h"
#include "Services/AccountGate.h"
#include "Services/SharedDefaults.h"
#include "Support/Files.h"
#include "Support/LiveProof.h"
#include "Support/Text.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDesktopServices>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace {

// Bounds the list of link digests: the 65th new link pushes out the oldest, which would then count
// as new again.
constexpr qsizetype seenCap = 64;

bool hasAt(const QString &email)
{
    return email.contains(QLatin1Char('@'));
}

// Compares without stopping at the first difference, so the time taken tells nothing.
bool sameSecret(const QString &a, const QString &b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    if (x.size() != y.size())
        return false;
    // Gathers differing bits over the whole length: 'a' (0x61) against 'b' (0x62) leaves 0x03, and
    // equal bytes after it cannot clear that.
    uchar diff = 0;
    for (qsizetype i = 0; i < x.size(); ++i)
        diff |= uchar(x.at(i)) ^ uchar(y.at(i));
    return diff == 0;
}

}

AccountSignIn::AccountSignIn(SettingsEdit editSettings, AccountSession &session, AccountCheck check, Config config,
                             QObject *parent)
    : QObject(parent)
    , m_editSettings(std::move(editSettings))
    , m_session(session)
    , m_check(std::move(check))
    , m_config(std::move(config))
{
    m_poll.setInterval(m_config.pollMs);
    // The tick does not wait for the task, so a slow check can still be running when the next tick
    // comes; m_polling in pollOnce() covers that.
    connect(&m_poll, &QTimer::timeout, this, [this] { (void)pollOnce(); });
}

// Either text may be empty: an empty status leaves the pupil's line as it is, and empty trace
// words write no trace.
void AccountSignIn::report(const QString &status, const QString &traceWords)
{
    if (!traceWords.isEmpty())
        LiveProof::status(traceWords);
    if (!status.isEmpty())
        Q_EMIT statusLine(status);
}

// Puts "rodaza:" links into the pending file, where pollOnce() or adoptDesktopLogin() of a running
// desk finds them. Links of another scheme are returned to the caller, since writePendingURI()
// would ignore them.
QStringList AccountSignIn::keepLinkArguments(const QStringList &arguments, const AccountSession &session)
{
    QStringList others;
    for (const QString &link : SignInLinks::linkArguments(arguments)) {
        if (QUrl(link).scheme().toLower() == QLatin1String("rodaza"))
            session.writePendingURI(link);
        else
            others.append(link);
    }
    return others;
}

// Tries the stored session first. Only if that does not apply does it look for a token in the
// settings, the environment and the legacy token file, and then writes what it found back as a
// session.
QCoro::Task<> AccountSignIn::seedAccountTokenIfNeeded()
{
    QPointer self(this);
    const SavedLogin saved = co_await m_session.loadSession();
    if (!self)
        co_return;
    bool applied = false;
    m_editSettings([&](DeskSettings &s) { applied = saved.applyTo(s, true); });
    if (applied)
        co_return;
    const QString fileToken = Files::readText(m_session.legacyTokenPath()).value_or(QString());
    DeskSettings seeded;
    m_editSettings([&](DeskSettings &s) {
        const QString token = AccountGate::resolveSeedToken(s.accountToken, m_config.env, fileToken);
        if (token != s.accountToken)
            s.accountToken = token;
        // No token found leaves the flag as the load decided: a keyring that has not answered
        // yet may still hold one.
        if (!Text::trimmed(s.accountToken).isEmpty())
            s.signedIn = true;
        // The copy is taken inside the edit, so the save below works on one consistent state.
        seeded = s;
    });
    // Only a token found here is written: signed in by the file's word alone, the token is
    // still the keyring's to give, and a blank save would sign the pupil out.
    if (!Text::trimmed(seeded.accountToken).isEmpty()) {
        const auto kept = co_await m_session.saveSession(seeded.accountToken, seeded.accountEmail,
                                                         seeded.answerBindCode, std::nullopt);
        Q_UNUSED(kept);
    }
}

// Opens the login page with a fresh nonce in its query; a link that brings the nonce back is
// adopted without asking. The returned address is the one without the nonce.
QString AccountSignIn::openLoginPage()
{
    const QString address = AccountGate::h5AuthLoginURL(m_config.env);
    QUrl url(address, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty()) {
        QByteArray bytes(16, Qt::Uninitialized);
        // fillRange() counts in 32-bit words: 16 bytes are 4 words and give 32 hex digits.
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        // Replaces an earlier nonce, so after opening the page twice only the second page can
        // vouch for a link.
        m_nonce = Nonce{QString::fromLatin1(bytes.toHex()), m_config.clock.now()};
        QUrlQuery query(url);
        query.addQueryItem(QStringLiteral("nonce"), m_nonce->value);
        url.setQuery(query);
        const bool opened = hooks.openBrowser ? hooks.openBrowser(url) : QDesktopServices::openUrl(url);
        Q_UNUSED(opened);
    }
    // The nonce stays out of the trace: whoever reads it could vouch for a link of their own.
    report(QStringLiteral("已在浏览器打开登录页。"), QStringLiteral("account open-login url=") + address);
    return address;
}

// Typed text is reduced to its digits first: "123 456" gives 123456 and goes on, while "12345" has
// only five and is turned down without asking the service.
QCoro::Task<bool> AccountSignIn::confirmCode(QString code)
{
    const AccountSession::Login login = AccountSession::resolveLogin(code, QString());
    if (login.token.isEmpty()) {
        report(badCodeText, QStringLiteral("account otp invalid"));
        co_return false;
    }
    const qint64 generation = m_generation;
    QPointer self(this);
    const Candidate candidate{Kind::TypedCode, login.token, login.bindCode, {}};
    const AccountCheck::Answer answer = co_await verify(candidate);
    // self must be tested first, because m_generation may be read only while the object lives. A
    // logout during the check ends here without a message.
    if (!self || generation != m_generation)
        co_return false;
    if (answer.verdict != AccountCheck::Verdict::Accepted) {
        refuse(Kind::TypedCode, answer.verdict);
        co_return false;
    }
    co_await adopt(candidate, answer);
    co_return true;
}

QCoro::Task<> AccountSignIn::logout()
{
    // Raised before anything else, so a check already waiting for its answer cannot sign the pupil
    // in again afterwards.
    ++m_generation;
    if (m_held) {
        m_held.reset();
        Q_EMIT heldAccountChanged();
    }
    m_nonce.reset();
    m_editSettings([this](DeskSettings &s) {
        s.signedIn = false;
        s.displayName.clear();
        s.accountEmail.clear();
        s.familyName.clear();
        s.accountToken.clear();
        s.answerBindCode.clear();
        s.modelPreset = QStringLiteral("deepseek");
        s.modelBase = SharedDefaults::systemGatewayBase(m_config.env);
        s.modelName = SharedDefaults::defaultLLMModel();
    });
    // The emptied settings are saved before the first await, so they do not depend on the keyring
    // answering or on this object outliving the wait.
    if (hooks.saveSettings)
        hooks.saveSettings();
    QPointer self(this);
    const bool cleared = co_await m_session.clearSession();
    Q_UNUSED(cleared);
    if (!self)
        co_return;
    if (hooks.signedOut)
        hooks.signedOut();
    report(QStringLiteral("已退出登录"), QStringLiteral("account logout"));
}

// True means that the link was recognised, not that the pupil is signed in: refused, repeated and
// held links count as handled too.
QCoro::Task<bool> AccountSignIn::handleOpenURL(QUrl url)
{
    if (!SignInLinks::isLinkScheme(url)) {
        qInfo().noquote() << QStringLiteral("[RodazaNav] openURL ignore scheme=") + url.scheme().toLower();
        co_return false;
    }
    // Stored before it is tried, so a "rodaza:" link is still there if the desk ends during the
    // check. When this process later takes it from the file, firstTime() knows it by its digest.
    m_session.writePendingURI(url.toString(QUrl::FullyEncoded));
    QPointer self(this);
    const bool handled = co_await applyLink(url);
    if (!self)
        co_return handled;
    if (handled) {
        if (hooks.bringDeskForward)
            hooks.bringDeskForward();
    } else {
        qInfo().noquote() << QStringLiteral("[RodazaNav] openURL unhandled host=%1 path=%2").arg(url.host(), url.path());
    }
    co_return handled;
}

// A waiting link goes before the saved session. The session is loaded only if there is no link, or
// if applyLink() does not recognise it; a link that is merely held for the pupil's answer also
// ends the search.
QCoro::Task<bool> AccountSignIn::adoptDesktopLogin()
{
    QPointer self(this);
    if (const auto link = m_session.takePendingURI()) {
        const QUrl url(*link);
        if (url.isValid()) {
            const bool handled = co_await applyLink(url);
            if (!self || handled)
                co_return handled;
        }
    }
    const SavedLogin saved = co_await m_session.loadSession();
    if (!self)
        co_return false;
    bool applied = false;
    m_editSettings([&](DeskSettings &s) { applied = saved.applyTo(s, false); });
    if (!applied)
        co_return false;
    report(signedInText, {});
    if (hooks.saveSettings)
        hooks.saveSettings();
    co_return true;
}

void AccountSignIn::startPendingPoll()
{
    m_poll.start();
}

QCoro::Task<> AccountSignIn::pollOnce()
{
    // Tested before the file is claimed: taking a link removes it from disk, so while another is
    // being applied the next one has to stay there.
    if (m_polling)
        co_return;
    const auto link = m_session.takePendingURI();
    if (!link)
        co_return;
    const QUrl url(*link);
    if (!url.isValid())
        co_return; // the file is gone already; nothing to apply
    m_polling = true;
    QPointer self(this);
    const bool handled = co_await applyLink(url);
    Q_UNUSED(handled);
    if (!self)
        co_return;
    m_polling = false;
    if (hooks.bringDeskForward)
        hooks.bringDeskForward();
}

// Records the link and tells whether it is new. Digests are kept instead of the links, which may
// carry tokens.
bool AccountSignIn::firstTime(const QUrl &url)
{
    const QByteArray digest = QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha256);
    if (m_seen.contains(digest))
        return false;
    m_seen.append(digest);
    if (m_seen.size() > seenCap)
        m_seen.removeFirst();
    return true;
}

// Accepts a nonce once, up to and including its life: with a life of 600 seconds, an age of 600
// passes and 601 does not. A wrong or late one leaves m_nonce in place, so a foreign link cannot
// use up the pupil's own.
bool AccountSignIn::takeNonce(const QString &given)
{
    if (!m_nonce || given.isEmpty())
        return false;
    const bool fresh = m_nonce->issuedAt.secsTo(m_config.clock.now()) <= m_config.nonceLifeSeconds;
    if (!fresh || !sameSecret(given, m_nonce->value))
        return false;
    m_nonce.reset(); // one page, one sign-in
    return true;
}

// Returns false only when the link has no usable sign-in route; all other outcomes are true, and
// the pupil learns of them through report() or the held account.
QCoro::Task<bool> AccountSignIn::applyLink(QUrl url)
{
    Candidate candidate;
    if (const auto fields = AccountSession::parseAuthCodeURL(url)) {
        const AccountSession::Login login = AccountSession::resolveLogin(fields->code, fields->token);
        candidate = {Kind::AuthCode, login.token, login.bindCode, fields->email};
    } else if (SignInLinks::routeParts(url).value(0) == QLatin1String("family-auth")) {
        const auto token = SignInLinks::familyAuthToken(url);
        if (!token) {
            qInfo().noquote() << QStringLiteral("[RodazaNav] openURL family-auth rejected");
            co_return true;
        }
        // The link's own bind code is preferred; without one, the digits of a stub token serve.
        QString bind = SignInLinks::bindCode(url);
        if (bind.isEmpty())
            bind = SignInLinks::stubDigits(*token);
        candidate = {Kind::FamilyAuth, *token, bind, {}};
    } else {
        co_return false;
    }
    // Marked before the check starts, so a second copy arriving while the first still waits is
    // stopped here.
    if (!firstTime(url)) {
        report({}, QStringLiteral("account link repeat"));
        co_return true;
    }

    // The hold lasts until this coroutine ends, adopt() included, so two links cannot mix their
    // checks and writes. A link left in m_held no longer occupies the queue.
    QPointer self(this);
    const AsyncLock::Hold turn = co_await m_links.hold(); // links are taken one after the other
    if (!self)
        co_return true;
    const qint64 generation = m_generation;
    // Done before the await, so the nonce is spent even if the service then refuses the link.
    const bool vouched = takeNonce(SignInLinks::nonce(url));
    const AccountCheck::Answer answer = co_await verify(candidate);
    if (!self || generation != m_generation)
        co_return true;
    if (answer.verdict != AccountCheck::Verdict::Accepted) {
        refuse(candidate.kind, answer.verdict);
        co_return true;
    }
    if (vouched) {
        co_await adopt(candidate, answer);
        co_return true;
    }
    // Someone else's link may be pressed on the pupil: it waits until the pupil says the
    // account is theirs.
    QString account = hasAt(answer.email) ? answer.email : Text::trimmed(candidate.email).toLower();
    if (!hasAt(account))
        account = unnamedAccount;
    // A newer link replaces one still waiting. The service's answer is kept with it, so confirming
    // needs no second check, which matters for a one-time code.
    m_held = Held{candidate, answer, account, generation};
    Q_EMIT heldAccountChanged();
    report(QStringLiteral("收到登录链接：") + account + QStringLiteral("。确认是你的账号后才会登录。"),
           QStringLiteral("account link confirm"));
    co_return true;
}

QCoro::Task<bool> AccountSignIn::confirmHeldLink()
{
    if (!m_held)
        co_return false;
    // Copied and cleared before adopt() is awaited, so a second confirmation meanwhile finds
    // nothing and returns false.
    const Held held = *m_held;
    m_held.reset();
    Q_EMIT heldAccountChanged();
    if (held.generation != m_generation)
        co_return false;
    co_await adopt(held.candidate, held.answer);
    co_return true;
}

void AccountSignIn::declineHeldLink()
{
    if (!m_held)
        return;
    m_held.reset();
    Q_EMIT heldAccountChanged();
    report(declinedText, QStringLiteral("account link declined"));
}

// Chooses the question for the service: a real token is checked as it is, while a stub is redeemed
// by its six digits, or by the bind code if it yields none. Without six characters the answer is
// Refused, and no request is made.
QCoro::Task<AccountCheck::Answer> AccountSignIn::verify(Candidate candidate) const
{
    const QString token = Text::trimmed(candidate.token);
    const QString stub = SignInLinks::stubDigits(token);
    if (!token.isEmpty() && stub.isEmpty() && !token.startsWith(AccountGate::stubPrefix)) {
        const AccountCheck::Answer answer = co_await m_check.accepts(token);
        co_return answer;
    }
    // A "stub_" token stands for a one-time code: only the service can say whose it is.
    const QString code = stub.isEmpty() ? candidate.bindCode : stub;
    if (code.size() != 6)
        co_return AccountCheck::Answer{AccountCheck::Verdict::Refused};
    const AccountCheck::Answer answer = co_await m_check.redeem(code);
    co_return answer;
}

// Any verdict other than Refused is reported as unreachable, so the pupil is not told that a code
// is wrong when the service gave no such word.
void AccountSignIn::refuse(Kind kind, AccountCheck::Verdict verdict)
{
    const bool typed = kind == Kind::TypedCode;
    const QString what = typed ? QStringLiteral("account otp ") : QStringLiteral("account link ");
    if (verdict == AccountCheck::Verdict::Refused)
        report(typed ? codeRefusedText : linkRefusedText, what + QStringLiteral("refused"));
    else
        report(unreachableText, what + QStringLiteral("unreachable"));
}

QCoro::Task<> AccountSignIn::adopt(Candidate candidate, AccountCheck::Answer answer)
{
    // The token comes from the answer, not from the candidate: for a redeemed code the candidate
    // holds only the stub.
    const QString token = answer.token;
    QString bind = candidate.bindCode;
    if (bind.isEmpty())
        bind = SignInLinks::stubDigits(Text::trimmed(candidate.token));
    // The service's word on the e-mail comes first, then the link's.
    const QString linkEmail = Text::trimmed(candidate.email).toLower();
    const QString email = hasAt(answer.email) ? answer.email : linkEmail;
    DeskSettings now;
    // An e-mail without "@" does not overwrite the settings' one, and an empty bind code leaves
    // the old one. Only an auth-code link clears a placeholder address.
    m_editSettings([&](DeskSettings &s) {
        if (hasAt(email))
            s.accountEmail = email;
        else if (candidate.kind == Kind::AuthCode
                 && AccountSession::placeholderEmails().contains(Text::trimmed(s.accountEmail).toLower()))
            s.accountEmail.clear();
        if (!bind.isEmpty())
            s.answerBindCode = bind;
        s.accountToken = token;
        s.signedIn = true;
        now = s;
    });
    if (hooks.saveSettings)
        hooks.saveSettings();

    // An auth-code link keeps only its own bind code in the session; the others what the
    // settings now hold.
    const QString sessionBind = candidate.kind == Kind::AuthCode ? bind : now.answerBindCode;
    const QString sessionEmail = now.accountEmail;
    QPointer self(this);
    // No issue time is passed, so saveSession() keeps the stored time for an unchanged token and
    // otherwise uses the present.
    const auto kept = co_await m_session.saveSession(token, sessionEmail, sessionBind, std::nullopt);
    Q_UNUSED(kept);
    if (!self)
        co_return;
    // The trace gets the token's length only, not its text.
    const QString len = QString::number(Text::graphemeCount(token));
    switch (candidate.kind) {
    case Kind::TypedCode:
        report(signedInText, QStringLiteral("account otp ok status=signed_in"));
        break;
    case Kind::AuthCode:
        report(signedInText, QStringLiteral("auth-code login ok len=") + len);
        break;
    case Kind::FamilyAuth:
        report(signedInText, QStringLiteral("family-auth deeplink accepted len=") + len);
        break;
    }
    // Runs last, when settings and session have been written, so the hooks meet the new login in
    // both.
    if (hooks.noteLogin)
        hooks.noteLogin(token, sessionEmail);
    if (hooks.kickPrefetch)
        hooks.kickPrefetch();
}
