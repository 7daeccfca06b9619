/*
 * Builds small ONNX files in memory, parses them into a graph and runs that graph through
 * XnnModel, comparing the outputs with reference loops written here. Input goes to the runner
 * channel-last while the reference keeps ONNX's channel-first order, so the test converts between
 * the two. Further tests check that the builder and the parser refuse what they cannot handle and
 * name the reason. A graph has to parse before a model can be built from it.
 */
#include "Imaging/OnnxGraph.h"
#include "Imaging/XnnModel.h"
#include "OnnxBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

// The runner against plain loops over ONNX's own NCHW layout, on a graph of every kind of
// layer the hand models use, so a slip in moving weights or axes to channel-last shows.

namespace {

using namespace OnnxBytes;

// A channel-first picture: the value for channel ci, row y, column x sits at (ci * h + y) * w + x,
// so whole channels follow one another in v.
struct Blob {
    int c = 0, h = 0, w = 0; // batch 1
    std::vector<float> v;
    float &at(int ci, int y, int x) { return v[size_t((ci * h + y) * w + x)]; }
    float get(int ci, int y, int x) const
    {
        // Reading outside the picture gives 0, which is how conv() gets its zero padding without
        // building a larger picture.
        return y < 0 || x < 0 || y >= h || x >= w ? 0.f : v[size_t((ci * h + y) * w + x)];
    }
};

// The reference convolution, written as directly as possible. Weights are laid out as output
// channel, input channel within the group, kernel row, kernel column; an empty bias counts as
// zero.
Blob conv(const Blob &in, const std::vector<float> &weights, const std::vector<float> &bias, int out, int k,
          int stride, int top, int left, int bottom, int right, int group)
{
    // The division rounds down, as ONNX does by default. The first layer has height 7, padding 0
    // and 1, kernel 3 and stride 2: (7 + 0 + 1 - 3) / 2 + 1 = 3. Its width of 6 gives (6 + 0 + 1 -
    // 3) / 2 + 1 = 3 too.
    Blob o{out, (in.h + top + bottom - k) / stride + 1, (in.w + left + right - k) / stride + 1, {}};
    o.v.assign(size_t(o.c * o.h * o.w), 0.f);
    // With 4 inputs, 8 outputs and 4 groups, each group has 1 input and 2 outputs. Output channel
    // 5 then reads from input channel 5 / 2 * 1 = 2.
    const int perGroup = in.c / group, outPerGroup = out / group;
    for (int oc = 0; oc < out; ++oc)
        for (int y = 0; y < o.h; ++y)
            for (int x = 0; x < o.w; ++x) {
                float sum = bias.empty() ? 0.f : bias[size_t(oc)];
                for (int i = 0; i < perGroup; ++i)
                    for (int ky = 0; ky < k; ++ky)
                        for (int kx = 0; kx < k; ++kx)
                            sum += weights[size_t(((oc * perGroup + i) * k + ky) * k + kx)]
                                * in.get(oc / outPerGroup * perGroup + i, y * stride - top + ky, x * stride - left + kx);
                o.at(oc, y, x) = sum;
            }
    return o;
}

std::vector<float> randoms(size_t n, std::mt19937 &rng)
{
    // Values on both sides of zero make the Clip layer cut at its lower bound as well as pass
    // values through.
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<float> v(n);
    for (float &x : v)
        x = u(rng);
    return v;
}

OnnxGraph parsed(const std::string &bytes)
{
    std::string error;
    auto graph = OnnxGraph::parse(bytes, &error);
    EXPECT_TRUE(graph) << error;
    // On failure the expectation above has already recorded the error; the empty graph lets the
    // caller carry on without dereferencing nothing.
    return graph ? std::move(*graph) : OnnxGraph{};
}

}

