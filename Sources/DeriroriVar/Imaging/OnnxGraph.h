#pragma once
#include <QtGlobal>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The part of an ONNX model file that the hand models use: nodes in order, their attributes,
// float and int64 constants, and the graph's inputs and outputs. Read straight from the
// protobuf bytes, so no protobuf library is needed; anything malformed is refused with a reason.
struct OnnxGraph {
    struct Tensor {
        std::vector<int64_t> dims;
        std::vector<float> floats; // a float constant's values
        std::vector<int64_t> ints; // an int64 constant's values
    };
    struct Attribute {
        float f = 0;
        int64_t i = 0;
        std::string s;
        std::vector<int64_t> ints;
        std::vector<float> floats;
    };
    struct Node {
        std::string op;
        std::string name;
        std::vector<std::string> inputs;
        std::vector<std::string> outputs;
        std::map<std::string, Attribute, std::less<>> attributes;

        // The attribute's integers, or fallback when it is absent.
        [[nodiscard]] std::vector<int64_t> ints(std::string_view key, std::vector<int64_t> fallback = {}) const;
        [[nodiscard]] int64_t integer(std::string_view key, int64_t fallback) const;
        [[nodiscard]] float number(std::string_view key, float fallback) const;
    };
    struct Value {
        std::string name;
        std::vector<int64_t> dims; // 0 where the file leaves a dimension open
    };

    std::vector<Node> nodes;
    std::map<std::string, Tensor, std::less<>> constants;
    std::vector<Value> inputs; // without the constants some writers also list here
    std::vector<Value> outputs;

    // nullopt with *error set when the bytes are not a model this reader can take.
    [[nodiscard]] static std::optional<OnnxGraph> parse(std::string_view bytes, std::string *error = nullptr);
    // The hand models are 4 to 11 MB; a file larger than this is no model of ours.
    static constexpr qint64 mostFileBytes = 64 * 1024 * 1024;
    // The same for a file's bytes; a file that cannot be read is refused too, as is anything
    // but a regular file of at most mostFileBytes.
    [[nodiscard]] static std::optional<OnnxGraph> readFile(const std::string &path, std::string *error = nullptr);
};
