#pragma once
#include "Dialog/DialogSkills.h"
#include "Session/SessionController.h"

#include <QString>
#include <QUuid>
#include <functional>

#include <qcoro/qcorotask.h>

class CapabilityHub;
class CapabilityStore;

// A model key pasted into the chat: the sentence shows with the key masked, the key goes only
// to the one vendor it belongs to (its prefix, else the vendor the settings name), is kept as
// a personal language-model item whose key lives only in the secret store, is tried with a
// short chat request and, when that passes, becomes the tutor's model (undone like the dialog
// skills' setting changes). A key that fails is removed again. The pupil sees one progress
// bubble that ends as one line. The key is never written to the transcript, a file or the
// trace. Main thread.
class SkillKeyInstall : public SessionController {
    Q_OBJECT
public:
    // Where a vendor's published base is reached; the base itself unless given.
    using Address = std::function<QString(const QString &vendorBase)>;
    // What the dialog skills lend: the said sentence and the desk's reply as local bubbles
    // (the reply's id), and one entry of their undo stack.
    struct Hooks {
        std::function<QUuid(const QString &said, const QString &reply)> reply;
        std::function<void(const QString &label, std::function<void()> restore)> pushUndo;
        // The settled line as this desk takes commands (typed where it has no microphone).
        std::function<QString(const QString &line)> wording;
    };

    explicit SkillKeyInstall(SessionStore &store);

    // key: the first key found in the sentence; shown: the sentence with every key masked.
    // Returns at once; the check and the installation run in a task.
    void applySkillKey(const QString &key, const QString &shown);
    // Stores, tries and selects the key of a successful probe; the line the pupil sees.
    [[nodiscard]] QCoro::Task<QString> installSkillKey(QString key, DialogSkills::SetupOutcome outcome);

    [[nodiscard]] Hooks &hooks() { return m_hooks; }
    void setAddress(Address address) { m_address = std::move(address); }

    inline static const QString undoLabel = QStringLiteral("模型");
    inline static const QString testFailedMiddle = QStringLiteral(" 认出了这把 Key，但试问失败：");
    inline static const QString notKeptTail = QStringLiteral(" 认出了这把 Key，但这台电脑没能把它存下来，没有切换");

    // "chat-" + the vendor's id: the personal row's own id.
    [[nodiscard]] static QString rowId(const QString &providerId);

    // The tutor's model becomes itemId (empty: the system model) with picked as given; both
    // are written under the store's choice lock, so no one sees one half done.
    static QCoro::Task<> chooseModel(CapabilityStore &caps, QString itemId, bool picked);
    // The undo of a switch of the tutor's model (undoLabel): the earlier choice and flag put
    // back. It runs to its end though the session be gone: the hub outlives it.
    [[nodiscard]] static std::function<void()> modelUndo(CapabilityHub &hub, const QString &selected, bool picked);

Q_SIGNALS:
    // The progress bubble got its final line (or was gone); for those who wait on the outcome.
    void keySettled(const QString &line);

private:
    QCoro::Task<> run(QString key, QUuid bubble);
    [[nodiscard]] QUuid reply(const QString &said, const QString &line);

    Hooks m_hooks;
    Address m_address;
};