TEST(XnnModel, RunsEveryKindOfLayerAsTheNchwLoopsDo)
{
    // A fixed seed gives the same weights in each run, so a failure can be repeated. The order of
    // the calls below matters too, since they draw from one generator.
    std::mt19937 rng(7);
    // Height 7 and width 6 differ on purpose of the check: swapped axes would change the shapes or
    // the values.
    const Blob x{3, 7, 6, randoms(3 * 7 * 6, rng)};
    const auto w1 = randoms(4 * 3 * 9, rng), b1 = randoms(4, rng);
    const auto w2 = randoms(8 * 9, rng), b2 = randoms(8, rng), c2 = randoms(8, rng);
    const auto w3 = randoms(4 * 10, rng), w4 = randoms(2 * 10, rng);
    const auto w5 = randoms(3 * 10, rng), b5 = randoms(3, rng);

    // The graph pads unevenly, uses a convolution with one input per group, adds a constant per
    // channel, pads along the channel axis and splits into two branches that are joined again. Its
    // second output takes the pooled picture through a dense layer, so p1 feeds three consumers.
    const std::string bytes = model(
        {node("Conv", {"x", "w1", "b1"}, "c1",
              {intsAttr("strides", {2, 2}), intsAttr("pads", {0, 0, 1, 1}), intsAttr("kernel_shape", {3, 3})}),
         node("Clip", {"c1"}, "r1", {floatAttr("min", 0), floatAttr("max", 0.5f)}),
         node("Conv", {"r1", "w2", "b2"}, "d1", {intsAttr("pads", {1, 1, 1, 1}), intAttr("group", 4)}),
         node("Add", {"c2", "d1"}, "a1"),
         node("Pad", {"a1"}, "p1", {intsAttr("pads", {0, 0, 0, 0, 0, 2, 0, 0})}),
         node("Conv", {"p1", "w3"}, "h1"),
         node("Transpose", {"h1"}, "t1", {intsAttr("perm", {0, 2, 3, 1})}),
         node("Reshape", {"t1", "s1"}, "q1"),
         node("Conv", {"p1", "w4"}, "h2"),
         node("Transpose", {"h2"}, "t2", {intsAttr("perm", {0, 2, 3, 1})}),
         node("Reshape", {"t2", "s2"}, "q2"),
         node("Concat", {"q1", "q2"}, "joined", {intAttr("axis", 2)}),
         node("Identity", {"joined"}, "heads"),
         node("GlobalAveragePool", {"p1"}, "g"),
         node("Flatten", {"g"}, "f", {intAttr("axis", 1)}),
         node("Gemm", {"f", "w5", "b5"}, "m", {intAttr("transB", 1)}),
         node("Sigmoid", {"m"}, "scores")},
        {floats("w1", {4, 3, 3, 3}, w1), floats("b1", {4}, b1), floats("w2", {8, 1, 3, 3}, w2),
         floats("b2", {8}, b2), floats("c2", {8, 1, 1}, c2), floats("w3", {4, 10, 1, 1}, w3),
         floats("w4", {2, 10, 1, 1}, w4), floats("w5", {3, 10}, w5), floats("b5", {3}, b5), ints("s1", {1, -1, 2}),
         ints("s2", {1, -1, 1})},
        {value("x", {1, 3, 7, 6})}, {value("heads", {1, 18, 3}), value("scores", {1, 3})});

    // The same in plain loops.
    Blob c1 = conv(x, w1, b1, 4, 3, 2, 0, 0, 1, 1, 1);
    for (float &v : c1.v)
        v = std::clamp(v, 0.f, 0.5f);
    Blob a1 = conv(c1, w2, b2, 8, 3, 1, 1, 1, 1, 1, 4);
    // The constant has shape [8, 1, 1] and is broadcast: each channel's one value is added to its
    // 9 pixels.
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < 9; ++i)
            a1.v[size_t(c * 9 + i)] += c2[size_t(c)];
    Blob p1{10, 3, 3, a1.v};
    // Pad's list holds four starts and then four ends, so the 2 in sixth place adds two channels
    // at the end. Channel-first, that is simply 2 * 9 = 18 zeros after the 72 values;
    // channel-last, the zeros have to go in after every pixel's 8 channels.
    p1.v.resize(90, 0.f);
    const Blob h1 = conv(p1, w3, {}, 4, 1, 1, 0, 0, 0, 0, 1), h2 = conv(p1, w4, {}, 2, 1, 1, 0, 0, 0, 0, 1);
    std::vector<float> heads; // [1, 18, 3]: h1 channel-last in pairs, each followed by h2's one value
    // The reshape turns each pixel's 4 channels of h1 into two pairs and its 2 channels of h2 into
    // two single values. Pixel (0, 1) therefore fills rows 2 and 3 of the 18, each with a pair
    // from h1 and one value from h2.
    for (int y = 0; y < 3; ++y)
        for (int xx = 0; xx < 3; ++xx) {
            heads.insert(heads.end(), {h1.get(0, y, xx), h1.get(1, y, xx)});
            heads.push_back(h2.get(0, y, xx));
            heads.insert(heads.end(), {h1.get(2, y, xx), h1.get(3, y, xx)});
            heads.push_back(h2.get(1, y, xx));
        }
    std::vector<float> scores(3);
    for (int o = 0; o < 3; ++o) {
        float sum = b5[size_t(o)];
        for (int c = 0; c < 10; ++c) {
            float mean = 0;
            for (int i = 0; i < 9; ++i)
                mean += p1.v[size_t(c * 9 + i)] / 9;
            // With transB set, w5 holds one row of 10 weights per output, which gives the index o
            // * 10 + c.
            sum += w5[size_t(o * 10 + c)] * mean;
        }
        scores[size_t(o)] = 1 / (1 + std::exp(-sum));
    }

    const OnnxGraph graph = parsed(bytes);
    std::string error;
    // The model is built for a fixed batch, height and width, and the buffer passed to run() has
    // to match them.
    const auto net = XnnModel::build(graph, 1, 7, 6, &error);
    ASSERT_TRUE(net) << error;
    std::vector<float> channelLast(x.v.size());
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 7; ++y)
            for (int xx = 0; xx < 6; ++xx)
                channelLast[size_t((y * 6 + xx) * 3 + c)] = x.get(c, y, xx);
    std::vector<XnnModel::Output> outs;
    ASSERT_TRUE(net->run(channelLast.data(), outs));
    ASSERT_EQ(outs.size(), 2u);
    EXPECT_EQ(outs[0].dims, (std::vector<int64_t>{1, 18, 3}));
    EXPECT_EQ(outs[1].dims, (std::vector<int64_t>{1, 3}));
    const std::vector<float> *expected[] = {&heads, &scores};
    // The outputs come in the order the graph declares them: the joined heads first, then the
    // scores.
    for (size_t k = 0; k < 2; ++k) {
        ASSERT_EQ(outs[k].values.size(), expected[k]->size());
        // The runner may add in another order than the loops, so the values are compared within a
        // small tolerance.
        for (size_t i = 0; i < outs[k].values.size(); ++i)
            EXPECT_NEAR(outs[k].values[i], (*expected[k])[i], 1e-4) << "output " << k << " value " << i;
    }
}

