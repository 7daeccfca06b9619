#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTemporaryDir>
#include <optional>

// A throwaway home for one test: HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME,
// XDG_RUNTIME_DIR, RODAZA_HOME and the trace folder (ZIZIVIZO_LIVE_DIR) all point into one
// temporary folder. Every variable it touches, through set() and unset() too, is restored
// when it goes out of scope.
class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();
    TestEnvironment(const TestEnvironment &) = delete;
    TestEnvironment &operator=(const TestEnvironment &) = delete;

    [[nodiscard]] QString root() const { return m_dir.path(); }
    [[nodiscard]] QString home() const;
    [[nodiscard]] QString dataHome() const;
    [[nodiscard]] QString rodazaHome() const;
    [[nodiscard]] QString traceFolder() const;
    [[nodiscard]] QString tracePath() const; // the status trace file
    // Makes a file below root() (folders as needed) and returns its full path.
    QString writeFile(const QString &relative, const QByteArray &bytes) const;

    void set(const char *name, const QString &value);
    void unset(const char *name);

private:
    void remember(const char *name);
    QTemporaryDir m_dir;
    QHash<QByteArray, std::optional<QByteArray>> m_saved;
};
