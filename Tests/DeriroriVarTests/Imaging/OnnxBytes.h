/*
 * Builds protobuf-encoded ONNX bytes by joining strings. varint is the base, the field helpers put
 * a tag before a value, and the attribute, tensor, node and value helpers return message bodies
 * without a tag or length of their own. node adds those for attributes and model for the rest,
 * nesting the bodies in one graph. Nothing here checks that names, shapes and values agree.
 */
#pragma once
// Small ONNX model files written field by field, for the reader's and the model runner's tests.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace OnnxBytes {

// Seven bits go out per byte, lowest first, with the top bit set while more follow: 300 becomes ac
// 02. The do loop gives zero its single 00 byte, and a negative int64_t cast to uint64_t takes ten
// bytes.
inline std::string varint(uint64_t v)
{
    std::string out;
    do {
        out.push_back(char((v & 0x7f) | (v > 0x7f ? 0x80 : 0)));
        v >>= 7;
    } while (v);
    return out;
}
inline std::string bytesField(int number, std::string_view bytes)
{
    return varint(uint64_t(number) << 3 | 2) + varint(bytes.size()) + std::string(bytes);
}
inline std::string intField(int number, int64_t v)
{
    return varint(uint64_t(number) << 3) + varint(uint64_t(v));
}
inline std::string floatField(int number, float f)
{
    std::string out = varint(uint64_t(number) << 3 | 5);
    // The bytes are copied in host order, which matches protobuf on a little-endian machine.
    out.append(reinterpret_cast<const char *>(&f), 4);
    return out;
}
inline std::string packedInts(int number, const std::vector<int64_t> &values)
{
    std::string packed;
    for (const int64_t v : values)
        packed += varint(uint64_t(v));
    return bytesField(number, packed);
}

inline std::string intsAttr(std::string_view name, const std::vector<int64_t> &values)
{
    return bytesField(1, name) + packedInts(8, values);
}
inline std::string intAttr(std::string_view name, int64_t value)
{
    return bytesField(1, name) + intField(3, value);
}
inline std::string floatAttr(std::string_view name, float value)
{
    return bytesField(1, name) + floatField(2, value);
}

// A float constant, its values as raw data.
inline std::string floats(std::string_view name, const std::vector<int64_t> &dims, const std::vector<float> &values,
                          int type = 1)
{
    // type changes only the declared element type; the data stays four bytes per value.
    std::string raw(values.size() * 4, '\0');
    std::memcpy(raw.data(), values.data(), raw.size());
    return packedInts(1, dims) + intField(2, type) + bytesField(8, name) + bytesField(9, raw);
}
inline std::string ints(std::string_view name, const std::vector<int64_t> &values)
{
    return packedInts(1, {int64_t(values.size())}) + intField(2, 7) + bytesField(8, name) + packedInts(7, values);
}

inline std::string node(std::string_view op, std::initializer_list<std::string_view> inputs,
                        std::string_view output, std::initializer_list<std::string> attributes = {})
{
    std::string out;
    for (const std::string_view input : inputs)
        out += bytesField(1, input);
    out += bytesField(2, output) + bytesField(3, output) + bytesField(4, op);
    for (const std::string &attribute : attributes)
        out += bytesField(5, attribute);
    return out;
}

inline std::string value(std::string_view name, const std::vector<int64_t> &dims)
{
    std::string shape;
    for (const int64_t d : dims)
        shape += bytesField(1, intField(1, d));
    // With empty dims the shape is still written, with length zero, which means a scalar rather
    // than an unknown shape.
    return bytesField(1, name) + bytesField(2, bytesField(1, intField(1, 1) + bytesField(2, shape)));
}

inline std::string model(const std::vector<std::string> &nodes, const std::vector<std::string> &constants,
                         const std::vector<std::string> &inputs, const std::vector<std::string> &outputs)
{
    // Nodes keep the caller's order, and ONNX wants a node after those whose outputs it uses.
    std::string graph;
    for (const std::string &n : nodes)
        graph += bytesField(1, n);
    for (const std::string &c : constants)
        graph += bytesField(5, c);
    for (const std::string &i : inputs)
        graph += bytesField(11, i);
    for (const std::string &o : outputs)
        graph += bytesField(12, o);
    return intField(1, 5) + bytesField(7, graph);
}

}
