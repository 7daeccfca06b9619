/*
 * Decodes an ONNX model from its protobuf bytes into plain structs. A cursor walks the fields of
 * one message, and each nested message gets a cursor of its own over its slice of the bytes, from
 * the model down to the graph and its nodes, constants and values. Malformed input throws from any
 * depth and is turned into nullopt and a reason at the single catch in parse. Slices are views
 * into the caller's buffer while decoding; the finished graph owns copies of what it keeps.
 */
#include "Imaging/OnnxGraph.h"

#include "Support/Files.h"

#include <QString>

#include <cstring>

namespace {

// ONNX's field numbers for the messages read here.
namespace Field {
constexpr int modelGraph = 7;
constexpr int graphNode = 1, graphInitializer = 5, graphInput = 11, graphOutput = 12;
constexpr int nodeInput = 1, nodeOutput = 2, nodeName = 3, nodeOp = 4, nodeAttribute = 5;
constexpr int attrName = 1, attrFloat = 2, attrInt = 3, attrString = 4, attrFloats = 7, attrInts = 8;
constexpr int tensorDims = 1, tensorType = 2, tensorFloats = 4, tensorInt64s = 7, tensorName = 8, tensorRaw = 9;
// Each message numbers its fields on its own, so the same number recurs: 1 is valueName,
// typeTensor, shapeDim and dimValue, depending on how deep the reader is.
constexpr int valueName = 1, valueType = 2, typeTensor = 1, tensorShape = 2, shapeDim = 1, dimValue = 1;
}
// ONNX's codes for a tensor's element type; readTensor refuses the rest.
constexpr int typeFloat = 1, typeInt64 = 7;
// 2^28 elements. Besides limiting size, this keeps the running product of dimensions far from
// overflowing.
constexpr int64_t mostElements = int64_t(1) << 28;

// Thrown by the readers below and caught in parse, where why becomes the caller's error text.
struct Failed {
    std::string why;
};

// One protobuf message's fields, in order. Every length is checked against what is left.
class Fields {
public:
    // Keeps a view, not a copy: the bytes must outlive this object and the views it hands out.
    explicit Fields(std::string_view bytes)
        : m_rest(bytes)
    {
    }

    // False at the end; throws Failed on malformed input.
    bool next()
    {
        if (m_rest.empty())
            return false;
        // The key holds the wire type in its low three bits and the field number above them. 0x3A
        // is 58, so field 58 >> 3 = 7, the model's graph, with wire type 58 & 7 = 2.
        const uint64_t key = varint();
        m_number = int(key >> 3);
        m_wire = int(key & 7);
        // The value is consumed here whatever its field number, so a caller skips an unknown field
        // simply by calling next() again.
        switch (m_wire) {
        case 0:
            m_varint = varint();
            break;
        // Eight-byte values are stepped over; no accessor returns them.
        case 1:
            m_bytes = take(8);
            break;
        case 2: {
            const uint64_t length = varint();
            // Compared while still 64 bits wide, before the cast to size_t could cut a huge length
            // down to a small one.
            if (length > m_rest.size())
                throw Failed{"a field runs past the end of its message"};
            m_bytes = take(size_t(length));
            break;
        }
        case 5:
            m_bytes = take(4);
            break;
        default:
            throw Failed{"unsupported wire type " + std::to_string(m_wire)};
        }
        return true;
    }

    [[nodiscard]] int number() const { return m_number; }
    [[nodiscard]] int wire() const { return m_wire; }
    [[nodiscard]] std::string_view bytes() const
    {
        // m_bytes is not cleared between fields, so without this check a varint field would return
        // the slice of an earlier one. The other accessors check for the same reason.
        if (m_wire != 2)
            throw Failed{"field " + std::to_string(m_number) + " is not length-delimited"};
        return m_bytes;
    }
    [[nodiscard]] uint64_t integer() const
    {
        if (m_wire != 0)
            throw Failed{"field " + std::to_string(m_number) + " is not a varint"};
        return m_varint;
    }
    [[nodiscard]] float fixedFloat() const
    {
        if (m_wire != 5)
            throw Failed{"field " + std::to_string(m_number) + " is not a 32-bit value"};
        float value;
        // Copied because the slice may start at any address. The bytes are taken in the file's
        // order, which is little-endian.
        std::memcpy(&value, m_bytes.data(), 4);
        return value;
    }

