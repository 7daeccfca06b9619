/*
 * Checks the hand models at both ends of their conversion. The first test loads each ONNX file
 * into a graph, builds a runnable net from it, feeds it a computed picture and compares sampled
 * outputs with recorded numbers; the recorded data also sets the picture's size and value range.
 * The second test writes tiny graph models into a temporary folder, runs the converter script on
 * them as a child process, and expects an error message and no output file.
 */
#include "Imaging/OnnxGraph.h"
#include "Imaging/XnnModel.h"
#include "Support/Printers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

// The converted models, run as the desk runs them, against TensorFlow.js itself: reference.json
// holds outputs that the package's own tfjs models gave for fixed synthetic inputs
// (tools/handmodels/reference.mjs).

namespace {

const QString modelsDir = QStringLiteral(VOZE_HAND_MODELS_DIR);
const QString converter = QStringLiteral(VOZE_TEST_DATA_DIR "/../../../tools/handmodels/convert.py");

// Gives an empty object when the file cannot be opened or holds no JSON object, so a caller has to
// check for that before looking anything up.
QJsonObject reference()
{
    QFile file(QStringLiteral(VOZE_TEST_DATA_DIR "/reference.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The formula of reference.mjs, channel-last.
std::vector<float> picture(int size, float low, float high)
{
    std::vector<float> data(size_t(size) * size * 3);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            for (int c = 0; c < 3; ++c) {
                // The wave stays within -1 and 1, so the values stay between low and high. At x =
                // y = c = 0 it is 0, which gives the midpoint. The channel shifts the phase and
                // changes the vertical frequency, so the three channels differ.
                const double wave = std::sin(0.05 * x + 0.031 * y * (c + 1) + c) * std::cos(0.023 * (x - y));
                // With size 8, the value for y 1, x 2, c 1 lands at (8 + 2) * 3 + 1 = 31.
                data[(size_t(y) * size + x) * 3 + c] = float(low + (high - low) * (0.5 + 0.5 * wave));
            }
    return data;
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
    // A crashed interpreter gives -1, which cannot pass for the exit code 1 of a refusal.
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
        std::string error;
        const auto graph = OnnxGraph::readFile(
            QDir(modelsDir).filePath(QLatin1String(name) + QStringLiteral(".onnx")).toStdString(), &error);
        ASSERT_TRUE(graph) << error;
        const int size = input.value(u"size").toInt();
        const auto net = XnnModel::build(*graph, 1, size, size, &error);
        ASSERT_TRUE(net) << error;
        std::vector<XnnModel::Output> results;
        ASSERT_TRUE(net->run(picture(size, float(input.value(u"low").toDouble()),
                                       float(input.value(u"high").toDouble())).data(), results));
        const QJsonObject outputs = model.value(u"outputs").toObject();
        // Results are looked up below by their position in the graph's outputs, so both lists must
        // be equally long.
        ASSERT_EQ(results.size(), graph->outputs.size());
        for (const QString &key : outputs.keys()) {
            SCOPED_TRACE(key.toStdString());
            const auto named = std::find_if(graph->outputs.begin(), graph->outputs.end(),
                                            [&](const OnnxGraph::Value &v) { return v.name == key.toStdString(); });
            ASSERT_NE(named, graph->outputs.end());
            const size_t k = size_t(named - graph->outputs.begin());
            const QJsonObject expected = outputs.value(key).toObject();
            ASSERT_EQ(int(results[k].values.size()), expected.value(u"size").toInt());
            const float *values = results[k].values.data();
            double worst = 0;
            // Each sample is an index and its expected value: [5, 0.25] against a computed 0.2504
            // is off by 0.0004, within the limit.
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
    // A failed ASSERT_TRUE leaves only this lambda, not the test. The file is closed on return, so
    // its bytes are written out before the converter starts.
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
        // Four values stored as float16 need 4 * 2 = 8 bytes, while the second case supplies 6.
        // Without weights, the manifest names no file.
        const QByteArray manifest = c.weights.isEmpty()
            ? QByteArray(R"([{"paths":[],"weights":[]}])")
            : QByteArray(R"([{"paths":["w.bin"],"weights":[{"name":"k","shape":[4],"dtype":"float32","quantization":{"dtype":"float16"}}]}])");
        write(QStringLiteral("w.bin"), c.weights);
        write(QStringLiteral("model.json"), R"({"format":"graph-model","modelTopology":{"node":[)" + c.nodes
                                                 + R"(]},"weightsManifest":)" + manifest + "}");
        const QString out = dir.filePath(QStringLiteral("model.onnx"));
        const Conversion run = convert(dir.filePath(QStringLiteral("model.json")), out);
        // Python also exits with 1 on an uncaught exception, so the message check is what ties the
        // failure to the expected cause.
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.errors.contains(c.message)) << run.errors.toStdString();
        // Both cases share one folder, so an output left by the first would also fail the second.
        EXPECT_FALSE(QFile::exists(out));
    }
}
