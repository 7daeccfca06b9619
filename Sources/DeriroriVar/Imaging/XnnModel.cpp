/*
 * Builds an XNNPACK runtime from a parsed ONNX graph for one fixed input size and runs it on float
 * pictures. build() makes a Plan, which first finds the values needed after a run, then adds one
 * XNNPACK operator per node in graph order, tracking each value's id, shape and layout by name.
 * Images are held channel-last, so weights, pads and shapes are rearranged on the way in. Concat
 * is not given to XNNPACK: run() invokes the runtime, joins those parts itself and copies the
 * outputs out. Whatever the builder cannot map exactly throws Failed, which build() turns into a
 * null result with a reason.
 */
#include "Imaging/XnnModel.h"

#include "Imaging/OnnxGraph.h"

#include <xnnpack.h>

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <set>

namespace {

// Given as both output limits, negated for the lower one, it leaves an operator's results
// unclamped.
constexpr float noLimit = std::numeric_limits<float>::infinity();

// Thrown from any depth while a plan is built and caught in build(), so the node handlers need no
// error returns.
struct Failed {
    std::string why;
};

void check(xnn_status status, const std::string &what)
{
    if (status != xnn_status_success)
        throw Failed{what + ": XNNPACK status " + std::to_string(int(status))};
}

// An empty shape counts as 1, a single number; any side of 0 makes the whole count 0, which
// define() refuses.
size_t count(const std::vector<size_t> &dims)
{
    return std::accumulate(dims.begin(), dims.end(), size_t(1), std::multiplies<>());
}

// Output side of a convolution or pooling window; 0 when the window does not fit.
size_t windowed(size_t input, int64_t before, int64_t after, int64_t kernel, int64_t stride, int64_t dilation = 1)
{
    // The span is what a dilated kernel covers: kernel 3 with dilation 2 covers 5. For input 224,
    // pads 0 and 1, kernel 3 and stride 2 the result is (225 - 3) / 2 + 1 = 112; the division
    // drops a last partial step.
    const int64_t span = dilation * (kernel - 1) + 1;
    const int64_t padded = int64_t(input) + before + after;
    if (stride < 1 || kernel < 1 || padded < span)
        return 0;
    return size_t((padded - span) / stride + 1);
}

}

// All that is known about the graph while it is translated, and what run() needs later: the
// external buffers, the joins and the output names. It has to outlive the runtime, which reads the
// weights held in statics; the model's destructor deletes the runtime in its body, before its
// members go.
struct XnnModel::Plan {
    // A tensor of the graph as XNNPACK holds it: an image is [N, H, W, C] for ONNX's
    // [N, C, H, W]; anything else keeps ONNX's shape.
    struct Value {
        uint32_t id = XNN_INVALID_VALUE_ID; // none for what is joined after the run
        std::vector<size_t> dims;
        // Tells the handlers whether dims are in channel-last order and have to be mapped before
        // they are compared with ONNX axes. Transpose clears it without moving any data.
        bool image = false;
    };
    // A tensor XNNPACK writes into memory of ours. The buffer gets its full size when the value is
    // defined and is reused by each run.
    struct External {
        uint32_t id = 0;
        std::vector<float> values;
    };
    // One Concat to be carried out after the run. The axis is already counted from the front, and
    // the inputs keep the node's names, which may be aliases.
    struct Join {
        std::vector<std::string> inputs;
        std::string output;
        size_t axis = 0;
    };

    // Read while the plan is built; run() works from the other members and does not go back to the
    // graph.
    const OnnxGraph &graph;
    xnn_subgraph_t subgraph = nullptr;
    std::map<std::string, std::string> aliases; // names that are another value under a new name
    // Holds root names, never aliases, and must be filled before the first define(), which looks
    // here to decide whether a tensor gets a buffer.
    std::set<std::string> externalNames;
    std::map<std::string, Value> values;
    std::deque<std::vector<float>> statics; // weights in XNNPACK's layouts, alive as long as the runtime
    std::map<std::string, External> externals;
    std::vector<Join> joins;
    // Root names in the order of the graph's outputs, which is also the order in which run()
    // returns them.
    std::vector<std::string> outputs;
    uint32_t inputId = 0;
    // External id 0 belongs to the input, so outputs count from 1.
    uint32_t nextExternal = 1;

    explicit Plan(const OnnxGraph &g)
        : graph(g)
    {
    }
    ~Plan()
    {
        if (subgraph)
            xnn_delete_subgraph(subgraph);
    }

    [[nodiscard]] std::string root(std::string name) const
    {
        // Follows a chain to its end: with c an Identity of b and b an Identity of a, c gives a.
        for (auto found = aliases.find(name); found != aliases.end(); found = aliases.find(name))
            name = found->second;
        return name;
    }

