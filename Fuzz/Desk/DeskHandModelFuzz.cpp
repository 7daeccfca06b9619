#include "FuzzInput.h"

#include "Imaging/OnnxGraph.h"

#include <numeric>

// A hand model file as the detector reads it: any bytes are taken or refused with a reason,
// never read past their end; every constant taken holds as many values as its shape says, and
// a second read gives the same graph.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    std::string error;
    const auto graph = OnnxGraph::parse(bytes, &error);
    if (!graph) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    for (const auto &[name, constant] : graph->constants) {
        const int64_t count = std::accumulate(constant.dims.begin(), constant.dims.end(), int64_t(1),
                                              std::multiplies<>());
        FUZZ_CHECK(int64_t(constant.floats.size()) == count || int64_t(constant.ints.size()) == count);
    }
    const auto again = OnnxGraph::parse(bytes);
    FUZZ_CHECK(again && again->nodes.size() == graph->nodes.size() && again->constants.size() == graph->constants.size()
               && again->inputs.size() == graph->inputs.size() && again->outputs.size() == graph->outputs.size());
    for (size_t i = 0; i < graph->nodes.size(); ++i)
        FUZZ_CHECK(again->nodes[i].op == graph->nodes[i].op && again->nodes[i].inputs == graph->nodes[i].inputs);
    return 0;
}
