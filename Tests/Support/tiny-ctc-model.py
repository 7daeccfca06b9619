#!/usr/bin/python3
"""Writes a tiny streaming CTC model for the local recogniser's tests: model.onnx and
tokens.txt in the folder given. It has the inputs, outputs and metadata of a streaming
zipformer CTC model (one encoder stack of one layer, states passed through unchanged) but
"hears" only loudness: a frame whose mean log-mel energy is above the threshold gives the one
token (index 1), any other frame the blank. Silence therefore decodes to nothing and speech
to that token."""
import sys

import onnx
from onnx import TensorProto, helper

TOKEN = "你"
THRESHOLD = -8.0  # log-mel energy: digital silence sits near -15.9, speech well above -8
SCALE = 4.0
T = 8  # frames per chunk (and per shift): every frame is decoded once

# One stack with one layer: the smallest state set the runtime builds.
META = {
    "encoder_dims": "8",
    "query_head_dims": "4",
    "value_head_dims": "4",
    "num_heads": "1",
    "num_encoder_layers": "1",
    "cnn_module_kernels": "3",
    "left_context_len": "4",
    "T": str(T),
    "decode_chunk_len": str(T),
}
STATES = [
    ("cached_key_0", TensorProto.FLOAT, [4, "N", 4]),
    ("cached_nonlin_attn_0", TensorProto.FLOAT, [1, "N", 4, 6]),
    ("cached_val1_0", TensorProto.FLOAT, [4, "N", 4]),
    ("cached_val2_0", TensorProto.FLOAT, [4, "N", 4]),
    ("cached_conv1_0", TensorProto.FLOAT, ["N", 8, 1]),
    ("cached_conv2_0", TensorProto.FLOAT, ["N", 8, 1]),
    ("embed_states", TensorProto.FLOAT, ["N", 128, 3, 19]),
    ("processed_lens", TensorProto.INT64, ["N"]),
]


def main(folder):
    inputs = [helper.make_tensor_value_info("x", TensorProto.FLOAT, ["N", T, 80])]
    outputs = [helper.make_tensor_value_info("log_probs", TensorProto.FLOAT, ["N", T, 2])]
    nodes = [
        helper.make_node("ReduceMean", ["x"], ["energy"], axes=[2], keepdims=1),
        helper.make_node("Sub", ["energy", "threshold"], ["above"]),
        helper.make_node("Mul", ["above", "scale"], ["token"]),
        helper.make_node("Mul", ["energy", "zero"], ["blank"]),
        helper.make_node("Concat", ["blank", "token"], ["logits"], axis=2),
        helper.make_node("LogSoftmax", ["logits"], ["log_probs"], axis=2),
    ]
    for name, kind, shape in STATES:
        inputs.append(helper.make_tensor_value_info(name, kind, shape))
        outputs.append(helper.make_tensor_value_info("new_" + name, kind, shape))
        nodes.append(helper.make_node("Identity", [name], ["new_" + name]))
    constants = [
        helper.make_tensor("threshold", TensorProto.FLOAT, [], [THRESHOLD]),
        helper.make_tensor("scale", TensorProto.FLOAT, [], [SCALE]),
        helper.make_tensor("zero", TensorProto.FLOAT, [], [0.0]),
    ]
    graph = helper.make_graph(nodes, "tiny_ctc", inputs, outputs, constants)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 7
    for key, value in META.items():
        entry = model.metadata_props.add()
        entry.key, entry.value = key, value
    onnx.checker.check_model(model)
    onnx.save(model, f"{folder}/model.onnx")
    with open(f"{folder}/tokens.txt", "w", encoding="utf-8") as out:
        out.write(f"<blk> 0\n{TOKEN} 1\n")


if __name__ == "__main__":
    main(sys.argv[1])
