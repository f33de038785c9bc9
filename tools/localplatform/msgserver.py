"""Entry server and message server of the local platform.

Both speak the 26-byte-header units (big-endian):

    length i32 (header included) | version i16 | command u32 | sequence 16 bytes
    [addressee: u8 n + n bytes]  present when version >= 20, the command is not
                                 in 1..256 and not in 0x80000000..0x80000100
    body

Entry server: answers a find-entry unit (16) whose signature
md5(K1 + user + K2 + user + T + K3 + T + K4) checks out (K1..K4 are the
authid constants of state.secrets, T the unit's time text) with result 0 and
"127.0.0.1:<message port>"; a wrong signature gets result 1. The client closes
the connection itself.

Message server:
  * login (1): the user must be a seed user ("users", key "qevUserId") and the
    token md5(user id); result 1 for an unknown user, 4 for a wrong token,
    2 for a time text that is not within a day of ours. A user entry may carry
    "loginResult": <code> to always be answered with that code. A second login
    of a logged-in user sends the older session a quit (2) with reason 1
    (another device) or 2 (the same device id in the extension), then closes it.
  * keep-alive (3) is answered with 0x80000003; 0x80000003 is counted.
  * login ready (5121) marks the session ready; messages kept for the user are
    delivered then.
  * chat (0x20001): from a logged-in user whose id is "sendObjId"; acknowledged
    to the sender (0x80020001, same sequence, {"msgId", "success"}); relayed to
    "receiveId" when online, else kept for its next login. A relayed message
    stays kept until the addressee acknowledges it (by sequence); unacknowledged
    ones are delivered again at the next login. Units of 15,360 bytes or more
    are relayed as split pieces.
  * split pieces (20480) are reassembled (a new piece 0 restarts; out-of-order,
    wrong length or MD5 drops the unit) and handled as the whole unit.
  * state.deliver(to_user_id, body_dict, command=0x20001) hands a unit from the
    HTTP side to a user the same way (True when sent now, False when kept).

Control port ("msgControl" in the ports line): TCP, one command per line, one
JSON line answered per command ({"ok": true, ...} or {"ok": false, "error"}):
    sessions                        logged-in users and their device ids
    stats                           counters: per user and for the entry server
    close <user>                    close the user's connection, no quit unit
    quit <user> <reason>            send quit with that reason byte, then close
    refuse-login <code> [<user>]    answer the next login (of that user) with code
    keepalive on|off [<user>]       answer keep-alives, or stay silent
    ping <user>                     send the user a keep-alive (3)
    raw <user> <hex>                send the user these bytes as they are
    entry ok|fail|bad|silent|close  how find-entry is answered from now on
    entry-target <host:port>|default  address the entry server hands out
    entry-delay <ms>                wait that long before answering find-entry
    deliver <user> <hex JSON> [<hex sequence>]
                                    hand the user a chat unit with this JSON body
                                    (as state.deliver does; kept until acknowledged);
                                    answers {"sequence": hex}
    undelivered <user>              {"count": units kept for or awaiting the user's ack}
    backlog <user> <count> <hex JSON>
                                    keep <count> chat units for the user, delivered
                                    together at its next login ready; each is the JSON
                                    with "msgId" and "externalMsgId" set to
                                    "<msgId>-<i>" and "sendTime" + i ms
    drop-after <user> <n>           close the user's connection (no quit) once <n>
                                    more units were written to it; "off" cancels
    acked <user>                    {"acks", "distinct", "repeated"}: acknowledgement
                                    units from the user, the sequences they named,
                                    and the sequences named more than once
    chat-ack on|off                 acknowledge and relay chats, or swallow them silently
    server stop|start               close the message listener and every session, or
                                    listen again on the same port
    reset                           back to the defaults above, counters zero

Logs go to stderr. Standard library only; written from the protocol, not from
the component's code.
"""
import hashlib
import json
import socket
import socketserver
import struct
import sys
import threading
import time
import uuid

HEADER = 26
VERSION = 20
MAX_UNIT = 1 << 20            # what this server accepts from a client
SPLIT_THRESHOLD = 15360       # the client frames units only below 40,960

