#pragma once
#include "Records/QuestionBox.h"
#include "Session/SessionController.h"

#include <QByteArray>
#include <QList>
#include <QRectF>

#include <optional>

#include <qcoro/qcorotask.h>

class ModelClient;

// With the automatic cut on, the model is asked every few seconds where the questions on the
// sheet are; its answer becomes the "auto" boxes "第 1 题", "第 2 题" … and, without a live
// outline, the paper outline around them. The picture intake schedules the cut; this feature
// runs it. Main thread.
class QuestionCutting : public SessionController {
    Q_OBJECT
public:
    explicit QuestionCutting(SessionStore &store);

    // The settings window's automatic-cut choice, when it applies the settings.
    void noteAutoCutChange(bool turnedOn);
    // One cut of the current picture.
    QCoro::Task<> finishCut();

    // The model client cuts go through; the desk's own unless given.
    void setModels(ModelClient *models) { m_models = models; }

    // The reply's question rectangles: a JSON array of objects whose values are all numbers
    // ("x", "y", "w", "h", a missing one 0); anything else, code fences included, is nothing.
    [[nodiscard]] static std::optional<QList<QRectF>> parseReply(const QByteArray &reply);

    inline static const QString systemText = QStringLiteral("只输出 JSON 数组，每项是 x,y,w,h，范围 0 到 1。不要写别的。");
    inline static const QString userText = QStringLiteral("标出卷面上每一道题的框。");
    static constexpr double jpegQuality = 0.6;
    static constexpr double timeout = 60;

private:
    void applyCut(const QList<QRectF> &rects);
    [[nodiscard]] ModelClient &models() const;

    ModelClient *m_models = nullptr;
    // One text check at a time: a cut never queues behind another cut's recognition.
    bool m_checking = false;
    // One model call at a time: a minute-long call per two-second cut would pile up.
    bool m_asking = false;
};