    const Value &value(const std::string &name) const
    {
        // Values are entered as their nodes are added, so a node that comes before the one
        // producing its input fails here. The graph's nodes therefore have to be in order of use.
        const auto found = values.find(root(name));
        if (found == values.end())
            throw Failed{"no value " + name};
        return found->second;
    }
    // Aliases are not followed here, and Identity itself accepts only a computed value or the
    // input, so a constant passed through Identity makes the build fail.
    const OnnxGraph::Tensor &constant(const std::string &name) const
    {
        const auto found = graph.constants.find(name);
        if (found == graph.constants.end())
            throw Failed{"not a constant: " + name};
        return found->second;
    }
    [[nodiscard]] bool isConstant(const std::string &name) const { return graph.constants.contains(name); }

    uint32_t staticTensor(std::vector<float> data, const std::vector<size_t> &dims)
    {
        // XNNPACK gets only a pointer and a shape, so a mismatch would let it read past the data.
        // A bias of 16 values for 32 channels is stopped here.
        if (data.size() != count(dims))
            throw Failed{"constant of the wrong size"};
        // XNNPACK keeps the pointer and does not copy the values, so the data first moves to where
        // it will stay and the pointer is taken from there. Entries must not be altered or dropped
        // while the runtime exists.
        statics.push_back(std::move(data));
        uint32_t id = 0;
        check(xnn_define_tensor_value(subgraph, xnn_datatype_fp32, dims.size(), dims.data(), statics.back().data(),
                                      XNN_INVALID_VALUE_ID, 0, &id),
              "a constant");
        return id;
    }

    uint32_t define(const std::string &name, std::vector<size_t> dims, bool image)
    {
        // This is where a window that does not fit ends: windowed() gives 0 for that side and the
        // build fails with the tensor's name.
        if (count(dims) == 0)
            throw Failed{name + " would be empty"};
        uint32_t id = 0;
        const bool external = externalNames.contains(name);
        // Only values read after the run take an external id; the rest stay inside XNNPACK, which
        // manages their memory itself.
        const uint32_t externalId = external ? nextExternal++ : XNN_INVALID_VALUE_ID;
        check(xnn_define_tensor_value(subgraph, xnn_datatype_fp32, dims.size(), dims.data(), nullptr, externalId,
                                      external ? XNN_VALUE_FLAG_EXTERNAL_OUTPUT : 0, &id),
              name);
        if (external)
            externals[name] = {id, std::vector<float>(count(dims))};
        values[name] = {id, std::move(dims), image};
        return id;
    }

    // Names that are read after the run: the graph's outputs and what the joins take.
    void findExternals()
    {
        // Identity adds no operator. Its output becomes another name for its input, and this pass
        // has to finish before need() resolves names.
        for (const OnnxGraph::Node &node : graph.nodes)
            if (node.op == "Identity" && node.inputs.size() == 1 && node.outputs.size() == 1)
                aliases[node.outputs[0]] = node.inputs[0];
        // Concat results are collected first because XNNPACK never computes them. They must not be
        // listed as external, or build() would later miss their buffers.
        std::set<std::string> joined;
        for (const OnnxGraph::Node &node : graph.nodes)
            if (node.op == "Concat" && node.outputs.size() == 1)
                joined.insert(node.outputs[0]);
        auto need = [&](const std::string &name) {
            const std::string r = root(name);
            if (!joined.contains(r))
                externalNames.insert(r);
        };
        // A Concat fed by another Concat needs no buffer for that part, since run() will have the
        // joined values by then; need() leaves it out.
        for (const OnnxGraph::Node &node : graph.nodes)
            if (node.op == "Concat")
                for (const std::string &input : node.inputs)
                    need(input);
        for (const OnnxGraph::Value &output : graph.outputs) {
            need(output.name);
            outputs.push_back(root(output.name));
        }
    }

    // A constant that an image is added to or multiplied by: per channel or one number.
    std::vector<size_t> broadcastDims(const OnnxGraph::Tensor &c, const Value &x) const
    {
        if (!x.image)
            return {c.dims.begin(), c.dims.end()};
        // For an image only the number of values decides, as [1, C, 1, 1] and [C, 1, 1] both stand
        // for one value per channel. A shape of just {C} lines up with the last axis, which is the
        // channel in NHWC; ONNX's own shape would line up with the wrong axes.
        const size_t n = c.floats.size();
        if (n == 1)
            return {1};
        if (n != x.dims[3])
            throw Failed{"a per-channel constant of the wrong size"};
        return {n};
    }

