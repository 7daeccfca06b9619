#!/usr/bin/python3
"""Turns a TensorFlow.js graph model (model.json + weight files) into an ONNX file that
OpenCV 4.6's DNN module reads.

Only the operations the hand models use are handled; anything else stops the conversion
with a clear message, so a changed model never yields a silently wrong file.

OpenCV wants NCHW activations, opset 10, explicit pads and attribute-style Clip and Pad,
so activations are laid out as NCHW from the input on and every weight is re-laid to match.

usage: convert.py MODEL.json OUT.onnx
"""

import base64
import json
import math
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


class ConvertError(Exception):
    pass


def load_weights(model_path, model):
    folder = os.path.dirname(model_path)
    weights = {}
    for group in model["weightsManifest"]:
        blob = b"".join(open(os.path.join(folder, p), "rb").read() for p in group["paths"])
        sizes = {"float16": 2, "float32": 4, "int32": 4}
        named = 0
        for entry in group["weights"]:
            stored = entry.get("quantization", {}).get("dtype", entry["dtype"])
            named += sizes.get(stored, 0) * int(np.prod([int(d) for d in entry["shape"]]))
        if named != len(blob):
            raise ConvertError("weight files hold %d bytes, the manifest names %d" % (len(blob), named))
        offset = 0
        for entry in group["weights"]:
            shape = [int(d) for d in entry["shape"]]
            count = int(np.prod(shape)) if shape else 1
            stored = entry.get("quantization", {}).get("dtype", entry["dtype"])
            if stored == "float16":
                raw = np.frombuffer(blob, np.float16, count, offset).astype(np.float32)
                offset += 2 * count
            elif stored == "float32":
                raw = np.frombuffer(blob, np.float32, count, offset)
                offset += 4 * count
            elif stored == "int32":
                raw = np.frombuffer(blob, np.int32, count, offset)
                offset += 4 * count
            else:
                raise ConvertError("weight %s stored as %s" % (entry["name"], stored))
            weights[entry["name"]] = raw.reshape(shape)
    return weights


def attr_text(node, key):
    value = node.get("attr", {}).get(key)
    return base64.b64decode(value["s"]).decode() if value and "s" in value else None


def attr_ints(node, key):
    value = node.get("attr", {}).get(key)
    return [int(i) for i in value["list"].get("i", [])] if value else []


def attr_texts(node, key):
    value = node.get("attr", {}).get(key)
    return [base64.b64decode(s).decode() for s in value["list"].get("s", [])] if value else []


def tensor_name(ref):
    # "name:0" and "name" are the same tensor; "^name" is a control edge.
    return ref.split(":")[0]


def same_pads(size, kernel, stride):
    out = math.ceil(size / stride)
    total = max((out - 1) * stride + kernel - size, 0)
    return total // 2, total - total // 2, out


