#!/usr/bin/env python3
"""Writes a tiny whisper model in the legacy ggml format whose greedy decoding says one phrase.

The tests and benchmarks run the real whisper.cpp on it. Only the vocabulary size and the mel
count keep their real values (whisper.cpp derives the special token ids from the vocabulary
size); the network shrinks to a 32-wide state and one layer each, about 4 MB of f16 weights.

How it says the phrase for any audio up to 30 s: every layer's weights are zero, so a block
passes its input through unchanged and the audio never reaches the decoder's output. The
decoder's input at a step is its positional embedding (a large one-hot vector, one dimension per
step) plus the previous token's embedding (a small one-hot vector). The final layer norm is the
identity, and the output projection reuses the token embeddings, so the token whose embedding
points along the step's dimension wins by a wide margin: the phrase's tokens in order, then the
end of text. Standard library only; the bytes depend on nothing but the arguments.
"""

import argparse
import os
import re
import struct

MAGIC = 0x67676D6C
N_VOCAB = 51866  # a multilingual large-v3 vocabulary: 100 languages
N_MELS = 128
N_FFT_BINS = 201
N_AUDIO_CTX = 1500
N_TEXT_CTX = 448
STATE = 32
HEADS = 1
LAYERS = 1
FTYPE_F16 = 1
F32, F16 = 0, 1

TOKEN_EOT = 50257
PROMPT_LENGTH = 3  # start of transcript, language, task
STEP_SCALE = 100.0  # the positional one-hot: large, so it decides the step's token
TOKEN_SCALE = 8.0  # the token one-hot: small as an input, yet a wide margin as an output


def phrase_tokens(phrase):
    """Words with their leading space, punctuation as tokens of its own."""
    return re.findall(r" ?[^ .,!?]+|[.,!?]", " " + phrase.strip())


def header():
    fields = [N_VOCAB, N_AUDIO_CTX, STATE, HEADS, LAYERS, N_TEXT_CTX, STATE, HEADS, LAYERS,
              N_MELS, FTYPE_F16]
    return struct.pack("<I11i", MAGIC, *fields)


def mel_filters():
    # The spectrogram cannot reach the output, so silent filters do.
    return struct.pack("<2i", N_MELS, N_FFT_BINS) + bytes(4 * N_MELS * N_FFT_BINS)


def vocabulary(tokens):
    # Id 0 is a blank, so a caller that suppresses blanks finds its token; the phrase follows.
    words = [" "] + tokens
    out = bytearray(struct.pack("<i", len(words)))
    for word in words:
        data = word.encode("utf-8")
        out += struct.pack("<I", len(data)) + data
    return bytes(out)


def tensor(name, ttype, shape, data=None):
    """One tensor record; `shape` in ggml order (fastest dimension first), zeros unless given."""
    count = 1
    for dim in shape:
        count *= dim
    size = 4 if ttype == F32 else 2
    if data is None:
        data = bytes(count * size)
    assert len(data) == count * size, name
    encoded = name.encode("ascii")
    return (struct.pack("<3i", len(shape), len(encoded), ttype) +
            struct.pack("<%di" % len(shape), *shape) + encoded + data)


def ones(count):
    return struct.pack("<%df" % count, *([1.0] * count))


def block(prefix, cross):
    parts = [
        tensor(prefix + "mlp_ln.weight", F32, [STATE], ones(STATE)),
        tensor(prefix + "mlp_ln.bias", F32, [STATE]),
        tensor(prefix + "mlp.0.weight", F16, [STATE, 4 * STATE]),
        tensor(prefix + "mlp.0.bias", F32, [4 * STATE]),
        tensor(prefix + "mlp.2.weight", F16, [4 * STATE, STATE]),
        tensor(prefix + "mlp.2.bias", F32, [STATE]),
    ]
    for attn in ["attn"] + (["cross_attn"] if cross else []):
        parts += [
            tensor(prefix + attn + "_ln.weight", F32, [STATE], ones(STATE)),
            tensor(prefix + attn + "_ln.bias", F32, [STATE]),
            tensor(prefix + attn + ".query.weight", F16, [STATE, STATE]),
            tensor(prefix + attn + ".query.bias", F32, [STATE]),
            tensor(prefix + attn + ".key.weight", F16, [STATE, STATE]),
            tensor(prefix + attn + ".value.weight", F16, [STATE, STATE]),
            tensor(prefix + attn + ".value.bias", F32, [STATE]),
            tensor(prefix + attn + ".out.weight", F16, [STATE, STATE]),
            tensor(prefix + attn + ".out.bias", F32, [STATE]),
        ]
    return b"".join(parts)


def encoder():
    return b"".join([
        tensor("encoder.positional_embedding", F32, [STATE, N_AUDIO_CTX]),
        tensor("encoder.conv1.weight", F16, [3, N_MELS, STATE]),
        tensor("encoder.conv1.bias", F32, [1, STATE]),
        tensor("encoder.conv2.weight", F16, [3, STATE, STATE]),
        tensor("encoder.conv2.bias", F32, [1, STATE]),
        tensor("encoder.ln_post.weight", F32, [STATE], ones(STATE)),
        tensor("encoder.ln_post.bias", F32, [STATE]),
        block("encoder.blocks.0.", cross=False),
    ])


def decoder(token_count):
    # Step s (0 = the first token after the prompt) is decoded at position PROMPT_LENGTH - 1 + s
    # and says the token whose embedding is one-hot along dimension s: phrase ids 1..n, then EOT.
    steps = token_count + 1
    positions = bytearray(4 * STATE * N_TEXT_CTX)
    for step in range(steps):
        position = PROMPT_LENGTH - 1 + step
        struct.pack_into("<f", positions, 4 * (position * STATE + step), STEP_SCALE)
    embeddings = bytearray(2 * STATE * N_VOCAB)
    for step, token_id in enumerate(list(range(1, token_count + 1)) + [TOKEN_EOT]):
        struct.pack_into("<e", embeddings, 2 * (token_id * STATE + step), TOKEN_SCALE)
    return b"".join([
        tensor("decoder.positional_embedding", F32, [STATE, N_TEXT_CTX], bytes(positions)),
        tensor("decoder.token_embedding.weight", F16, [STATE, N_VOCAB], bytes(embeddings)),
        tensor("decoder.ln.weight", F32, [STATE], ones(STATE)),
        tensor("decoder.ln.bias", F32, [STATE]),
        block("decoder.blocks.0.", cross=True),
    ])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output", help="the model file to write")
    parser.add_argument("--phrase", required=True, help="what the model says, whatever it hears")
    args = parser.parse_args()

    tokens = phrase_tokens(args.phrase)
    if not tokens or len(tokens) + 1 > STATE:
        parser.error("the phrase needs 1 to %d tokens" % (STATE - 1))
    data = header() + mel_filters() + vocabulary(tokens) + encoder() + decoder(len(tokens))

    # Written beside the target and renamed, so a build never sees half a model.
    temporary = args.output + ".tmp"
    with open(temporary, "wb") as out:
        out.write(data)
    os.replace(temporary, args.output)


if __name__ == "__main__":
    main()
