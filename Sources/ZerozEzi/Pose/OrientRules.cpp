/*
 * Matches a spoken sentence against fixed phrase lists and words the hints about straightening.
 * spokenAction folds the sentence once and searches the lists from the most specific to the least,
 * and the first hit decides. mayAutoTurn and confirmsText judge only their arguments, so the
 * caller has to remember whether text has confirmed the picture.
 */
#include "Pose/OrientRules.h"


namespace {

// Works on whole code points, so no surrogate pair is split. "请把画面， 摆正！" becomes "请把画面摆正"; signs
// that Unicode counts as symbols, such as +, stay.
QString folded(const QString &text)
{
    QList<uint> kept;
    for (uint c : text.toLower().toUcs4()) {
        if (!QChar::isSpace(c) && !QChar::isPunct(c))
            kept.append(c);
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(kept.constData()), kept.size());
}

bool containsAny(const QString &text, const QStringList &phrases)
{
    for (const QString &phrase : phrases) {
        if (text.contains(phrase))
            return true;
    }
    return false;
}

}

QString OrientRules::hint()
{
    return QStringLiteral("画面不正？点「一键自动摆正」或说「把画面摆正」。");
}

QString OrientRules::lockedHint()
{
    return QStringLiteral("方向已锁定：以后不会再自动转画面。要改时点「一键自动摆正」或说「把画面摆正」。");
}

QString OrientRules::forDesk(QString text, bool microphone)
{
    if (microphone)
        return text;
    // The form with the comma goes first, as the shorter one alone would leave "，" before the full
    // stop. Both must match the wording of the hints, or the spoken command stays in the tip.
    text.replace(QStringLiteral("，或说「把画面摆正」"), QString());
    text.replace(QStringLiteral("或说「把画面摆正」"), QString());
    return text;
}

const QStringList &OrientRules::spokenPhrases()
{
    // The lists are searched in folded text, so a phrase with a blank, punctuation or a capital
    // would never match.
    static const QStringList phrases{
        QStringLiteral("摆正"), QStringLiteral("画面歪"), QStringLiteral("画面倒"), QStringLiteral("画面反了"),
        QStringLiteral("画面是反的"), QStringLiteral("画面是倒的"), QStringLiteral("画面方向"),
        QStringLiteral("方向不对"), QStringLiteral("转正"), QStringLiteral("机位检测"), QStringLiteral("检测机位"),
        QStringLiteral("自动检测方向"), QStringLiteral("画面不正"), QStringLiteral("画面校正"),
        QStringLiteral("校正画面"), QStringLiteral("纠正画面"), QStringLiteral("矫正画面"),
        QStringLiteral("画面纠正"), QStringLiteral("画面矫正"), QStringLiteral("自动校正"),
        QStringLiteral("自动纠正"), QStringLiteral("自动矫正"), QStringLiteral("校正方向"),
        QStringLiteral("方向校正"), QStringLiteral("纠正方向"),
    };
    return phrases;
}

const QStringList &OrientRules::lockPhrases()
{
    static const QStringList phrases{
        QStringLiteral("锁定当前方向"), QStringLiteral("锁定方向"), QStringLiteral("锁定画面方向"),
        QStringLiteral("锁定画面"), QStringLiteral("锁住方向"), QStringLiteral("锁住画面"),
        QStringLiteral("方向锁定"), QStringLiteral("别再自动摆正"), QStringLiteral("不要再自动摆正"),
        QStringLiteral("别再自动转"), QStringLiteral("不要再自动转"),
    };
    return phrases;
}

const QStringList &OrientRules::unlockPhrases()
{
    static const QStringList phrases{
        QStringLiteral("解锁方向"), QStringLiteral("解锁画面"), QStringLiteral("解除锁定"),
        QStringLiteral("取消锁定"), QStringLiteral("取消方向锁定"), QStringLiteral("解除方向锁定"),
        QStringLiteral("恢复自动摆正"), QStringLiteral("恢复自动转"),
    };
    return phrases;
}

std::optional<OrientRules::SpokenAction> OrientRules::spokenAction(const QString &text)
{
    const QString t = folded(text);
    // Unlock phrases contain lock phrases, and lock phrases straighten phrases.
    if (containsAny(t, unlockPhrases()))
        return SpokenAction::Unlock;
    // "不要再自动转正" also contains 转正; with the straighten list asked first it would turn the picture.
    if (containsAny(t, lockPhrases()))
        return SpokenAction::Lock;
    if (containsAny(t, spokenPhrases()))
        return SpokenAction::Straighten;
    return std::nullopt;
}

bool OrientRules::isSpokenStraighten(const QString &text)
{
    return spokenAction(text) == SpokenAction::Straighten;
}

bool OrientRules::mayAutoTurn(bool textConfirmed, const QString &source, int delta)
{
    // A step of 0 passes even from hands, since nothing turns.
    return !(textConfirmed && source == QLatin1String("hands") && delta != 0);
}

bool OrientRules::confirmsText(const QString &source, int rows)
{
    return source == QLatin1String("ocr") && rows >= minConfirmTextRows;
}

QString OrientRules::boardHint()
{
    return QStringLiteral("画面不正？在「设置 → 画面」点「一键自动摆正」，或说「把画面摆正」。");
}

QString OrientRules::withHint(const QString &status, bool locked, bool idle)
{
    if (locked || !idle)
        return status;
    // Joined without a separator, so status has to end its own sentence.
    return status + boardHint();
}
