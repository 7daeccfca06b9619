#pragma once
#include "Services/Keyring.h"
#include "Support/AsyncLock.h"

#include <QJsonObject>

// The desk's secrets: in the keyring whenever a Secret Service answers; only while none answers
// in one file instead, "secrets.json" at the path given, 0600 from its first byte in a 0700
// folder and replaced whole on every change. The first call of a run that reaches a Secret
// Service moves what the file holds into it and deletes the file, and so does the first call
// after a keyring that went unanswered answers again. Every change of the file is read, made
// and written under a lock beside it ("secrets.json.lock"), so desks and helpers writing at
// once lose none of each other's entries. While none answers, a
// removal reaches only the file: what the keyring kept from an earlier run is never removed
// on the word of a run that could not read it. A keyring that answers and refuses an entry
// keeps it out of the file as well. Whether a Secret Service answers is asked once per run
// (Keyring); a keyring that went unanswered is left alone as Keyring says. Values reach no
// log and no trace. For one thread with a running event loop; calls take turns.
class KeyringOrFile final : public SecretStore {
public:
    inline static const QString fileName = QStringLiteral("secrets.json");

    // firstWait, busAway: as Keyring's.
    explicit KeyringOrFile(QString path, std::chrono::milliseconds timeout = std::chrono::seconds(5),
                           std::optional<std::chrono::milliseconds> firstWait = std::nullopt,
                           Keyring::BusAway busAway = {});

    QCoro::Task<std::optional<QString>> read(QString service, QString account) override;
    QCoro::Task<bool> write(QString service, QString account, QString secret) override;
    QCoro::Task<bool> remove(QString service, QString account) override;
    [[nodiscard]] bool answering() const override { return m_keyring.answering(); }
    void askAgain() override { m_keyring.askAgain(); }
    [[nodiscard]] bool withheld() const override { return m_keyring.withheld(); }
    [[nodiscard]] Unknown unknownAs() const override { return m_keyring.unknownAs(); }
    void askForPupil() override { m_keyring.askForPupil(); }

    // True once no Secret Service answered this run: new secrets then go to the file.
    [[nodiscard]] bool keyringAbsent() const { return !m_keyring.isAvailable(); }
    [[nodiscard]] QString path() const { return m_path; }
    // The file was there but could not be read when the store was made (kept aside, or left
    // where it could not be moved): what it held, the pupil's keys, is gone until given again.
    [[nodiscard]] bool unreadableAtStart() const { return m_unreadableAtStart; }

private:
    struct File {
        bool usable = true; // false: something is there that is no readable JSON object
        QJsonObject entries; // service -> {account -> secret}
    };
    [[nodiscard]] File loadFile() const;
    // A file that is there but no readable JSON object moves aside when the store is made,
    // as the desk's other records do at start: it may hold what a newer desk wrote.
    void setAsideDamagedFile();
    // Reads the file, edits its entries and writes them back when they changed, under the lock.
    [[nodiscard]] bool changeFile(const std::function<void(QJsonObject &entries)> &edit) const;
    QCoro::Task<> moveIntoKeyring();

    Keyring m_keyring;
    QString m_path;
    AsyncLock m_lock;
    bool m_settled = false;
    bool m_unreadableAtStart = false;
    QObject m_listening; // what it hears from its keyring ends with it
};