CMD_LOGIN = 1
CMD_LOGIN_RESP = 0x80000001
CMD_QUIT = 2
CMD_QUIT_RESP = 0x80000002
CMD_ACTIVE = 3
CMD_ACTIVE_RESP = 0x80000003
CMD_FIND_ENTRY = 0x10
CMD_FIND_ENTRY_RESP = 0x80000010
CMD_LOGIN_READY = 0x1401
CMD_MESSAGE = 0x20001
CMD_MESSAGE_RESP = 0x80020001
CMD_SPLIT = 0x5000


def log(text):
    sys.stderr.write("[msgserver] %s\n" % text)
    sys.stderr.flush()


def md5hex(data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    return hashlib.md5(data).hexdigest()


# ---------------------------------------------------------------- codec

def has_addressee(command, version):
    if version < 20:
        return False
    if 1 <= command <= 256:
        return False
    if 0x80000000 <= command <= 0x80000100:
        return False
    return True


def short_text(data):
    if len(data) > 255:
        raise ValueError("short text over 255 bytes")
    return bytes([len(data)]) + data


def encode_unit(command, sequence, body=b"", addressee=b"", version=VERSION):
    out = struct.pack(">hI", version, command) + sequence
    if has_addressee(command, version):
        out += short_text(addressee)
    out += body
    return struct.pack(">i", len(out) + 4) + out


def json_body(obj):
    data = json.dumps(obj, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
    return struct.pack(">i", len(data)) + data


class Reader:
    """Bounded reads over one unit's bytes; ValueError past the end."""

    def __init__(self, data, pos=0):
        self.data = data
        self.pos = pos

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise ValueError("field runs past the unit")
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def u8(self):
        return self.take(1)[0]

    def i32(self):
        return struct.unpack(">i", self.take(4))[0]

    def short(self):
        return self.take(self.u8())

    def rest(self):
        return self.data[self.pos:]


class Unit:
    def __init__(self, raw):
        self.raw = raw
        length, self.version, self.command = struct.unpack(">ihI", raw[:10])
        self.sequence = raw[10:26]
        r = Reader(raw, HEADER)
        self.addressee = b""
        if has_addressee(self.command, self.version):
            self.addressee = r.short()
        self.body = r.rest()


def read_json(body):
    """JSON body: i32 n + n bytes. Returns (dict or None, raw bytes)."""
    r = Reader(body)
    n = r.i32()
    if n < 0:
        raise ValueError("negative JSON length")
    raw = r.take(n)
    if n == 0:
        return {}, raw
    obj = json.loads(raw.decode("utf-8"))
    if not isinstance(obj, dict):
        raise ValueError("JSON body is not an object")
    return obj, raw


def split_units(command, sequence, original_body, sender_id):
    """Pieces of a unit whose body (after the header, no addressee) is given."""
    count = len(original_body) // SPLIT_THRESHOLD + 1
    digest = md5hex(original_body).encode("ascii")
    pieces = []
    for index in range(count):
        part = original_body[index * SPLIT_THRESHOLD:(index + 1) * SPLIT_THRESHOLD]
        body = struct.pack(">iiiI", index, count, len(original_body), command)
        if index == 0:
            body += digest
        body += struct.pack(">i", len(part)) + part
        pieces.append(encode_unit(CMD_SPLIT, sequence, body, sender_id.encode("utf-8")))
    return pieces


def frames(sock):
    """Yields whole units read from the socket; ends on close or bad length."""
    buf = b""
    while True:
        try:
            chunk = sock.recv(65536)
        except OSError:
            return
        if not chunk:
            return
        buf += chunk
        while len(buf) >= HEADER:
            length = struct.unpack(">i", buf[:4])[0]
            if length < HEADER or length > MAX_UNIT:
                log("bad unit length %d, closing" % length)
                return
            if len(buf) < length:
                break
            raw, buf = buf[:length], buf[length:]
            yield raw


# ---------------------------------------------------------------- state

class Session:
    def __init__(self, sock, peer):
        self.sock = sock
        self.peer = peer
        self.user = None
        self.device = ""
        self.ready = False
        self.replaced = False
        self.send_lock = threading.Lock()
        self.split = None          # reassembly of the client's split pieces

    def send(self, data):
        with self.send_lock:
            try:
                self.sock.sendall(data)
                return True
            except OSError as e:
                log("send to %s failed: %s" % (self.user or self.peer, e))
                return False

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class Hub:
    """Everything the message server keeps; guarded by state.lock."""

    def __init__(self, state):
        self.state = state
        self.sessions = {}         # user -> Session
        self.pending = {}          # user -> [(sequence, command, json dict)]
        self.inflight = {}         # user -> {sequence: (command, json dict)}
        self.acked = {}            # user -> {sequence: acknowledgements seen}
        self.drop_after = {}       # user -> units still to write before closing
        self.reset()

    def reset(self):
        self.refuse = []           # [(code, user or None)] one-shot
        self.silent_all = False
        self.silent_users = set()
        self.entry_mode = "ok"
        self.entry_target = None
        self.entry_delay = 0.0
        self.chat_ack = True
        self.stats = {"entry": {"lookups": 0, "badSign": 0}, "users": {}}
        self.acked = {}
        self.drop_after = {}

    def count(self, user, key, n=1):
        users = self.stats["users"].setdefault(user, {})
        users[key] = users.get(key, 0) + n

    def known_user(self, user_id):
        for u in self.state.seed.get("users", []):
            if u.get("qevUserId") == user_id:
                return u
        return None


# ---------------------------------------------------------------- entry server

def make_entry_handler(state, hub):
    class EntryHandler(socketserver.BaseRequestHandler):
        def handle(self):
            sock = self.request
            for raw in frames(sock):
                try:
                    unit = Unit(raw)
                except (ValueError, struct.error) as e:
                    log("entry: undecodable unit: %s" % e)
                    return
                if unit.command != CMD_FIND_ENTRY:
                    log("entry: ignoring command 0x%x" % unit.command)
                    continue
                try:
                    r = Reader(unit.body)
                    sign = r.short().decode("ascii", "replace")
                    user = r.short().decode("utf-8")
                    stamp = r.take(14).decode("ascii", "replace")
                except (ValueError, UnicodeDecodeError) as e:
                    log("entry: bad find-entry unit: %s" % e)
                    return
                s = state.secrets
                expected = md5hex(s["authidKey1"] + user + s["authidKey2"] + user + stamp
                                  + s["authidKey3"] + stamp + s["authidKey4"])
                with state.lock:
                    hub.stats["entry"]["lookups"] += 1
                    mode = hub.entry_mode
                    delay = hub.entry_delay
                    target = hub.entry_target or "127.0.0.1:%d" % state.ports["message"]
                    if sign != expected:
                        hub.stats["entry"]["badSign"] += 1
                if sign != expected:
                    log("entry: signature of %s does not check out" % user)
                    answer = b"\x01" + short_text(b"")
                elif mode == "fail":
                    answer = b"\x01" + short_text(b"")
                elif mode == "bad":
                    answer = b"\x00" + short_text(b"127.0.0.1:1:2")
                elif mode == "silent":
                    log("entry: staying silent for %s" % user)
                    continue
                elif mode == "close":
                    log("entry: closing on %s" % user)
                    return
                else:
                    answer = b"\x00" + short_text(target.encode("utf-8"))
                if delay > 0:
                    time.sleep(delay)
                log("entry: %s -> %s (%s)" % (user, target, mode))
                try:
                    sock.sendall(encode_unit(CMD_FIND_ENTRY_RESP, unit.sequence, answer))
                except OSError:
                    return
    return EntryHandler


# ---------------------------------------------------------------- message server

def make_message_handler(state, hub):
    def deliver_unit(session, sequence, command, obj, sender_id=""):
        body = json_body(obj)
        whole = encode_unit(command, sequence, body, b"")
        if len(whole) < SPLIT_THRESHOLD:
            return session.send(whole)
        ok = True
        for piece in split_units(command, sequence, body, sender_id):
            ok = session.send(piece) and ok
        return ok

    def deliver(to_user, obj, command=CMD_MESSAGE, sequence=None):
        """Sends a unit to a logged-in user, or keeps it for the next login."""
        sequence = sequence or uuid.uuid4().bytes
        with state.lock:
            target = hub.sessions.get(to_user)
            if target is None or not target.ready:
                hub.pending.setdefault(to_user, []).append((sequence, command, obj))
                log("kept 0x%x for %s (offline)" % (command, to_user))
                return False
            hub.inflight.setdefault(to_user, {})[sequence] = (command, obj)
        deliver_unit(target, sequence, command, obj, str(obj.get("sendObjId", "")))
        log("delivered 0x%x to %s" % (command, to_user))
        return True

    def flush_pending(session):
        with state.lock:
            if hub.sessions.get(session.user) is not session:
                return
            kept = hub.pending.pop(session.user, [])
            for sequence, command, obj in kept:
                hub.inflight.setdefault(session.user, {})[sequence] = (command, obj)
            drop = hub.drop_after.pop(session.user, None)
        if drop is not None:
            # Written together, then the connection is cut behind unit `drop`.
            data = b"".join(encode_unit(command, sequence, json_body(obj), b"")
                            for sequence, command, obj in kept[:drop])
            session.send(data)
            if drop <= len(kept):
                log("dropping the connection of %s after %d unit(s)" % (session.user, drop))
                session.close()
                return
            with state.lock:
                hub.drop_after[session.user] = drop - len(kept)
            return
        if len(kept) > 100:
            # A backlog goes out as one write, as a server would flush it.
            session.send(b"".join(encode_unit(command, sequence, json_body(obj), b"")
                                  for sequence, command, obj in kept))
        else:
            for sequence, command, obj in kept:
                deliver_unit(session, sequence, command, obj, str(obj.get("sendObjId", "")))
        if kept:
            log("delivered %d kept unit(s) to %s" % (len(kept), session.user))

    def check_time(stamp):
        try:
            t = time.mktime(time.strptime(stamp, "%Y%m%d%H%M%S"))
        except ValueError:
            return False
        return abs(t - time.time()) < 86400

    def handle_login(session, unit):
        r = Reader(unit.body)
        login_type = r.u8()
        token = r.short().decode("ascii", "replace")
        user = r.short().decode("utf-8")
        stamp = r.take(14).decode("ascii", "replace")
        ext = r.short().decode("utf-8", "replace")
        device = ""
        parts = ext.split("|")
        if len(parts) == 3:
            device = parts[1]
        result = 0
        with state.lock:
            entry = hub.known_user(user)
            for i, (code, who) in enumerate(hub.refuse):
                if who is None or who == user:
                    result = code
                    del hub.refuse[i]
                    break
        if result == 0:
            if entry is None or login_type != 2:
                result = 1
            elif token != md5hex(user):
                result = 4
            elif not check_time(stamp):
                result = 2
            elif entry.get("loginResult"):
                result = int(entry["loginResult"])
        log("login %s device=%s -> %d" % (user, device, result))
        older = None
        with state.lock:
            hub.count(user, "logins")
            if result == 0:
                older = hub.sessions.get(user)
                if older is session:
                    older = None
                if older is not None:
                    older.replaced = True
                session.user = user
                session.device = device
                session.ready = False
                hub.sessions[user] = session
            else:
                hub.count(user, "refused")
        if older is not None:
            reason = 2 if older.device and older.device == device else 1
            log("quit %s on %s (reason %d)" % (user, older.peer, reason))
            older.send(encode_unit(CMD_QUIT, uuid.uuid4().bytes, bytes([reason])))
            older.close()
        session.send(encode_unit(CMD_LOGIN_RESP, unit.sequence, bytes([result & 0xFF])))

    def handle_chat(session, sequence, obj):
        sender = session.user
        msg_id = str(obj.get("msgId", ""))
        if str(obj.get("sendObjId", "")) != sender:
            log("chat refused: sendObjId %r is not the logged-in user %s" % (obj.get("sendObjId"), sender))
            return
        to_user = str(obj.get("receiveId", ""))
        with state.lock:
            hub.count(sender, "chats")
            known = hub.known_user(to_user) is not None
            swallow = not hub.chat_ack
        if swallow:
            log("chat %s from %s swallowed (chat-ack off)" % (msg_id, sender))
            return
        if known:
            state.remember_sent(msg_id, sender, to_user, "singleChat", time.time() * 1000)
        ack = {"msgId": msg_id, "success": "1" if known else "0"}
        session.send(encode_unit(CMD_MESSAGE_RESP, sequence, json_body(ack)))
        if not known:
            log("chat %s to unknown user %r not relayed" % (msg_id, to_user))
            return
        deliver(to_user, obj, CMD_MESSAGE, sequence)

    def handle_ack(session, unit):
        with state.lock:
            hub.count(session.user, "acks")
            hub.inflight.get(session.user, {}).pop(unit.sequence, None)
            seen = hub.acked.setdefault(session.user, {})
            seen[unit.sequence] = seen.get(unit.sequence, 0) + 1
        try:
            obj, _ = read_json(unit.body)
        except (ValueError, UnicodeDecodeError):
            obj = None
        log("ack from %s: %s" % (session.user, json.dumps(obj, ensure_ascii=False)))

    def handle_split(session, unit):
        with state.lock:
            hub.count(session.user, "splitPieces")
        r = Reader(unit.body)
        index, count, original_length, command = struct.unpack(">iiiI", r.take(16))
        digest = r.take(32).decode("ascii", "replace") if index == 0 else None
        part = r.take(r.i32())
        if count < 1 or not 0 <= index < count or original_length < 0 or original_length > 16 * MAX_UNIT:
            session.split = None
            log("split piece with index %d of %d dropped" % (index, count))
            return
        if index == 0:
            session.split = {"sequence": unit.sequence, "count": count, "length": original_length,
                             "command": command, "md5": digest, "next": 0, "data": b""}
        cur = session.split
        if (cur is None or cur["sequence"] != unit.sequence or cur["next"] != index
                or cur["count"] != count):
            session.split = None
            log("split piece %d of %d out of order, unit dropped" % (index, count))
            return
        cur["data"] += part
        cur["next"] += 1
        if len(cur["data"]) > cur["length"]:
            session.split = None
            log("split unit longer than announced, dropped")
            return
        if index < count - 1:
            return
        session.split = None
        if len(cur["data"]) != cur["length"] or md5hex(cur["data"]) != cur["md5"]:
            log("split unit failed its length or MD5 check, dropped")
            return
        log("split unit of %d bytes in %d pieces reassembled" % (cur["length"], count))
        if cur["command"] == CMD_MESSAGE:
            obj, _ = read_json(cur["data"])
            handle_chat(session, unit.sequence, obj)
        else:
            log("reassembled command 0x%x ignored" % cur["command"])

    class MessageHandler(socketserver.BaseRequestHandler):
        def handle(self):
            session = Session(self.request, "%s:%d" % self.client_address)
            log("connection from %s" % session.peer)
            try:
                for raw in frames(self.request):
                    try:
                        self.dispatch(session, Unit(raw))
                    except (ValueError, struct.error, UnicodeDecodeError) as e:
                        log("bad unit from %s: %s; closing" % (session.user or session.peer, e))
                        break
            finally:
                self.cleanup(session)

        def dispatch(self, session, unit):
            cmd = unit.command
            if cmd == CMD_LOGIN:
                handle_login(session, unit)
                return
            if session.user is None or session.replaced:
                log("0x%x from %s before login ignored" % (cmd, session.peer))
                return
            user = session.user
            if cmd == CMD_ACTIVE:
                with state.lock:
                    hub.count(user, "keepAlives")
                    silent = hub.silent_all or user in hub.silent_users
                if not silent:
                    session.send(encode_unit(CMD_ACTIVE_RESP, uuid.uuid4().bytes))
            elif cmd == CMD_ACTIVE_RESP:
                with state.lock:
                    hub.count(user, "keepAliveAnswers")
            elif cmd == CMD_LOGIN_READY:
                obj, _ = read_json(unit.body)
                log("login ready from %s: %s" % (user, json.dumps(obj, ensure_ascii=False)))
                with state.lock:
                    hub.count(user, "loginReady")
                session.ready = True
                flush_pending(session)
            elif cmd == CMD_MESSAGE:
                obj, _ = read_json(unit.body)
                handle_chat(session, unit.sequence, obj)
            elif cmd == CMD_MESSAGE_RESP:
                handle_ack(session, unit)
            elif cmd == CMD_SPLIT:
                handle_split(session, unit)
            else:
                log("command 0x%x from %s ignored" % (cmd, user))

        def cleanup(self, session):
            with state.lock:
                if session.user and hub.sessions.get(session.user) is session:
                    del hub.sessions[session.user]
                    # Unacknowledged deliveries go out again at the next login.
                    unacked = hub.inflight.pop(session.user, {})
                    if unacked:
                        kept = [(seq, c, o) for seq, (c, o) in unacked.items()]
                        hub.pending[session.user] = kept + hub.pending.get(session.user, [])
            try:
                self.request.close()
            except OSError:
                pass
            log("connection of %s closed" % (session.user or session.peer))

    return MessageHandler, deliver


# ---------------------------------------------------------------- control port

def make_control_handler(state, hub, listener):
    def run(words):
        cmd, args = words[0], words[1:]
        if cmd == "deliver":
            if len(args) < 2:
                raise ValueError("user and JSON expected")
            obj = json.loads(bytes.fromhex(args[1]).decode("utf-8"))
            if not isinstance(obj, dict):
                raise ValueError("JSON body is not an object")
            sequence = bytes.fromhex(args[2]) if len(args) > 2 else uuid.uuid4().bytes
            if len(sequence) != 16:
                raise ValueError("sequence must be 16 bytes")
            sent = state.deliver(args[0], obj, CMD_MESSAGE, sequence)
            return {"sequence": sequence.hex(), "sent": sent}
        if cmd == "undelivered":
            with state.lock:
                count = len(hub.pending.get(args[0], [])) + len(hub.inflight.get(args[0], {}))
            return {"count": count}
        if cmd == "backlog":
            if len(args) < 3:
                raise ValueError("user, count and JSON expected")
            count = int(args[1])
            template = json.loads(bytes.fromhex(args[2]).decode("utf-8"))
            if not isinstance(template, dict) or count < 0:
                raise ValueError("JSON object and a count expected")
            prefix = str(template.get("msgId", "backlog"))
            start = float(template.get("sendTime", time.time() * 1000))
            kept = []
            for i in range(count):
                obj = dict(template)
                obj["msgId"] = obj["externalMsgId"] = "%s-%d" % (prefix, i)
                obj["sendTime"] = start + i
                kept.append((uuid.uuid4().bytes, CMD_MESSAGE, obj))
            with state.lock:
                hub.pending.setdefault(args[0], []).extend(kept)
            return {"count": count}
        if cmd == "drop-after":
            with state.lock:
                if args[1] == "off":
                    hub.drop_after.pop(args[0], None)
                else:
                    hub.drop_after[args[0]] = max(0, int(args[1]))
            return {}
        if cmd == "acked":
            with state.lock:
                seen = dict(hub.acked.get(args[0], {}))
            return {"acks": sum(seen.values()), "distinct": len(seen),
                    "repeated": sum(1 for n in seen.values() if n > 1)}
        if cmd == "chat-ack":
            with state.lock:
                hub.chat_ack = args[0] == "on"
            return {}
        if cmd == "server":
            if args[0] == "stop":
                listener.stop()
            elif args[0] == "start":
                listener.start()
            else:
                raise ValueError("stop or start expected")
            return {}
        if cmd == "sessions":
            with state.lock:
                return {"sessions": {u: {"device": s.device, "ready": s.ready}
                                     for u, s in hub.sessions.items()}}
        if cmd == "stats":
            with state.lock:
                return {"stats": json.loads(json.dumps(hub.stats))}
        if cmd == "reset":
            with state.lock:
                hub.reset()
            return {}
        if cmd in ("close", "quit", "ping", "raw"):
            if not args:
                raise ValueError("user missing")
            with state.lock:
                session = hub.sessions.get(args[0])
            if session is None:
                raise ValueError("%s is not logged in" % args[0])
            if cmd == "close":
                session.close()
            elif cmd == "quit":
                reason = int(args[1]) if len(args) > 1 else 0
                session.send(encode_unit(CMD_QUIT, uuid.uuid4().bytes, bytes([reason & 0xFF])))
                session.close()
            elif cmd == "ping":
                session.send(encode_unit(CMD_ACTIVE, uuid.uuid4().bytes))
            else:
                session.send(bytes.fromhex(args[1] if len(args) > 1 else ""))
            return {}
        if cmd == "refuse-login":
            code = int(args[0])
            with state.lock:
                hub.refuse.append((code, args[1] if len(args) > 1 else None))
            return {}
        if cmd == "keepalive":
            on = args[0] == "on"
            with state.lock:
                if len(args) > 1:
                    (hub.silent_users.discard if on else hub.silent_users.add)(args[1])
                else:
                    hub.silent_all = not on
                    if on:
                        hub.silent_users.clear()
            return {}
        if cmd == "entry":
            if args[0] not in ("ok", "fail", "bad", "silent", "close"):
                raise ValueError("unknown entry mode")
            with state.lock:
                hub.entry_mode = args[0]
            return {}
        if cmd == "entry-delay":
            with state.lock:
                hub.entry_delay = max(0, int(args[0])) / 1000.0
            return {}
        if cmd == "entry-target":
            with state.lock:
                hub.entry_target = None if args[0] == "default" else args[0]
            return {}
        raise ValueError("unknown command %r" % cmd)

    class ControlHandler(socketserver.StreamRequestHandler):
        def handle(self):
            for line in self.rfile:
                words = line.decode("utf-8", "replace").split()
                if not words:
                    continue
                try:
                    answer = {"ok": True}
                    answer.update(run(words))
                except (ValueError, IndexError) as e:
                    answer = {"ok": False, "error": str(e)}
                shown = " ".join(words)
                if len(shown) > 120:
                    shown = "%s... (%d bytes)" % (shown[:80], len(shown))
                log("control: %s -> %s" % (shown, "ok" if answer["ok"] else answer["error"]))
                try:
                    self.wfile.write((json.dumps(answer) + "\n").encode("utf-8"))
                    self.wfile.flush()
                except OSError:
                    return
    return ControlHandler


# ---------------------------------------------------------------- start

class _Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    block_on_close = False


class _Listener:
    """The message server's listening socket, which tests stop and start
    again on the same port (sessions are closed on stop)."""

    def __init__(self, state, hub, handler):
        self.state = state
        self.hub = hub
        self.handler = handler
        self.lock = threading.Lock()
        self.server = None
        self.port = 0

    def start(self):
        with self.lock:
            if self.server is not None:
                return
            server = _Server((self.state.host, self.port), self.handler)
            self.port = server.server_address[1]
            self.server = server
            threading.Thread(target=server.serve_forever, name="msg-message", daemon=True).start()
            log("message listener on %d" % self.port)

    def stop(self):
        with self.lock:
            server, self.server = self.server, None
        if server is None:
            return
        server.shutdown()
        server.server_close()
        with self.state.lock:
            sessions = list(self.hub.sessions.values())
        for session in sessions:
            session.close()
        log("message listener stopped, %d session(s) closed" % len(sessions))


def start(state):
    hub = Hub(state)
    state.msghub = hub
    message_handler, deliver = make_message_handler(state, hub)
    listener = _Listener(state, hub, message_handler)
    listener.start()
    servers = [
        ("entry", _Server((state.host, 0), make_entry_handler(state, hub))),
        ("msgControl", _Server((state.host, 0), make_control_handler(state, hub, listener))),
    ]
    ports = {"message": listener.port}
    for name, server in servers:
        ports[name] = server.server_address[1]
        threading.Thread(target=server.serve_forever, name="msg-" + name, daemon=True).start()
    with state.lock:
        state.ports.update(ports)
    state.deliver = deliver

    def stop():
        listener.stop()
        for _, server in servers:
            server.shutdown()
            server.server_close()
    state.on_shutdown(stop)
    log("entry on %d, message on %d, control on %d" % (ports["entry"], ports["message"], ports["msgControl"]))
    return ports