// Each case is a file that parses well and fails only when the model is built, with a message that
// names the obstacle.
TEST(XnnModel, RefusesWhatItCannotRunAndSaysWhat)
{
    const std::string input = value("x", {1, 4, 4, 4});
    const std::string weights = floats("w", {4, 2, 1, 1}, std::vector<float>(8, 1.f));
    struct Case {
        const char *name;
        std::string node;
        std::string output = value("y", {1, 4});
        std::string message;
    };
    // The refused grouping has 2 groups over 4 channels. The large graph above runs 4 groups over
    // 4 channels, so the group attribute alone is no reason to refuse.
    const Case cases[] = {
        {"an operation it does not know", node("Softplus", {"x"}, "y"), value("y", {1, 4}),
         "operation Softplus is not handled"},
        {"a grouped convolution", node("Conv", {"x", "w"}, "y", {intAttr("group", 2)}), value("y", {1, 4}),
         "grouped convolution"},
        {"a transpose to another order", node("Transpose", {"x"}, "y", {intsAttr("perm", {0, 1, 3, 2})}),
         value("y", {1, 4}), "transpose other than to channel-last"},
        {"an image as the output", node("Relu", {"x"}, "y"), value("y", {1, 4, 4, 4}), "output y is an image"},
        {"a value nobody made", node("Relu", {"nowhere"}, "y"), value("y", {1, 4}), "no value nowhere"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const OnnxGraph graph = parsed(model({c.node}, {weights}, {input}, {c.output}));
        std::string error;
        EXPECT_FALSE(XnnModel::build(graph, 1, 4, 4, &error));
        // The message is matched as a part, so the builder may add detail around it.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(OnnxGraph, ReadsNodesConstantsAndValues)
{
    // The values are picked for the encoding: 300 needs two varint bytes, -1 is a negative integer
    // and the dimension 0 must survive as a real entry.
    const std::string bytes = model({node("Clip", {"x"}, "y", {floatAttr("min", -1.5f), intsAttr("pads", {0, 2, 300})})},
                                    {floats("k", {2, 2}, {1, 2, 3, 4}), ints("s", {1, -1, 19})},
                                    {value("x", {1, 3, 0, 8}), value("k", {2, 2})}, {value("y", {1, 3})});
    const OnnxGraph graph = parsed(bytes);
    ASSERT_EQ(graph.nodes.size(), 1u);
    EXPECT_EQ(graph.nodes[0].op, "Clip");
    EXPECT_EQ(graph.nodes[0].inputs, std::vector<std::string>{"x"});
    EXPECT_EQ(graph.nodes[0].number("min", 0), -1.5f);
    // The node has no "max", so the caller's default of 6 comes back.
    EXPECT_EQ(graph.nodes[0].number("max", 6), 6.f);
    EXPECT_EQ(graph.nodes[0].ints("pads"), (std::vector<int64_t>{0, 2, 300}));
    EXPECT_EQ(graph.constants.at("k").floats, (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(graph.constants.at("s").ints, (std::vector<int64_t>{1, -1, 19}));
    // A constant listed among the inputs is not an input.
    ASSERT_EQ(graph.inputs.size(), 1u);
    EXPECT_EQ(graph.inputs[0].dims, (std::vector<int64_t>{1, 3, 0, 8}));
    EXPECT_EQ(graph.outputs[0].name, "y");
}

TEST(OnnxGraph, RefusesMalformedBytesWithAReason)
{
    // A small valid file with a node, a constant, an input and an output, which the cases below
    // cut short.
    const std::string good = model({node("Relu", {"x"}, "y")}, {floats("k", {2}, {1, 2})}, {value("x", {1, 1, 1, 1})},
                                   {value("y", {1, 1})});
    struct Case {
        const char *name;
        std::string bytes;
        std::string message;
    };
    // A varint holds at most 10 bytes, so 11 bytes with the continuation bit set can never be a
    // number. The group case has field 7 in the upper bits and wire type 3 in the lower three.
    const Case cases[] = {
        {"nothing", "", "no graph"},
        {"a graph cut short", good.substr(0, good.size() - 3), "runs past the end"},
        {"a number that never ends", std::string(11, '\xff'), "a number is too long"},
        {"a group field", varint(7 << 3 | 3), "unsupported wire type 3"},
        {"fewer values than the shape holds", model({}, {floats("k", {2, 2}, {1, 2, 3})}, {}, {}),
         "constant k holds the wrong number of values"},
        {"a constant of 32-bit integers", model({}, {floats("k", {1}, {1}, 6)}, {}, {}),
         "constant k has element type 6"},
        {"a node without an operation", model({bytesField(1, "x")}, {}, {}, {}), "a node has no operation"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(OnnxGraph::parse(c.bytes, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    // Every shorter piece of a good file is taken or refused, never read past its end.
    for (size_t n = 0; n < good.size(); ++n)
        (void)OnnxGraph::parse(good.substr(0, n));
}
