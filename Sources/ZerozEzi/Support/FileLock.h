#pragma once
#include <QString>

// Holds an exclusive lock on "<path>.lock" (made 0600 when missing) for its lifetime; writers
// of one file, in this process or others, that all take it around their read-modify-write never
// lose each other's change. Waits for the lock; held() is false when the lock file could not be
// opened (its folder missing).
class FileLock {
public:
    explicit FileLock(const QString &path);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    [[nodiscard]] bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};
