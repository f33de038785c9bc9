#!/usr/bin/env python3
"""Writes a small seed corpus of well-formed units for a fuzz target.

    seeds.py <target> <directory>

Built from the wire layout directly, so the fuzzers start from units that
decode and spend their time on the edges.
"""
import hashlib
import json
import os
import struct
import sys


def unit(command, body=b"", addressee=None, version=20, seq=bytes(range(16))):
    out = struct.pack(">hI", version, command) + seq
    if addressee is not None:
        out += bytes([len(addressee)]) + addressee
    out += body
    return struct.pack(">i", len(out) + 4) + out


def json_body(obj):
    data = json.dumps(obj, ensure_ascii=False, separators=(",", ":")).encode()
    return struct.pack(">i", len(data)) + data


def units():
    chat = {"msgId": "0a" * 16, "sendObjId": "qev1002", "sendObjType": 1, "sendName": "李四",
            "sendTime": 1700000000123, "fromAppMoule": "chat", "fromApp": "ZantoSDK",
            "externalMsgId": "e1", "receiveId": "qev1001", "extJson": {"msgType": 1, "msgText": "hi"},
            "tagList": ["singleChat"], "inDatabase": 1}
    original = json_body(chat)
    md5 = hashlib.md5(original).hexdigest().encode()
    half = len(original) // 2
    return {
        "keepalive": unit(3),
        "keepalive-answer": unit(0x80000003),
        "login-result": unit(0x80000001, b"\x00"),
        "quit": unit(2, b"\x01"),
        "entry-result": unit(0x80000010, b"\x00" + bytes([14]) + b"127.0.0.1:9000"),
        "chat": unit(0x20001, json_body(chat), b"qev1002"),
        "chat-v19": unit(0x20001, json_body(chat), None, version=19),
        "ack": unit(0x80020001, json_body({"msgId": "m", "success": "1"}), b""),
        "split-0": unit(0x5000, struct.pack(">iiiI", 0, 2, len(original), 0x20001) + md5
                        + struct.pack(">i", half) + original[:half], b"qev1002"),
        "split-1": unit(0x5000, struct.pack(">iiiI", 1, 2, len(original), 0x20001)
                        + struct.pack(">i", len(original) - half) + original[half:], b"qev1002"),
    }


def main(target, directory):
    os.makedirs(directory, exist_ok=True)
    all_units = units()
    for name, data in all_units.items():
        if target == "fuzz_unit_decode":
            data = b"\x00" + data            # first byte: keep the length honest
        elif target == "fuzz_stream_framing":
            data = b"\x10" + data            # first byte: read sizes
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)
    if target == "fuzz_stream_framing":
        with open(os.path.join(directory, "mixed-stream"), "wb") as f:
            f.write(b"\x07\x00" + b"".join(all_units.values()) + b"\xff\xff")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