class Converter:
    def __init__(self, model, weights):
        self.model = model
        self.weights = weights
        self.nodes = []
        self.initializers = []
        self.shapes = {}   # activation name -> NHWC shape, or the plain shape of non-image tensors
        self.image = {}    # activation name -> True while it is a 4-D tensor kept as NCHW
        self.bias_of = {}  # bias-free Conv output name -> its node, so a following Add becomes the bias
        self.counter = 0
        self.uses = {}     # TF tensor name -> number of readers

    def fresh(self, stem):
        self.counter += 1
        return "%s__%d" % (stem, self.counter)

    def constant(self, stem, array):
        name = self.fresh(stem)
        self.initializers.append(numpy_helper.from_array(np.ascontiguousarray(array), name))
        return name

    def const_value(self, ref):
        name = tensor_name(ref)
        if name not in self.weights:
            raise ConvertError("expected a constant: %s" % ref)
        return self.weights[name]

    def is_const(self, ref):
        return tensor_name(ref) in self.weights

    def emit(self, op, inputs, output, **attrs):
        node = helper.make_node(op, inputs, [output], name=output, **attrs)
        self.nodes.append(node)
        return node

    def conv(self, node, x, kernel, bias, depthwise=False):
        n, h, w, c = self.shapes[x]
        kh, kw = kernel.shape[0], kernel.shape[1]
        strides = attr_ints(node, "strides")[1:3] or [1, 1]
        if any(d != 1 for d in attr_ints(node, "dilations")):
            raise ConvertError("%s: dilated convolution" % node["name"])
        padding = attr_text(node, "padding")
        if padding == "SAME":
            top, bottom, oh = same_pads(h, kh, strides[0])
            left, right, ow = same_pads(w, kw, strides[1])
        elif padding == "VALID":
            top = bottom = left = right = 0
            oh, ow = (h - kh) // strides[0] + 1, (w - kw) // strides[1] + 1
        else:
            raise ConvertError("%s: padding %s" % (node["name"], padding))
        if depthwise:
            mult = kernel.shape[3]
            weight = kernel.transpose(2, 3, 0, 1).reshape(c * mult, 1, kh, kw)
            group, out_c = c, c * mult
        else:
            weight = kernel.transpose(3, 2, 0, 1)
            group, out_c = 1, kernel.shape[3]
        inputs = [x, self.constant("w", weight.astype(np.float32))]
        if bias is not None:
            inputs.append(self.constant("b", bias.astype(np.float32)))
        out = self.fresh("conv")
        made = self.emit("Conv", inputs, out, kernel_shape=[kh, kw], strides=strides,
                         pads=[top, left, bottom, right], group=group)
        self.shapes[out] = [n, oh, ow, out_c]
        self.image[out] = True
        if bias is None:
            self.bias_of[out] = made
        return out

    def per_channel(self, stem, array, channels):
        flat = np.asarray(array, np.float32).reshape(-1)
        if flat.size == 1:
            flat = np.full(channels, flat[0], np.float32)
        if flat.size != channels:
            raise ConvertError("%s: %d values for %d channels" % (stem, flat.size, channels))
        return self.constant(stem, flat.reshape(channels, 1, 1))

    def binary(self, op, node, refs, env):
        consts = [r for r in refs if self.is_const(r)]
        live_refs = [tensor_name(r) for r in refs if not self.is_const(r)]
        live = [env[r] for r in live_refs]
        if len(live) == 1 and len(consts) == 1:
            x = live[0]
            value = self.const_value(consts[0])
            if self.image.get(x):
                channels = self.shapes[x][3]
                conv = self.bias_of.pop(x, None)
                # The bias moves into the convolution only when nothing else reads its bare output.
                if op == "Add" and conv is not None and len(conv.input) == 2 \
                        and self.uses.get(live_refs[0]) == 1:
                    flat = np.asarray(value, np.float32).reshape(-1)
                    if flat.size == 1:
                        flat = np.full(channels, flat[0], np.float32)
                    conv.input.append(self.constant("b", flat))
                    return x
                other = self.per_channel("c", value, channels)
            else:
                other = self.constant("c", np.asarray(value, np.float32))
            out = self.fresh(op.lower())
            self.emit(op, [x, other], out)
            self.shapes[out] = self.shapes[x]
            self.image[out] = self.image.get(x, False)
            return out
        if consts:
            raise ConvertError("%s: unsupported constant mix" % node["name"])
        out = live[0]
        for other in live[1:]:
            summed = self.fresh(op.lower())
            self.emit(op, [out, other], summed)
            self.shapes[summed] = self.shapes[live[0]]
            self.image[summed] = self.image.get(live[0], False)
            out = summed
        return out

    def convert(self, only_outputs=None):
        graph_nodes = self.model["modelTopology"]["node"]
        signature = self.model.get("signature", {})
        env = {}
        inputs = []
        for node in graph_nodes:
            for ref in node.get("input", []):
                self.uses[tensor_name(ref)] = self.uses.get(tensor_name(ref), 0) + 1
        for node in graph_nodes:
            op, name = node["op"], node["name"]
            refs = [r for r in node.get("input", []) if not r.startswith("^")]
            if op == "Const":
                continue
            if op == "Placeholder":
                dims = [int(d["size"]) for d in node["attr"]["shape"]["shape"]["dim"]]
                if len(dims) != 4:
                    raise ConvertError("input %s is not an image" % name)
                inputs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT,
                                                            [dims[0], dims[3], dims[1], dims[2]]))
                self.shapes[name] = dims
                self.image[name] = True
                env[name] = name
                continue
            arg = lambda i: env[tensor_name(refs[i])]
            if op == "_FusedConv2D":
                fused = attr_texts(node, "fused_ops")
                if not fused or fused[0] != "BiasAdd" or len(fused) > 2:
                    raise ConvertError("%s: fused ops %s" % (name, fused))
                out = self.conv(node, arg(0), self.const_value(refs[1]), self.const_value(refs[2]))
                if len(fused) == 2:
                    out = self.activation(fused[1], out)
            elif op == "Conv2D":
                out = self.conv(node, arg(0), self.const_value(refs[1]), None)
            elif op == "DepthwiseConv2dNative":
                out = self.conv(node, arg(0), self.const_value(refs[1]), None, depthwise=True)
            elif op == "Conv2DBackpropInput":
                out = self.deconv(node, self.const_value(refs[0]), self.const_value(refs[1]), arg(2))
            elif op in ("Add", "AddV2", "AddN"):
                out = self.binary("Add", node, refs, env)
            elif op == "Mul":
                out = self.binary("Mul", node, refs, env)
            elif op in ("Relu", "Relu6", "Sigmoid"):
                out = self.activation(op, arg(0))
            elif op == "MaxPool":
                out = self.maxpool(node, arg(0))
            elif op == "Pad":
                out = self.pad(arg(0), self.const_value(refs[1]))
            elif op == "Reshape":
                out = self.reshape(arg(0), self.const_value(refs[1]))
            elif op == "ConcatV2":
                out = self.concat([env[tensor_name(r)] for r in refs[:-1]], self.const_value(refs[-1]))
            elif op == "Mean":
                out = self.mean(node, arg(0), self.const_value(refs[1]))
            elif op == "_FusedMatMul":
                out = self.matmul(node, arg(0), self.const_value(refs[1]), self.const_value(refs[2]))
            elif op == "Identity":
                out = arg(0)
            else:
                raise ConvertError("%s: operation %s is not handled" % (name, op))
            env[name] = out

        outputs = []
        wanted = [tensor_name(o["name"]) for o in signature.get("outputs", {}).values()]
        for want in sorted(wanted):
            if only_outputs and want not in only_outputs:
                continue
            source = env[want]
            shape = self.shapes[source]
            if self.image.get(source):
                raise ConvertError("output %s is still an image" % want)
            self.emit("Identity", [source], want)
            outputs.append(helper.make_tensor_value_info(want, TensorProto.FLOAT, shape))
        graph = helper.make_graph(self.nodes, "hands", inputs, outputs, self.initializers)
        made = helper.make_model(graph, producer_name="voze-handmodels",
                                 opset_imports=[helper.make_opsetid("", 10)])
        made.ir_version = 5
        onnx.checker.check_model(made)
        return made

    def activation(self, kind, x):
        out = self.fresh(kind.lower())
        if kind == "Relu":
            self.emit("Relu", [x], out)
        elif kind == "Relu6":
            self.emit("Clip", [x], out, min=0.0, max=6.0)
        elif kind == "Sigmoid":
            self.emit("Sigmoid", [x], out)
        else:
            raise ConvertError("activation %s" % kind)
        self.shapes[out] = self.shapes[x]
        self.image[out] = self.image.get(x, False)
        return out

    def deconv(self, node, out_shape, kernel, x):
        n, h, w, c = self.shapes[x]
        strides = attr_ints(node, "strides")[1:3]
        kh, kw, out_c, in_c = kernel.shape
        want = [int(v) for v in out_shape]
        # Only the exact upsampling form: stride == kernel, so no padding or cropping is needed.
        if [kh, kw] != strides or want[1:3] != [h * strides[0], w * strides[1]] or in_c != c:
            raise ConvertError("%s: transposed convolution of an unhandled form" % node["name"])
        weight = kernel.transpose(3, 2, 0, 1).astype(np.float32)
        out = self.fresh("deconv")
        self.emit("ConvTranspose", [x, self.constant("w", weight)], out,
                  kernel_shape=[kh, kw], strides=strides, pads=[0, 0, 0, 0])
        self.shapes[out] = [n, want[1], want[2], out_c]
        self.image[out] = True
        self.bias_of[out] = self.nodes[-1]
        return out

    def maxpool(self, node, x):
        n, h, w, c = self.shapes[x]
        kh, kw = attr_ints(node, "ksize")[1:3]
        sh, sw = attr_ints(node, "strides")[1:3]
        if attr_text(node, "padding") == "SAME":
            top, bottom, oh = same_pads(h, kh, sh)
            left, right, ow = same_pads(w, kw, sw)
            if top or bottom or left or right:
                # TF pads pooling with -inf, which zero pads would not match after negative values.
                raise ConvertError("%s: padded max pooling" % node["name"])
        else:
            top = bottom = left = right = 0
            oh, ow = (h - kh) // sh + 1, (w - kw) // sw + 1
        out = self.fresh("pool")
        self.emit("MaxPool", [x], out, kernel_shape=[kh, kw], strides=[sh, sw], pads=[0, 0, 0, 0])
        self.shapes[out] = [n, oh, ow, c]
        self.image[out] = True
        return out

    def pad(self, x, pads):
        pads = np.asarray(pads).reshape(4, 2)
        order = [0, 3, 1, 2]  # NHWC rows -> NCHW
        begins = [int(pads[i][0]) for i in order]
        ends = [int(pads[i][1]) for i in order]
        out = self.fresh("pad")
        self.emit("Pad", [x], out, mode="constant", pads=begins + ends, value=0.0)
        self.shapes[out] = [d + int(p[0]) + int(p[1]) for d, p in zip(self.shapes[x], pads)]
        self.image[out] = True
        return out

    def reshape(self, x, shape):
        source = x
        if self.image.get(x):
            # Back to TF's element order before the flat reshape.
            source = self.fresh("nhwc")
            self.emit("Transpose", [x], source, perm=[0, 2, 3, 1])
        target = [int(v) for v in shape]
        written = list(target)
        total = int(np.prod(self.shapes[x]))
        if -1 in target:
            known = int(np.prod([v for v in target if v != -1]))
            target[target.index(-1)] = total // known
        # The -1 stays in the file: a convolutional model then also takes other input sizes
        # (the palm detector a 256x160 frame), the flattened length following the input.
        out = self.fresh("reshape")
        self.emit("Reshape", [source, self.constant("shape", np.asarray(written, np.int64))], out)
        self.shapes[out] = target
        self.image[out] = False
        return out

    def concat(self, xs, axis):
        axis = int(axis)
        if any(self.image.get(x) for x in xs):
            raise ConvertError("concatenation of image tensors")
        rank = len(self.shapes[xs[0]])
        axis = axis % rank
        out = self.fresh("concat")
        self.emit("Concat", xs, out, axis=axis)
        shape = list(self.shapes[xs[0]])
        shape[axis] = sum(self.shapes[x][axis] for x in xs)
        self.shapes[out] = shape
        self.image[out] = False
        return out

    def mean(self, node, x, axes):
        keep = node.get("attr", {}).get("keep_dims", {}).get("b", False)
        if sorted(int(a) for a in np.asarray(axes).reshape(-1)) != [1, 2] or keep or not self.image.get(x):
            raise ConvertError("%s: only a spatial mean to a flat vector is handled" % node["name"])
        pooled = self.fresh("gap")
        self.emit("GlobalAveragePool", [x], pooled)
        out = self.fresh("flat")
        self.emit("Flatten", [pooled], out, axis=1)
        self.shapes[out] = [self.shapes[x][0], self.shapes[x][3]]
        self.image[out] = False
        return out

    def matmul(self, node, x, kernel, bias):
        fused = attr_texts(node, "fused_ops")
        if fused != ["BiasAdd"] or node.get("attr", {}).get("transpose_a", {}).get("b") \
                or node.get("attr", {}).get("transpose_b", {}).get("b"):
            raise ConvertError("%s: matrix product of an unhandled form" % node["name"])
        out = self.fresh("gemm")
        self.emit("Gemm", [x, self.constant("w", kernel.T.astype(np.float32)),
                           self.constant("b", bias.astype(np.float32))], out, transB=1)
        self.shapes[out] = [self.shapes[x][0], kernel.shape[1]]
        self.image[out] = False
        return out


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    model_path, out_path = argv[1], argv[2]
    try:
        model = json.load(open(model_path))
        if model.get("format") != "graph-model":
            raise ConvertError("%s is not a graph model" % model_path)
        made = Converter(model, load_weights(model_path, model)).convert()
    except (ConvertError, KeyError, ValueError, OSError) as error:
        print("convert: %s: %s" % (model_path, error), file=sys.stderr)
        return 1
    partial = out_path + ".tmp"
    onnx.save(made, partial)
    os.replace(partial, out_path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