    // A repeated integer field, packed or one value per field.
    void appendIntegers(std::vector<int64_t> &into) const
    {
        if (m_wire == 0) {
            // Negative numbers are stored as 64-bit two's complement, so the cast brings the sign
            // back.
            into.push_back(int64_t(m_varint));
            return;
        }
        // A packed payload is bare varints with no keys, so the inner cursor is read with varint()
        // and not with next().
        Fields packed(bytes());
        while (!packed.m_rest.empty())
            into.push_back(int64_t(packed.varint()));
    }
    void appendFloats(std::vector<float> &into) const
    {
        if (m_wire == 5) {
            into.push_back(fixedFloat());
            return;
        }
        appendRawFloats(bytes(), into);
    }
    // Appends to what is there, since a repeated field may be spread over several pieces.
    static void appendRawFloats(std::string_view raw, std::vector<float> &into)
    {
        if (raw.size() % 4 != 0)
            throw Failed{"float data is not a whole number of floats"};
        // An empty vector's data() may be null, which memcpy must not be given even for zero
        // bytes.
        if (raw.empty())
            return;
        const size_t at = into.size();
        into.resize(at + raw.size() / 4);
        std::memcpy(into.data() + at, raw.data(), raw.size());
    }

private:
    uint64_t varint()
    {
        // Seven bits a byte, lowest group first, with the high bit meaning that more follow. 0xAC
        // 0x02 gives 44 + (2 << 7) = 300.
        uint64_t value = 0;
        // Shifts run from 0 to 63, so at most ten bytes are read; a tenth that still asks for more
        // is refused.
        for (int shift = 0; shift < 64; shift += 7) {
            if (m_rest.empty())
                throw Failed{"a number runs past the end"};
            const auto byte = uint8_t(m_rest.front());
            m_rest.remove_prefix(1);
            value |= uint64_t(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return value;
        }
        throw Failed{"a number is too long"};
    }
    std::string_view take(size_t n)
    {
        if (n > m_rest.size())
            throw Failed{"a field runs past the end of its message"};
        const std::string_view taken = m_rest.substr(0, n);
        m_rest.remove_prefix(n);
        return taken;
    }

    // Shrinks from the front as fields are read. m_varint and m_bytes belong to the latest field,
    // and m_wire says which of them holds its value.
    std::string_view m_rest;
    std::string_view m_bytes;
    uint64_t m_varint = 0;
    int m_number = 0;
    int m_wire = 0;
};

std::pair<std::string, OnnxGraph::Tensor> readTensor(std::string_view bytes)
{
    std::string name;
    OnnxGraph::Tensor tensor;
    int type = 0;
    // Only remembered during the loop: fields may come in any order, and the raw bytes cannot be
    // decoded until the element type is known.
    std::string_view raw;
    bool hasRaw = false;
    Fields fields(bytes);
    while (fields.next()) {
        switch (fields.number()) {
        case Field::tensorDims:
            fields.appendIntegers(tensor.dims);
            break;
        case Field::tensorType:
            type = int(fields.integer());
            break;
        case Field::tensorFloats:
            fields.appendFloats(tensor.floats);
            break;
        case Field::tensorInt64s:
            fields.appendIntegers(tensor.ints);
            break;
        case Field::tensorName:
            name = std::string(fields.bytes());
            break;
        case Field::tensorRaw:
            raw = fields.bytes();
            hasRaw = true;
            break;
        default:
            break;
        }
    }
    // Starts at 1 so that a tensor without dimensions counts as a scalar with one value.
    int64_t count = 1;
    for (const int64_t d : tensor.dims) {
        // Tested by division before multiplying, so the product cannot overflow. With count at
        // 2^20 a dimension of 2^9 is refused, because 2^28 / 2^9 = 2^19 is less than 2^20. A
        // dimension of 0 is allowed and makes the count 0.
        if (d < 0 || (d > 0 && count > mostElements / d))
            throw Failed{"constant " + name + " has a bad shape"};
        count *= d;
    }
    if (type == typeFloat) {
        if (hasRaw)
            Fields::appendRawFloats(raw, tensor.floats);
        // Holds the data to the declared shape, so later code can index by dims without running
        // past the values.
        if (int64_t(tensor.floats.size()) != count)
            throw Failed{"constant " + name + " holds the wrong number of values"};
    } else if (type == typeInt64) {
        if (hasRaw) {
            if (raw.size() % 8 != 0)
                throw Failed{"constant " + name + " is not a whole number of integers"};
            const size_t at = tensor.ints.size();
            tensor.ints.resize(at + raw.size() / 8);
            if (!raw.empty())
                std::memcpy(tensor.ints.data() + at, raw.data(), raw.size());
        }
        if (int64_t(tensor.ints.size()) != count)
            throw Failed{"constant " + name + " holds the wrong number of values"};
    } else {
        // One constant of another type refuses the whole model, not just that constant.
        throw Failed{"constant " + name + " has element type " + std::to_string(type)};
    }
    return {std::move(name), std::move(tensor)};
}

// Fills whichever slots the file sets and leaves the others at their defaults. The attribute's
// kind is not recorded, so whoever asks must know which slot to read.
std::pair<std::string, OnnxGraph::Attribute> readAttribute(std::string_view bytes)
{
    std::string name;
    OnnxGraph::Attribute attribute;
    Fields fields(bytes);
    while (fields.next()) {
        switch (fields.number()) {
        case Field::attrName:
            name = std::string(fields.bytes());
            break;
        case Field::attrFloat:
            attribute.f = fields.fixedFloat();
            break;
        case Field::attrInt:
            attribute.i = int64_t(fields.integer());
            break;
        case Field::attrString:
            attribute.s = std::string(fields.bytes());
            break;
        case Field::attrFloats:
            fields.appendFloats(attribute.floats);
            break;
        case Field::attrInts:
            fields.appendIntegers(attribute.ints);
            break;
        default:
            break;
        }
    }
    return {std::move(name), std::move(attribute)};
}

OnnxGraph::Node readNode(std::string_view bytes)
{
    OnnxGraph::Node node;
    Fields fields(bytes);
    while (fields.next()) {
        switch (fields.number()) {
        case Field::nodeInput:
            // Empty names are kept too: ONNX marks an omitted optional input that way, and
            // dropping it would shift the inputs after it.
            node.inputs.emplace_back(fields.bytes());
            break;
        case Field::nodeOutput:
            node.outputs.emplace_back(fields.bytes());
            break;
        case Field::nodeName:
            node.name = std::string(fields.bytes());
            break;
        case Field::nodeOp:
            node.op = std::string(fields.bytes());
            break;
        case Field::nodeAttribute:
            // insert keeps the first attribute when a name occurs twice.
            node.attributes.insert(readAttribute(fields.bytes()));
            break;
        default:
            break;
        }
    }
    if (node.op.empty())
        throw Failed{"a node has no operation"};
    return node;
}

// Only a plain message path deep: name, then type.tensor_type.shape.dim[].dim_value.
OnnxGraph::Value readValue(std::string_view bytes)
{
    OnnxGraph::Value value;
    Fields fields(bytes);
    while (fields.next()) {
        if (fields.number() == Field::valueName) {
            value.name = std::string(fields.bytes());
        } else if (fields.number() == Field::valueType) {
            Fields type(fields.bytes());
            while (type.next()) {
                if (type.number() != Field::typeTensor)
                    continue;
                Fields tensor(type.bytes());
                while (tensor.next()) {
                    if (tensor.number() != Field::tensorShape)
                        continue;
                    Fields shape(tensor.bytes());
                    while (shape.next()) {
                        if (shape.number() != Field::shapeDim)
                            continue;
                        // Reset for each dimension, so one with a symbolic name still takes its
                        // place in dims and the rank stays right.
                        int64_t size = 0;
                        Fields dim(shape.bytes());
                        while (dim.next())
                            if (dim.number() == Field::dimValue)
                                size = int64_t(dim.integer());
                        value.dims.push_back(size);
                    }
                }
            }
        }
    }
    return value;
}

}

std::vector<int64_t> OnnxGraph::Node::ints(std::string_view key, std::vector<int64_t> fallback) const
{
    // The map's transparent comparison finds the key without building a string. An attribute that
    // exists but holds no integers gives an empty list, not the fallback.
    const auto found = attributes.find(key);
    return found == attributes.end() ? std::move(fallback) : found->second.ints;
}

int64_t OnnxGraph::Node::integer(std::string_view key, int64_t fallback) const
{
    // The fallback stands for a missing attribute only; one of another kind gives the slot's
    // default of 0.
    const auto found = attributes.find(key);
    return found == attributes.end() ? fallback : found->second.i;
}

float OnnxGraph::Node::number(std::string_view key, float fallback) const
{
    const auto found = attributes.find(key);
    return found == attributes.end() ? fallback : found->second.f;
}

std::optional<OnnxGraph> OnnxGraph::parse(std::string_view bytes, std::string *error)
{
    try {
        OnnxGraph graph;
        bool hasGraph = false;
        Fields model(bytes);
        while (model.next()) {
            if (model.number() != Field::modelGraph)
                continue;
            hasGraph = true;
            Fields fields(model.bytes());
            while (fields.next()) {
                switch (fields.number()) {
                case Field::graphNode:
                    // The file's order is kept; ONNX requires it to put each node after those
                    // whose outputs it uses.
                    graph.nodes.push_back(readNode(fields.bytes()));
                    break;
                case Field::graphInitializer:
                    graph.constants.insert(readTensor(fields.bytes()));
                    break;
                case Field::graphInput:
                    graph.inputs.push_back(readValue(fields.bytes()));
                    break;
                case Field::graphOutput:
                    graph.outputs.push_back(readValue(fields.bytes()));
                    break;
                default:
                    break;
                }
            }
        }
        // Empty input ends here as well, since the loop above then never runs.
        if (!hasGraph)
            throw Failed{"no graph"};
        // Has to wait until the whole graph is read, because an input may come before the constant
        // of the same name.
        std::erase_if(graph.inputs, [&](const Value &v) { return graph.constants.contains(v.name); });
        return graph;
    } catch (const Failed &failed) {
        // The error text is written on refusal only; after a success it keeps whatever it held.
        if (error)
            *error = failed.why;
        return std::nullopt;
    }
}

std::optional<OnnxGraph> OnnxGraph::readFile(const std::string &path, std::string *error)
{
    // Only a regular file within the cap, opened without waiting: a folder, a FIFO, a device
    // or a file of gigabytes in the models folder is refused rather than read.
    const Files::ReadResult read = Files::readAll(QString::fromStdString(path), mostFileBytes);
    if (!read.ok) {
        if (error)
            *error = "cannot read " + path + " (no regular file, or larger than the cap)";
        return std::nullopt;
    }
    // The view is needed only during this call, as the graph copies its names and values, so the
    // file's bytes may go afterwards.
    return parse(std::string_view(read.bytes.constData(), size_t(read.bytes.size())), error);
}