    // Defines a convolution in one of two forms, full (group 1) or depthwise (one group per input
    // channel); other groupings are refused. Output sides come from windowed(), bias is optional,
    // and the weights are reordered because XNNPACK expects the channel as the innermost axis.
    void conv(const OnnxGraph::Node &node)
    {
        const Value &x = value(node.inputs.at(0));
        const OnnxGraph::Tensor &w = constant(node.inputs.at(1));
        if (!x.image || w.dims.size() != 4)
            throw Failed{node.name + ": not a 2D convolution"};
        const auto pads = node.ints("pads", {0, 0, 0, 0});
        const auto strides = node.ints("strides", {1, 1});
        const auto dilations = node.ints("dilations", {1, 1});
        const int64_t group = node.integer("group", 1);
        if (pads.size() != 4 || strides.size() != 2 || dilations.size() != 2)
            throw Failed{node.name + ": odd attributes"};
        const size_t out = size_t(w.dims[0]), perGroup = size_t(w.dims[1]);
        const size_t kh = size_t(w.dims[2]), kw = size_t(w.dims[3]);
        const size_t in = x.dims[3];
        // ONNX lists pads as top, left, bottom, right, so height takes pads 0 and 2 and width 1
        // and 3.
        std::vector<size_t> outDims{x.dims[0], windowed(x.dims[1], pads[0], pads[2], int64_t(kh), strides[0], dilations[0]),
                                    windowed(x.dims[2], pads[1], pads[3], int64_t(kw), strides[1], dilations[1]), out};
        uint32_t bias = XNN_INVALID_VALUE_ID;
        // ONNX marks an optional input left out in the middle of the list by an empty name, so
        // both the count and the name are checked.
        if (node.inputs.size() > 2 && !node.inputs[2].empty())
            bias = staticTensor(constant(node.inputs[2]).floats, {out});
        const uint32_t y = define(node.outputs.at(0), outDims, true);
        const auto &wf = w.floats;
        if (group == 1 && perGroup == in) {
            // [O, I, kh, kw] -> [O, kh, kw, I]
            std::vector<float> f(wf.size());
            // Here r runs over the kernel's cells row by row. With 3 input channels and a 2 x 2
            // kernel, output 0, input 1, cell 2 is read from (0 * 3 + 1) * 4 + 2 = 6 and written
            // to (0 * 4 + 2) * 3 + 1 = 7.
            for (size_t o = 0; o < out; ++o)
                for (size_t i = 0; i < in; ++i)
                    for (size_t r = 0; r < kh * kw; ++r)
                        f[(o * kh * kw + r) * in + i] = wf[(o * in + i) * kh * kw + r];
            const uint32_t filter = staticTensor(std::move(f), {out, kh, kw, in});
            // XNNPACK takes the padding as top, right, bottom, left, hence the pads in the order
            // 0, 3, 2, 1. The same order returns in the other windowed operators.
            check(xnn_define_convolution_2d(subgraph, uint32_t(pads[0]), uint32_t(pads[3]), uint32_t(pads[2]),
                                            uint32_t(pads[1]), uint32_t(kh), uint32_t(kw), uint32_t(strides[0]),
                                            uint32_t(strides[1]), uint32_t(dilations[0]), uint32_t(dilations[1]), 1, in,
                                            out, -noLimit, noLimit, x.id, filter, bias, y, 0),
                  node.name);
        } else if (size_t(group) == in && perGroup == 1 && out % in == 0) {
            // [O, 1, kh, kw] -> [1, kh, kw, O]
            std::vector<float> f(wf.size());
            // With 3 outputs and a 2 x 2 kernel, output 1, cell 2 moves from 1 * 4 + 2 = 6 to 2 *
            // 3 + 1 = 7. Several outputs per input channel are allowed: out / in is passed as the
            // depth multiplier.
            for (size_t o = 0; o < out; ++o)
                for (size_t r = 0; r < kh * kw; ++r)
                    f[r * out + o] = wf[o * kh * kw + r];
            const uint32_t filter = staticTensor(std::move(f), {1, kh, kw, out});
            check(xnn_define_depthwise_convolution_2d(
                      subgraph, uint32_t(pads[0]), uint32_t(pads[3]), uint32_t(pads[2]), uint32_t(pads[1]), uint32_t(kh),
                      uint32_t(kw), uint32_t(strides[0]), uint32_t(strides[1]), uint32_t(dilations[0]),
                      uint32_t(dilations[1]), uint32_t(out / in), in, -noLimit, noLimit, x.id, filter, bias, y, 0),
                  node.name);
        } else {
            throw Failed{node.name + ": grouped convolution"};
        }
    }

