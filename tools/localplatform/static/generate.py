#!/usr/bin/env python3
"""Writes the local platform's static sample files next to this script.

Run it again after changing it; the files are small and kept in the tree.
Standard library only.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

TEXT = "本地平台的示例文本。\nZantoSDK sample text: 你好，世界！\n第三行：中文与 English 混排。\n"


def png(width, height):
    """A small RGB picture: a colour gradient, so that scaling shows."""
    rows = b""
    for y in range(height):
        rows += b"\x00" + bytes(v for x in range(width)
                                for v in (x * 255 // max(1, width - 1), y * 255 // max(1, height - 1), 128))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def pdf(text):
    """A one-page PDF with one line of text; offsets computed, not guessed."""
    content = ("BT /F1 18 Tf 40 100 Td (%s) Tj ET" % text).encode("latin-1")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = b"%PDF-1.4\n"
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return out


def main():
    files = {
        "sample.png": png(16, 12),
        "sample-utf8.txt": TEXT.encode("utf-8"),
        "sample-gb18030.txt": TEXT.encode("gb18030"),
        "sample-utf16.txt": TEXT.encode("utf-16"),  # with byte-order mark
        "sample.pdf": pdf("ZantoSDK sample PDF"),
    }
    for name, data in files.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
