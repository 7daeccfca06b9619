#include "Support/Printers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <opencv2/dnn.hpp>

#include <cmath>

// The converted modelsDir against TensorFlow.js itself: reference.json holds outputs that the
// package's own tfjs modelsDir gave for fixed synthetic inputs (tools/handmodels/reference.mjs).

namespace {

const QString modelsDir = QStringLiteral(VOZE_HAND_MODELS_DIR);
const QString converter = QStringLiteral(VOZE_TEST_DATA_DIR "/../../../tools/handmodels/convert.py");

QJsonObject reference()
{
    QFile file(QStringLiteral(VOZE_TEST_DATA_DIR "/reference.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The formula of reference.mjs, as an NCHW blob.
cv::Mat picture(int size, float low, float high)
{
    const int dims[] = {1, 3, size, size};
    cv::Mat blob(4, dims, CV_32F);
    float *data = blob.ptr<float>();
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            for (int c = 0; c < 3; ++c) {
                const double wave = std::sin(0.05 * x + 0.031 * y * (c + 1) + c) * std::cos(0.023 * (x - y));
                data[(c * size + y) * size + x] = float(low + (high - low) * (0.5 + 0.5 * wave));
            }
    return blob;
}

struct Conversion {
    int exitCode = -1;
    QString errors;
};

Conversion convert(const QString &modelJson, const QString &out)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {converter, modelJson, out});
    python.waitForFinished(60000);
    return {python.exitStatus() == QProcess::NormalExit ? python.exitCode() : -1,
            QString::fromUtf8(python.readAllStandardError())};
}

}

TEST(HandModels, ConvertedModelsMatchTheOriginals)
{
    const QJsonObject all = reference();
    ASSERT_FALSE(all.isEmpty());
    for (const char *name : {"handdetect", "handlandmark-lite", "handlandmark-full"}) {
        SCOPED_TRACE(name);
        const QJsonObject model = all.value(QLatin1String(name)).toObject();
        const QJsonObject input = model.value(u"input").toObject();
        cv::dnn::Net net = cv::dnn::readNetFromONNX(QDir(modelsDir).filePath(QLatin1String(name) + QStringLiteral(".onnx")).toStdString());
        net.setInput(picture(input.value(u"size").toInt(), float(input.value(u"low").toDouble()),
                             float(input.value(u"high").toDouble())));
        const QJsonObject outputs = model.value(u"outputs").toObject();
        std::vector<cv::String> names;
        for (const QString &key : outputs.keys())
            names.push_back(key.toStdString());
        std::vector<cv::Mat> results;
        net.forward(results, names);
        ASSERT_EQ(results.size(), names.size());
        for (size_t k = 0; k < names.size(); ++k) {
            SCOPED_TRACE(names[k]);
            const QJsonObject expected = outputs.value(QString::fromStdString(names[k])).toObject();
            ASSERT_EQ(int(results[k].total()), expected.value(u"size").toInt());
            const float *values = results[k].ptr<float>();
            double worst = 0;
            for (const QJsonValue &sample : expected.value(u"samples").toArray()) {
                const QJsonArray pair = sample.toArray();
                worst = std::max(worst, std::abs(values[pair.at(0).toInt()] - pair.at(1).toDouble()));
            }
            // The palm logits reach a few hundred; float16 weights stay well inside this.
            EXPECT_LT(worst, 1e-3);
        }
    }
}

TEST(HandModels, ConverterRefusesWhatItCannotConvert)
{
    QTemporaryDir dir;
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const QByteArray input = R"({"op":"Placeholder","name":"input","attr":{"shape":{"shape":{"dim":[{"size":"1"},{"size":"8"},{"size":"8"},{"size":"3"}]}}}})";
    struct Case { const char *name; QByteArray nodes; QByteArray weights; QString message; };
    const Case cases[] = {
        {"an operation it does not know", input + R"(,{"op":"Softplus","name":"odd","input":["input"]})", "",
         QStringLiteral("operation Softplus is not handled")},
        {"weights shorter than the manifest", input, QByteArray(6, '\0'),
         QStringLiteral("weight files hold 6 bytes, the manifest names 8")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray manifest = c.weights.isEmpty()
            ? QByteArray(R"([{"paths":[],"weights":[]}])")
            : QByteArray(R"([{"paths":["w.bin"],"weights":[{"name":"k","shape":[4],"dtype":"float32","quantization":{"dtype":"float16"}}]}])");
        write(QStringLiteral("w.bin"), c.weights);
        write(QStringLiteral("model.json"), R"({"format":"graph-model","modelTopology":{"node":[)" + c.nodes
                                                 + R"(]},"weightsManifest":)" + manifest + "}");
        const QString out = dir.filePath(QStringLiteral("model.onnx"));
        const Conversion run = convert(dir.filePath(QStringLiteral("model.json")), out);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.errors.contains(c.message)) << run.errors.toStdString();
        EXPECT_FALSE(QFile::exists(out));
    }
}