    // A transposed convolution without groups or dilation. Its ONNX weights start with the input
    // channels, the reverse of Conv, so the first weight dimension is what must match the
    // picture's channels.
    void deconv(const OnnxGraph::Node &node)
    {
        const Value &x = value(node.inputs.at(0));
        const OnnxGraph::Tensor &w = constant(node.inputs.at(1));
        if (!x.image || w.dims.size() != 4 || size_t(w.dims[0]) != x.dims[3] || node.integer("group", 1) != 1)
            throw Failed{node.name + ": not a plain transposed convolution"};
        const auto pads = node.ints("pads", {0, 0, 0, 0});
        const auto strides = node.ints("strides", {1, 1});
        const auto extra = node.ints("output_padding", {0, 0});
        if (pads.size() != 4 || strides.size() != 2 || extra.size() != 2
            || node.ints("dilations", {1, 1}) != std::vector<int64_t>{1, 1})
            throw Failed{node.name + ": odd attributes"};
        const size_t in = size_t(w.dims[0]), out = size_t(w.dims[1]);
        const size_t kh = size_t(w.dims[2]), kw = size_t(w.dims[3]);
        // The reverse of windowed(): input 7, stride 2, kernel 4, pads 1 and 1 and no extra give 2
        // * 6 + 4 - 2 = 14. A side that comes out at 0 or less becomes 0 and is refused by
        // define().
        auto side = [&](size_t input, int axis) {
            const int64_t s = strides[size_t(axis)] * (int64_t(input) - 1) + extra[size_t(axis)]
                + int64_t(axis == 0 ? kh : kw) - pads[size_t(axis)] - pads[size_t(axis) + 2];
            return s > 0 ? size_t(s) : 0;
        };
        uint32_t bias = XNN_INVALID_VALUE_ID;
        if (node.inputs.size() > 2 && !node.inputs[2].empty())
            bias = staticTensor(constant(node.inputs[2]).floats, {out});
        const uint32_t y = define(node.outputs.at(0), {x.dims[0], side(x.dims[1], 0), side(x.dims[2], 1), out}, true);
        // [I, O, kh, kw] -> [O, kh, kw, I]
        std::vector<float> f(w.floats.size());
        // Besides moving the channel innermost, this swaps the two channel axes, so that the
        // output channel comes first as XNNPACK wants it.
        for (size_t i = 0; i < in; ++i)
            for (size_t o = 0; o < out; ++o)
                for (size_t r = 0; r < kh * kw; ++r)
                    f[(o * kh * kw + r) * in + i] = w.floats[(i * out + o) * kh * kw + r];
        const uint32_t filter = staticTensor(std::move(f), {out, kh, kw, in});
        check(xnn_define_deconvolution_2d(subgraph, uint32_t(pads[0]), uint32_t(pads[3]), uint32_t(pads[2]),
                                          uint32_t(pads[1]), uint32_t(extra[0]), uint32_t(extra[1]), uint32_t(kh),
                                          uint32_t(kw), uint32_t(strides[0]), uint32_t(strides[1]), 1, 1, 1, in, out,
                                          -noLimit, noLimit, x.id, filter, bias, y, 0),
              node.name);
    }

    void elementwise(const OnnxGraph::Node &node)
    {
        if (node.inputs.size() != 2)
            throw Failed{node.name + ": two inputs expected"};
        // Add and Mul give the same result in either order, so a constant in first place is simply
        // swapped to second. With two constants the lookup of x fails, as constants are not among
        // the values.
        const bool firstConstant = isConstant(node.inputs[0]);
        const Value x = value(node.inputs[firstConstant ? 1 : 0]);
        const std::string &otherName = node.inputs[firstConstant ? 0 : 1];
        uint32_t other = 0;
        std::vector<size_t> outDims = x.dims;
        if (isConstant(otherName)) {
            const OnnxGraph::Tensor &c = constant(otherName);
            const std::vector<size_t> dims = broadcastDims(c, x);
            // The result takes the shape of x, so a constant may be stretched to fit x but must
            // not add dimensions of its own.
            if (dims.size() > outDims.size())
                throw Failed{node.name + ": constant of more dimensions than its partner"};
            other = staticTensor(c.floats, dims);
        } else {
            const Value &y = value(otherName);
            // Two computed values must match exactly, in layout too: equal numbers in dims mean
            // different axes when only one of them is an image.
            if (y.dims != x.dims || y.image != x.image)
                throw Failed{node.name + ": inputs of different shapes"};
            other = y.id;
        }
        const uint32_t out = define(node.outputs.at(0), outDims, x.image);
        if (node.op == "Add")
            check(xnn_define_add2(subgraph, -noLimit, noLimit, x.id, other, out, 0), node.name);
        else
            check(xnn_define_multiply2(subgraph, -noLimit, noLimit, x.id, other, out, 0), node.name);
    }

    void clamp(const OnnxGraph::Node &node, float low, float high)
    {
        const Value x = value(node.inputs.at(0));
        const uint32_t out = define(node.outputs.at(0), x.dims, x.image);
        check(xnn_define_clamp(subgraph, low, high, x.id, out, 0), node.name);
    }

