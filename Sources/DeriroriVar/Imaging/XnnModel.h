#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct OnnxGraph;
struct xnn_runtime;

// An image model from an ONNX graph, run by XNNPACK for one batch size and input size. The
// graph's image tensors keep ONNX's NCHW meaning but are held channel-last, which is what
// XNNPACK's kernels are fast at, so the input is given channel-last too. Takes the operations
// the hand models are made of (convolutions, depthwise and transposed ones, clamps, sums and
// products, pooling, padding, fully connected layers, sigmoid, reshapes); joins (Concat) at the
// graph's end are done after the run. A run takes the calling thread only: split over a
// thread pool, models this small gain little and, on a busy machine, lose a great deal (the
// pool's threads wait for each other after every layer). Not thread-safe: one run at a time;
// separate models may run at once.
class XnnModel {
public:
    struct Output {
        std::vector<int64_t> dims;
        std::vector<float> values;
    };

    // nullptr with *error set when the graph holds something this cannot run.
    [[nodiscard]] static std::unique_ptr<XnnModel> build(const OnnxGraph &graph, int batch, int height, int width,
                                                         std::string *error = nullptr);
    ~XnnModel();
    XnnModel(const XnnModel &) = delete;
    XnnModel &operator=(const XnnModel &) = delete;

    [[nodiscard]] int batch() const { return m_batch; }
    [[nodiscard]] int height() const { return m_height; }
    [[nodiscard]] int width() const { return m_width; }
    [[nodiscard]] int channels() const { return m_channels; }

    // input: batch x height x width x channels floats. The graph's outputs in its own order;
    // false when XNNPACK refused to run.
    [[nodiscard]] bool run(const float *input, std::vector<Output> &outputs);

private:
    struct Plan;
    XnnModel() = default;

    std::unique_ptr<Plan> m_plan;
    xnn_runtime *m_runtime = nullptr;
    int m_batch = 0;
    int m_height = 0;
    int m_width = 0;
    int m_channels = 0;
};
