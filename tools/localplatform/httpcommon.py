"""Pieces the local platform's HTTP modules share: roles, the request
signature, the refusal and the parameter checks. Standard library only.
"""
import hashlib
import json
import re
import sys
import time

# Group roles: roleType 1 owner, 2 administrator, 3 member.
OWNER, ADMIN, MEMBER = 1, 2, 3


def log(*parts):
    print("[http]", *parts, file=sys.stderr, flush=True)


# ---------------------------------------------------------------- signing

_KEEP = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._*")


def encode_url(text):
    """Percent-encoding of the signed text: A-Z a-z 0-9 - . _ * stay, a blank
    becomes "+", every other UTF-8 byte becomes %XX (upper-case hex)."""
    out = []
    for b in text.encode("utf-8"):
        if b in _KEEP:
            out.append(chr(b))
        elif b == 0x20:
            out.append("+")
        else:
            out.append("%%%02X" % b)
    return "".join(out)


def numeric_key(key):
    """Sort key comparing code units, except that runs of digits compare as
    numbers (a2 < a10 < app)."""
    parts = []
    for m in re.finditer(r"\d+|\D", key):
        s = m.group(0)
        if s.isdigit():
            parts.append((0x30, int(s)))
        else:
            parts.append((ord(s), 0))
    return parts


def sign_text(params):
    items = [(k, v) for k, v in params.items() if k != "sign"]
    items.sort(key=lambda kv: numeric_key(kv[0]))
    return "$".join("%s=%s" % (k, encode_url(plain_text(v))) for k, v in items)


def plain_text(value):
    if isinstance(value, bool):
        return "1" if value else "0"
    if value is None:
        return ""
    if isinstance(value, (dict, list)):
        return json.dumps(value, ensure_ascii=False, separators=(",", ":"))
    return str(value)


def signature(key, text):
    return hashlib.md5((key + text + key).encode("utf-8")).hexdigest()


# ---------------------------------------------------------------- errors

class Refused(Exception):
    """A refusal the server answers with success 0 and its own message."""

    def __init__(self, message, error_code=None):
        super().__init__(message)
        self.message = message
        self.error_code = error_code


def require_text(body, name, allow_empty=False):
    value = body.get(name)
    if not isinstance(value, str):
        raise Refused("参数类型错误:%s" % name)
    if not allow_empty and not value.strip():
        raise Refused("参数不能为空:%s" % name)
    return value


def require_number(body, name):
    value = body.get(name)
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise Refused("参数类型错误:%s" % name)
    return value


def require_list(body, name):
    value = body.get(name)
    if not isinstance(value, list):
        raise Refused("参数类型错误:%s" % name)
    return value


def now_ms():
    return int(time.time() * 1000)