    void clip(const OnnxGraph::Node &node)
    {
        // Older models carry the limits as attributes. These are read first, then replaced by
        // inputs 1 and 2 where present; a limit given in neither way stays infinite.
        float low = node.number("min", -noLimit), high = node.number("max", noLimit);
        // From opset 11 the limits are inputs.
        auto limit = [&](size_t i, float &into) {
            if (node.inputs.size() > i && !node.inputs[i].empty()) {
                const auto &c = constant(node.inputs[i]);
                if (c.floats.size() != 1)
                    throw Failed{node.name + ": limit is not one number"};
                into = c.floats[0];
            }
        };
        limit(1, low);
        limit(2, high);
        clamp(node, low, high);
    }

    void maxPool(const OnnxGraph::Node &node)
    {
        const Value x = value(node.inputs.at(0));
        const auto kernel = node.ints("kernel_shape");
        const auto strides = node.ints("strides", {1, 1});
        const auto pads = node.ints("pads", {0, 0, 0, 0});
        // windowed() rounds down, so a node asking for ceil_mode would get an output of another
        // size and is refused.
        if (!x.image || kernel.size() != 2 || strides.size() != 2 || pads.size() != 4 || node.integer("ceil_mode", 0))
            throw Failed{node.name + ": odd pooling"};
        const uint32_t out = define(node.outputs.at(0),
                                    {x.dims[0], windowed(x.dims[1], pads[0], pads[2], kernel[0], strides[0]),
                                     windowed(x.dims[2], pads[1], pads[3], kernel[1], strides[1]), x.dims[3]},
                                    true);
        check(xnn_define_max_pooling_2d(subgraph, uint32_t(pads[0]), uint32_t(pads[3]), uint32_t(pads[2]),
                                        uint32_t(pads[1]), uint32_t(kernel[0]), uint32_t(kernel[1]), uint32_t(strides[0]),
                                        uint32_t(strides[1]), 1, 1, -noLimit, noLimit, x.id, out, 0),
              node.name);
    }

    void pad(const OnnxGraph::Node &node)
    {
        const Value x = value(node.inputs.at(0));
        const auto pads = node.ints("pads");
        const auto mode = node.attributes.find("mode");
        // ONNX gives all the leading pads and then all the trailing ones, two numbers per axis. A
        // node without a pads attribute has none and fails this test; negative pads, which would
        // crop, are refused before the cast to size_t.
        if (pads.size() != 2 * x.dims.size() || (mode != node.attributes.end() && mode->second.s != "constant")
            || std::any_of(pads.begin(), pads.end(), [](int64_t p) { return p < 0; }))
            throw Failed{node.name + ": odd padding"};
        const size_t rank = x.dims.size();
        std::vector<size_t> before(rank), after(rank);
        for (size_t a = 0; a < rank; ++a) {
            // ONNX's axis a of an image is held at NHWC position: N 0, C 3, H 1, W 2.
            const size_t at = x.image ? std::array<size_t, 4>{0, 3, 1, 2}[a] : a;
            // For an image, pads {0, 0, 0, 0, 0, 16, 0, 0} add 16 channels at the end: a = 1 maps
            // to position 3, so after[3] becomes 16 and [1, 64, 64, 32] grows to [1, 64, 64, 48].
            before[at] = size_t(pads[a]);
            after[at] = size_t(pads[a + rank]);
        }
        std::vector<size_t> dims = x.dims;
        for (size_t a = 0; a < rank; ++a)
            dims[a] += before[a] + after[a];
        const uint32_t out = define(node.outputs.at(0), dims, x.image);
        check(xnn_define_static_constant_pad(subgraph, before.data(), after.data(), node.number("value", 0), x.id,
                                             out, 0),
              node.name);
    }

    // Gives the same values a new shape without changing their order in memory. The result is no
    // longer an image, so callers must make sure that the memory order already agrees with ONNX's.
    void reshape(const std::string &name, const Value &x, std::vector<size_t> dims)
    {
        if (count(dims) != count(x.dims))
            throw Failed{name + ": reshape to another size"};
        const uint32_t out = define(name, dims, false);
        check(xnn_define_static_reshape(subgraph, dims.size(), dims.data(), x.id, out, 0), name);
    }

