#pragma once
#include "Imaging/QuestionTextGate.h"
#include "MultiPage/MultiShotRules.h"
#include "Session/SessionController.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QKeyEvent;
class RecognitionPool;

// What a running capture keeps besides the published state: the last tick's 16 x 16 luma grid,
// the fingerprint of the page the text check refused last, the tick timer, and which capture
// this is (a shot still being read when its capture ended must not land in the next one).
struct MultiShotRuntime {
    QByteArray lastPatch;
    std::optional<quint64> lastRejectedHash;
    std::unique_ptr<QObject> timer; // stops when dropped
    quint64 generation = 0;         // moves on at every start and end
};

// Several pages shot into one question: automatic shots once the picture has settled after a
// page turn, manual shots, a text check of every page off the main thread, undo and cancel,
// and the finish that joins the thumbnails into one sheet for the transcript and asks with
// the full pages. The rules are MultiShotState's; this drives them from the board picture.
// Main thread.
class MultiShot : public SessionController {
    Q_OBJECT
public:
    // Starts a repeating call every `interval` until the returned object is dropped; the call
    // goes nowhere once `guard` is gone. Tests tick by hand.
    using Repeat = std::function<std::unique_ptr<QObject>(std::chrono::milliseconds interval, QObject *guard,
                                                          std::function<void()> call)>;

    explicit MultiShot(SessionStore &store);
    ~MultiShot() override;

    void setRepeat(Repeat repeat) { m_repeat = std::move(repeat); }

    // Starts a capture; a running one begins again with no pages.
    void startMultiShot(const MultiShotGoal &goal, std::optional<int> targetPages);
    // Takes the board picture as a page, after its text check.
    void multiShotShoot(bool manual);
    // Removes the given 1-based page, or the last one.
    void multiShotUndo(std::optional<int> oneBasedPage);
    // Ends the capture without asking.
    void multiShotCancel();
    // Ends the capture and asks with every page.
    void multiShotFinish(const QString &extraNote);
    // A typed or spoken sentence; true when the running capture took it (every sentence, while
    // one runs).
    bool handleMultiShotInput(const QString &sentence);
    // Return and keypad Enter shoot, Backspace undoes, G finishes; true when taken. A composer
    // holding text keeps its keys.
    bool handleMultiShotKey(const QKeyEvent &event, const QString &token, bool typingInChat);

    static constexpr std::chrono::milliseconds tickInterval{250};
    static constexpr int pageLongEdge = 1600;
    static constexpr int thumbnailLongEdge = 320;
    static constexpr double pageQuality = 0.85;
    static constexpr double thumbnailQuality = 0.72;
    inline static const QString noPictureLine = QStringLiteral("没有可用的画面，请先接入或导入作业页");
    inline static const QString nothingToUndoLine = QStringLiteral("当前没有可撤回的照片");
    inline static const QString cancelledLine = QStringLiteral("已退出多页拍摄");
    inline static const QString noPagesLine = QStringLiteral("还没拍任何照片，按 Enter 拍第一张或 Esc 取消");
    inline static const QString timedOutLine = QStringLiteral("长时间未拍页，已自动退出多页拍摄");
    // "画面稳定，2 秒后自动拍（按 Enter 立即拍）"
    [[nodiscard]] static QString countdownLine(int seconds);

private:
    struct Page {
        QImage picture;
        QByteArray jpeg;
        QByteArray thumbnail;
        quint64 dhash = 0;
    };
    [[nodiscard]] static std::optional<Page> pageOf(const QImage &picture);
    [[nodiscard]] static quint64 dhashOf(const QImage &picture);
    void tickMultiShot();
    QCoro::Task<> checkAndAdd(Page page, bool manual, bool sameView, quint64 generation);
    void resetRuntime();

    MultiShotRuntime m_runtime;
    Repeat m_repeat;
    std::unique_ptr<RecognitionPool> m_recognition;
};
