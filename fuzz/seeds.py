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


def own_seeds(target):
    """Seeds of the targets whose input is not a unit."""
    if target == "fuzz_split_reassembly":
        body = json_body({"msgId": "0b" * 16, "extJson": {"msgType": 1, "msgText": "x" * 300}})
        return {
            "in-order": bytes([63, 0]) + body,
            "plan": bytes([31, 6, 0, 0, 0, 1, 1, 2, 2, 0, 3, 1, 0, 2]) + body,
            "raw": b"\xff" + b"".join(struct.pack(">H", len(u)) + u
                                      for k, u in units().items() if k.startswith("split")),
        }
    if target == "fuzz_json_answer_log":
        return {
            "object": b"\x01" + b'{"success":1,"data":{' + b"\x00" + b',"n":2}}',
            "broken": b"\x00" + b'{"sign":"abc\\' + b"\x00" + b'\x01}',
            "unclosed": b"\x0a" + b'{"a":[' + b"\x00",
            "form": b"\x02" + b"upToken=abc&" + b"\x00" + b"&x=1",
        }
    if target == "fuzz_store_readback":
        def utf16(text):
            return text.encode("utf-16-le")
        return {
            "text": b"\x03" + utf16("你好 $12$ [微笑]\x01李四"),
            "raw": b"\x00" + utf16('{"msgType":2,"pic":"/etc/passwd"}'),
            "surrogate": b"\x01" + b"\x00\xd8" + utf16("a\x01b"),
        }
    if target == "fuzz_rich_text":
        # First byte: 0 UTF-8, 1 UTF-16; +2 custom links; +4 two rows.
        return {
            "mixed": b"\x02" + "看 www.qq.com/a?b=1 发 a.b@mail.cn 打 13800138000 $12$ <link param={\"k\":1}>这里</link>".encode(),
            "address": b"\x00" + b"http://192.168.1.20:8080/x ftp://a.b.cn 0755-12345678",
            "long-word": b"\x04" + b"a." * 3000,
            "codes": b"\x00" + b"$1$" * 500,
            "surrogate": b"\x01" + b"\x00\xd8" + "www.qq.com 😀".encode("utf-16-le"),
        }
    if target == "fuzz_voice_readers":
        # Byte 0: even AMR, odd WAV.
        pcm = struct.pack("<8h", 0, 900, -900, 3000, -3000, 12000, -12000, 0)
        fmt = b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, 8000, 16000, 2, 16)
        return {
            "amr": b"\x00#!AMR\n" + (b"\x3c" + bytes(range(31))) * 4 + b"\x7c" + b"\x44" + bytes(20),
            "wav": b"\x01RIFF" + struct.pack("<I", 36 + len(pcm)) + b"WAVE" + fmt + b"data"
                   + struct.pack("<I", len(pcm)) + pcm,
            "wav-list": b"\x01RIFF\0\0\0\0WAVE" + fmt + b"LIST\x03\0\0\0abc\0data\xff\xff\xff\xff" + pcm,
        }
    return None


def main(target, directory):
    os.makedirs(directory, exist_ok=True)
    own = own_seeds(target)
    if own is not None:
        for name, data in own.items():
            with open(os.path.join(directory, name), "wb") as f:
                f.write(data)
        return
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