    void onnxReshape(const OnnxGraph::Node &node)
    {
        const Value x = value(node.inputs.at(0));
        // A larger image lies in memory channel-last, so reshaping it would mix up the values. At
        // 1 x 1 both layouts have the same order and nothing is lost.
        if (x.image && !(x.dims[1] == 1 && x.dims[2] == 1))
            throw Failed{node.name + ": reshape of an image"};
        const OnnxGraph::Tensor &shape = constant(node.inputs.at(1));
        // A 0 in the wanted shape copies the input's size on that axis, counted in ONNX's order,
        // so the image's shape is put back to [N, C, 1, 1] first.
        const std::vector<size_t> from = x.image ? std::vector<size_t>{x.dims[0], x.dims[3], 1, 1} : x.dims;
        std::vector<size_t> dims;
        std::optional<size_t> open;
        for (size_t a = 0; a < shape.ints.size(); ++a) {
            const int64_t d = shape.ints[a];
            // The open side holds a 1 for now so that it does not affect the product below. A
            // second -1 matches none of the cases and is refused.
            if (d == -1 && !open)
                open = a, dims.push_back(1);
            else if (d == 0 && a < from.size())
                dims.push_back(from[a]);
            else if (d > 0)
                dims.push_back(size_t(d));
            else
                throw Failed{node.name + ": odd shape"};
        }
        if (open) {
            // For an input of [1, 8, 8, 6] and the shape {1, -1, 3}, known is 3 and the open side
            // becomes 384 / 3 = 128.
            const size_t known = count(dims);
            if (known == 0 || count(from) % known != 0)
                throw Failed{node.name + ": shape does not divide"};
            dims[*open] = count(from) / known;
        }
        reshape(node.outputs.at(0), x, dims);
    }

    void transpose(const OnnxGraph::Node &node)
    {
        // An image held channel-last already is [N, H, W, C]: the only transpose taken.
        const Value x = value(node.inputs.at(0));
        // After this step ONNX's order and the memory order are the same, which is what lets a
        // later Reshape accept the value. A perm left out also fails, since the fallback is empty.
        if (!x.image || node.ints("perm") != std::vector<int64_t>{0, 2, 3, 1})
            throw Failed{node.name + ": transpose other than to channel-last"};
        const std::string &name = node.outputs.at(0);
        // Sharing the id would leave this name without a buffer for run() to read, so a value
        // needed afterwards goes through a reshape to its own shape, which defines a new tensor.
        if (externalNames.contains(name))
            reshape(name, x, x.dims); // read after the run: a value of its own
        else
            values[name] = {x.id, x.dims, false};
    }

    void flatten(const OnnxGraph::Node &node)
    {
        const Value x = value(node.inputs.at(0));
        const int64_t axis = node.integer("axis", 1);
        if (x.image && (x.dims[1] != 1 || x.dims[2] != 1))
            throw Failed{node.name + ": flattening an image"};
        if (axis < 0 || size_t(axis) > x.dims.size())
            throw Failed{node.name + ": odd axis"};
        // With the default axis 1 an image [N, 1, 1, C] becomes [N, C].
        const size_t outer = count({x.dims.begin(), x.dims.begin() + axis});
        reshape(node.outputs.at(0), x, {outer, count(x.dims) / outer});
    }

    void gemm(const OnnxGraph::Node &node)
    {
        const Value x = value(node.inputs.at(0));
        const OnnxGraph::Tensor &w = constant(node.inputs.at(1));
        // XNNPACK's fully connected layer computes x * W + b and nothing more, so scaling factors
        // other than 1 and a transposed input are refused.
        if (x.image || x.dims.size() != 2 || w.dims.size() != 2 || node.integer("transA", 0) != 0
            || node.number("alpha", 1) != 1 || node.number("beta", 1) != 1)
            throw Failed{node.name + ": not a fully connected layer"};
        const bool transposed = node.integer("transB", 0) != 0;
        const size_t out = size_t(transposed ? w.dims[0] : w.dims[1]);
        const size_t in = size_t(transposed ? w.dims[1] : w.dims[0]);
        if (in != x.dims[1])
            throw Failed{node.name + ": weights of the wrong size"};
        const uint32_t filter = staticTensor(w.floats, {size_t(w.dims[0]), size_t(w.dims[1])});
        uint32_t bias = XNN_INVALID_VALUE_ID;
        if (node.inputs.size() > 2 && !node.inputs[2].empty())
            bias = staticTensor(constant(node.inputs[2]).floats, {out});
        const uint32_t y = define(node.outputs.at(0), {x.dims[0], out}, false);
        // XNNPACK expects weights as [out, in], which is what ONNX has with transB set. Otherwise
        // they are [in, out] and the flag makes XNNPACK turn them, so the data itself is not
        // rearranged.
        check(xnn_define_fully_connected(subgraph, -noLimit, noLimit, x.id, filter, bias, y,
                                         transposed ? 0 : XNN_FLAG_TRANSPOSE_WEIGHTS),
              node.name);
    }

    // Works out the joined shape and notes the work for run(); no operator is defined. The result
    // has no tensor id, so it is meant for outputs and further joins. Images are refused because
    // their axes are not in ONNX's order.
    void join(const OnnxGraph::Node &node)
    {
        std::vector<size_t> dims;
        int64_t axis = node.integer("axis", 0);
        for (const std::string &input : node.inputs) {
            const Value &x = value(input);
            if (x.image)
                throw Failed{node.name + ": joining images"};
            // The first input sets the shape the others are held against, and fixes a negative
            // axis: -1 with rank 3 becomes 2.
            if (dims.empty()) {
                dims = x.dims;
                if (axis < 0)
                    axis += int64_t(dims.size());
                if (axis < 0 || size_t(axis) >= dims.size())
                    throw Failed{node.name + ": odd axis"};
                continue;
            }
            if (x.dims.size() != dims.size())
                throw Failed{node.name + ": inputs of different ranks"};
            for (size_t a = 0; a < dims.size(); ++a)
                if (a != size_t(axis) && x.dims[a] != dims[a])
                    throw Failed{node.name + ": inputs of different shapes"};
            // Only the joined axis grows: [1, 512, 4] and [1, 384, 4] on axis 1 give [1, 896, 4].
            dims[size_t(axis)] += x.dims[size_t(axis)];
        }
        if (dims.empty())
            throw Failed{node.name + ": nothing to join"};
        values[node.outputs.at(0)] = {XNN_INVALID_VALUE_ID, dims, false};
        joins.push_back({node.inputs, node.outputs.at(0), size_t(axis)});
    }

    // Sends a node to its handler. Each handler looks up its inputs before it enters its output,
    // and an operation without a handler fails the build instead of being passed over.
    void add(const OnnxGraph::Node &node)
    {
        if (node.outputs.size() != 1 || node.inputs.empty())
            throw Failed{node.name + ": one output expected"};
        const std::string &op = node.op;
        if (op == "Conv")
            conv(node);
        else if (op == "ConvTranspose")
            deconv(node);
        else if (op == "Add" || op == "Mul")
            elementwise(node);
        else if (op == "Clip")
            clip(node);
        else if (op == "Relu")
            clamp(node, 0, noLimit);
        else if (op == "Sigmoid") {
            const Value x = value(node.inputs[0]);
            const uint32_t out = define(node.outputs[0], x.dims, x.image);
            check(xnn_define_sigmoid(subgraph, x.id, out, 0), node.name);
        } else if (op == "MaxPool")
            maxPool(node);
        else if (op == "GlobalAveragePool") {
            const Value x = value(node.inputs[0]);
            if (!x.image)
                throw Failed{node.name + ": pooling what is not an image"};
            const uint32_t out = define(node.outputs[0], {x.dims[0], 1, 1, x.dims[3]}, true);
            check(xnn_define_global_average_pooling_2d(subgraph, -noLimit, noLimit, x.id, out, 0), node.name);
        } else if (op == "Pad")
            pad(node);
        else if (op == "Reshape")
            onnxReshape(node);
        else if (op == "Flatten")
            flatten(node);
        else if (op == "Gemm")
            gemm(node);
        else if (op == "Concat")
            join(node);
        else if (op == "Transpose")
            transpose(node);
        else if (op == "Identity")
            value(node.inputs[0]); // an alias; only checks that its input is there
        else
            throw Failed{node.name + ": operation " + op + " is not handled"};
    }
};

// Returns a model tied to this batch, height and width, as every shape is worked out here once. A
// failure at any step gives null, and the half-built model is released on the way out, its
// subgraph with it.
std::unique_ptr<XnnModel> XnnModel::build(const OnnxGraph &graph, int batch, int height, int width,
                                          std::string *error)
{
    try {
        // Set up once per process, on the first call; a failed status is kept too, so later builds
        // then fail as well.
        static const xnn_status ready = xnn_initialize(nullptr);
        check(ready, "XNNPACK set-up");
        // Only the channel count is taken from the graph, so it must be a fixed number; the other
        // sides come from the caller, whatever the file says.
        if (graph.inputs.size() != 1 || graph.inputs[0].dims.size() != 4 || graph.inputs[0].dims[1] < 1)
            throw Failed{"one image input expected"};
        if (batch < 1 || height < 1 || width < 1)
            throw Failed{"empty input"};
        std::unique_ptr<XnnModel> model(new XnnModel);
        model->m_batch = batch;
        model->m_height = height;
        model->m_width = width;
        model->m_channels = int(graph.inputs[0].dims[1]);
        model->m_plan = std::make_unique<Plan>(graph);
        Plan &plan = *model->m_plan;
        // Has to come before the subgraph is created, which needs the number of external ids: the
        // input's and one for each external name.
        plan.findExternals();
        check(xnn_create_subgraph(plan.nextExternal + uint32_t(plan.externalNames.size()), 0, &plan.subgraph),
              "a subgraph");
        const std::vector<size_t> inputDims{size_t(batch), size_t(height), size_t(width), size_t(model->m_channels)};
        check(xnn_define_tensor_value(plan.subgraph, xnn_datatype_fp32, 4, inputDims.data(), nullptr, 0,
                                      XNN_VALUE_FLAG_EXTERNAL_INPUT, &plan.inputId),
              "the input");
        // Entered under the graph's input name before any node is added, so the first node can
        // find it. The picture counts as channel-last from the start.
        plan.values[graph.inputs[0].name] = {plan.inputId, inputDims, true};
        for (const OnnxGraph::Node &node : graph.nodes)
            plan.add(node);
        for (const std::string &name : plan.outputs) {
            const Plan::Value &v = plan.value(name);
            // An image is handed out in memory order, which equals ONNX's order only at 1 x 1; a
            // larger one would reach the caller with its axes swapped.
            if (v.image && (v.dims[1] != 1 || v.dims[2] != 1))
                throw Failed{"output " + name + " is an image"};
        }
        // Catches a name that was asked for but never defined by an operator, for example the
        // graph's input used directly as an output. run() relies on finding a buffer for each of
        // these.
        for (const std::string &name : plan.externalNames)
            if (!plan.externals.contains(name))
                throw Failed{"no value " + name};
        xnn_runtime_t runtime = nullptr;
        // Without a thread pool the operators run on the thread that calls run().
        check(xnn_create_runtime_v2(plan.subgraph, nullptr, 0, &runtime), "the runtime");
        model->m_runtime = runtime;
        return model;
    } catch (const Failed &failed) {
        if (error)
            *error = failed.why;
        return nullptr;
    } catch (const std::exception &failed) {
        if (error)
            *error = failed.what();
        return nullptr;
    }
}

XnnModel::~XnnModel()
{
    // Must happen here, while the plan and its weights are still alive.
    if (m_runtime)
        xnn_delete_runtime(m_runtime);
}

// The input holds batch x height x width x channels floats, channel-last. On failure it returns
// false and leaves outputs untouched. Runs of one model must not overlap, since they write to the
// same buffers in the plan.
bool XnnModel::run(const float *input, std::vector<Output> &outputs)
{
    Plan &plan = *m_plan;
    // The binding structure has one non-const pointer for both directions; the cast serves that
    // type, and an external input is only read.
    std::vector<xnn_external_value> bound{{plan.inputId, const_cast<float *>(input)}};
    for (auto &[name, external] : plan.externals)
        bound.push_back({external.id, external.values.data()});
    if (xnn_setup_runtime(m_runtime, bound.size(), bound.data()) != xnn_status_success
        || xnn_invoke_runtime(m_runtime) != xnn_status_success)
        return false;
    std::map<std::string, std::vector<float>> joined;
    // Finds a value either in an XNNPACK buffer or among the joins done so far. Joins are kept in
    // node order, so one that feeds another is already there.
    auto valuesOf = [&](const std::string &name) -> const std::vector<float> & {
        const std::string r = plan.root(name);
        const auto external = plan.externals.find(r);
        return external != plan.externals.end() ? external->second.values : joined.at(r);
    };
    for (const Plan::Join &join : plan.joins) {
        const std::vector<size_t> &dims = plan.value(join.output).dims;
        const size_t outer = count({dims.begin(), dims.begin() + ptrdiff_t(join.axis)});
        std::vector<float> out;
        out.reserve(count(dims));
        // Takes a slice of each input in turn for every step of the axes before the joined one.
        // For [2, 3] and [2, 1] on axis 1, outer is 2 and the slices are 3 and 1 long: three
        // values, one, three, one.
        for (size_t o = 0; o < outer; ++o)
            for (const std::string &input : join.inputs) {
                const std::vector<float> &part = valuesOf(input);
                const size_t inner = part.size() / outer;
                out.insert(out.end(), part.begin() + ptrdiff_t(o * inner), part.begin() + ptrdiff_t((o + 1) * inner));
            }
        joined[join.output] = std::move(out);
    }
    outputs.resize(plan.outputs.size());
    for (size_t i = 0; i < plan.outputs.size(); ++i) {
        const Plan::Value &v = plan.value(plan.outputs[i]);
        outputs[i].dims.assign(v.dims.begin(), v.dims.end());
        // Reports the shape as ONNX names it, [N, C, 1, 1]; build() has let only 1 x 1 images
        // through, so the values need no reordering.
        if (v.image)
            outputs[i].dims = {int64_t(v.dims[0]), int64_t(v.dims[3]), 1, 1};
        // A copy, so the caller's outputs stay as they are when the next run overwrites the
        // buffers.
        outputs[i].values = valuesOf(plan.outputs[i]);
    }
    return true;
}
