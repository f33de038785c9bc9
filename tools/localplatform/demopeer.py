"""What the demonstration host needs of the local platform (--demo).

* A peer that answers: EchoPeer logs a seeded user in to the message server
  like any client (login, login ready, keep-alive answers, acknowledgements)
  and answers every chat it receives: a one-to-one "singleChat" over its
  socket, "qevSingleChat" and group chats through the open API, as a client
  sends them. It never answers another echo peer, so two of them do not loop.
* The demonstration's channel-list request: the host posts {"mapType": text,
  "ownerType": 0} (no user, no version) to the same path the component uses;
  both forms are answered (DemoApi.demo_channel_list).
* The push side as a desktop device sees it: "/demo/pushNotice.htm" keeps a
  notification for a user bound through "/push/bind.htm" (as the platform
  does for a message to an offline device); "/demo/pullPush.htm" hands the
  device (by its token) what was kept, once. "/demo/echoStats.htm" counts
  what the peers received and answered.
* A group with the host's group id "1" (type 1), which the demonstration's
  form fills in, with the three seeded users as members (augment_seed).

Mixed into httpapi.OpenApi; EchoPeer is started by localplatform.py.
Standard library only.
"""
import json
import socket
import struct
import sys
import threading
import time
import urllib.request
import uuid

from httpcommon import Refused, require_text

from msgserver import (CMD_ACTIVE, CMD_ACTIVE_RESP, CMD_LOGIN, CMD_LOGIN_READY, CMD_LOGIN_RESP, CMD_MESSAGE,
                       CMD_MESSAGE_RESP, CMD_QUIT, Unit, encode_unit, frames, json_body, md5hex, read_json,
                       short_text)

DEMO_GROUP = {"id": "g2010", "name": "pc创建群聊", "icon": "", "brief": "演示群，李四会回答每一条消息",
              "creatorId": "qev1001", "groupType": 1, "topTime": 0, "isDeleted": False,
              "apGroupId": "1", "apGroupType": 1, "mapType": "1"}
DEMO_MEMBERS = [("qev1001", 1, 1), ("qev1002", 3, 3), ("qev1003", 3, 3)]
PUSH_FIELDS = ("receiveId", "tagCode", "sendObjId", "sendObjName", "sendObjLogo",
               "channelId", "channelCode", "channelName")
MAX_KEPT = 100          # notifications kept per device


def log(text):
    sys.stderr.write("[demo] %s\n" % text)
    sys.stderr.flush()


def augment_seed(seed):
    """Adds the demonstration's group unless the seed has one with its ids."""
    groups = seed.setdefault("groups", [])
    if any(g.get("apGroupId") == "1" and int(g.get("apGroupType", 0)) == 1 for g in groups):
        return
    groups.append(dict(DEMO_GROUP))
    members = seed.setdefault("members", [])
    for i, (uid, role_id, role_type) in enumerate(DEMO_MEMBERS):
        members.append({"groupId": DEMO_GROUP["id"], "userId": uid, "roleId": role_id, "roleType": role_type,
                        "userTag": "", "creationTime": 1700000000000 + i * 1000})
    seed.setdefault("forbidden", {})[DEMO_GROUP["id"]] = {"groupForbiddenState": False, "forbiddenUserIds": []}


def stats(state):
    with state.lock:
        if not hasattr(state, "demo_stats"):
            state.demo_stats = {"received": 0, "answered": 0}
        return state.demo_stats


# ---------------------------------------------------------------- open API

class DemoApi:
    def demo_channel_list(self, body):
        if "timeout" in body or "userId" in body:
            return self.channel_list(body)      # the component's form
        require_text(body, "mapType")             # the host's form
        data = {"version": self.hs.channel_version, "channelList": []}
        for c in self.hs.channels:
            data["channelList"].append({
                "channelId": int(c["channelId"]),
                "channelName": c.get("channelName", ""),
                "displayOrder": int(c.get("displayOrder", 0)),
                "code": str(c.get("code", "")),
                "picUrl": c.get("picUrl", ""),
                "tagList": [{"tagCode": code, "tagValue": self.hs.tags.get(code, {}).get("tagValue", code)}
                            for code in c.get("tagCodes", [])],
            })
        return data

    def _demo_push_box(self):
        if not hasattr(self.hs, "demo_push"):
            self.hs.demo_push = {}               # device token -> [userInfo]
        return self.hs.demo_push

    def push_notice(self, body):
        receive_id = require_text(body, "receiveId")
        binding = self.hs.push.get(receive_id)
        if binding is None:
            raise Refused("设备未绑定")
        notice = {k: body[k] for k in PUSH_FIELDS if k in body and isinstance(body[k], (str, int))}
        alert = body.get("alert") if isinstance(body.get("alert"), str) else "你有一条新消息"
        user_info = {"aps": {"alert": alert, "badge": 1, "sound": "default"},
                     # As a push provider carries it: the inner object as JSON text.
                     "pushNoticeParamJson": json.dumps(notice, ensure_ascii=False)}
        box = self._demo_push_box().setdefault(binding["token"], [])
        box.append(user_info)
        del box[:-MAX_KEPT]
        log("notification kept for %s" % receive_id)
        return {}

    def pull_push(self, body):
        token = require_text(body, "deviceToken")
        return {"notifications": self._demo_push_box().pop(token, [])}

    def echo_stats(self, body):
        return dict(stats(self.hs.platform))


# ---------------------------------------------------------------- echo peer

# Message types as the component writes them: 1 text, 2 picture, 3 voice,
# 4 a tip or a recall (nothing a person would answer), 5 a file.
_PLACEHOLDERS = {2: "[图片]", 3: "[语音]", 5: "[文件]"}
_NOT_ANSWERED = (4,)


def _text_of(ext):
    """The text a message shows, or None for one the peer does not answer."""
    if isinstance(ext, str):
        try:
            ext = json.loads(ext)
        except ValueError:
            ext = {}
    if not isinstance(ext, dict):
        ext = {}
    kind = int(ext.get("msgType", 1) or 1) if str(ext.get("msgType", "1")).lstrip("-").isdigit() else 1
    if kind in _NOT_ANSWERED:
        return None
    if kind == 1:
        return ext.get("msgText", "") if isinstance(ext.get("msgText"), str) else ""
    return _PLACEHOLDERS.get(kind, "[消息]")


def _reply_to(ext):
    """The answer to a message, or None when it gets none."""
    text = _text_of(ext)
    if text is None:
        return None
    return "收到：%s" % text if text and not text.startswith("[") else "收到你的%s" % (text or "消息")


class EchoPeer:
    def __init__(self, state, user_id, peers):
        self.state = state
        self.user = user_id
        self.peers = peers                  # every echo peer's id: never answered
        entry = next((u for u in state.seed.get("users", []) if u.get("qevUserId") == user_id), {})
        self.name = entry.get("nickName", user_id)
        self.sock = None
        self.stopping = threading.Event()
        self.send_lock = threading.Lock()

    def start(self):
        threading.Thread(target=self._run, name="echo-" + self.user, daemon=True).start()
        self.state.on_shutdown(self.stop)

    def stop(self):
        self.stopping.set()
        sock = self.sock
        if sock is not None:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def _send(self, data):
        with self.send_lock:
            if self.sock is not None:
                try:
                    self.sock.sendall(data)
                except OSError as e:
                    log("echo %s: send failed: %s" % (self.user, e))

    def _run(self):
        while not self.stopping.is_set():
            pause = self._session()
            self.stopping.wait(pause)

    def _session(self):
        """One connection; answers how long to wait before the next."""
        port = self.state.ports.get("message")
        try:
            sock = socket.create_connection((self.state.host, port), timeout=5)
        except OSError as e:
            log("echo %s: cannot connect: %s" % (self.user, e))
            return 2.0
        sock.settimeout(None)
        self.sock = sock
        stamp = time.strftime("%Y%m%d%H%M%S").encode("ascii")
        ext = ("0%s|echo-%s|0" % (self.user, self.user)).encode("utf-8")
        body = (bytes([2]) + short_text(md5hex(self.user).encode("ascii")) + short_text(self.user.encode("utf-8"))
                + stamp + short_text(ext))
        self._send(encode_unit(CMD_LOGIN, uuid.uuid4().bytes, body))
        pause = 2.0
        try:
            for raw in frames(sock):
                unit = Unit(raw)
                if unit.command == CMD_LOGIN_RESP:
                    result = unit.body[0] if unit.body else 255
                    if result != 0:
                        log("echo %s: login refused (%d)" % (self.user, result))
                        pause = 10.0
                        break
                    self._send(encode_unit(CMD_LOGIN_READY, uuid.uuid4().bytes,
                                           json_body({"ver": "1", "sId": "echo-" + self.user})))
                    log("echo peer %s (%s) online" % (self.user, self.name))
                elif unit.command == CMD_ACTIVE:
                    self._send(encode_unit(CMD_ACTIVE_RESP, uuid.uuid4().bytes))
                elif unit.command == CMD_MESSAGE:
                    self._received(unit)
                elif unit.command == CMD_QUIT:
                    # Someone logged in as this user: let them have it a while.
                    log("echo %s: replaced by another login; retrying later" % self.user)
                    pause = 30.0
                    break
        except (ValueError, struct.error, UnicodeDecodeError) as e:
            log("echo %s: bad unit: %s" % (self.user, e))
        finally:
            self.sock = None
            try:
                sock.close()
            except OSError:
                pass
        return pause

    def _received(self, unit):
        try:
            obj, _ = read_json(unit.body)
        except (ValueError, UnicodeDecodeError):
            return
        self._send(encode_unit(CMD_MESSAGE_RESP, unit.sequence, json_body({"msgId": str(obj.get("msgId", ""))})))
        sender = str(obj.get("sendObjId", ""))
        if not sender or sender == self.user or sender in self.peers:
            return
        with self.state.lock:
            stats(self.state)["received"] += 1
        # Answer a moment later, as a person would, off the reading thread.
        threading.Timer(0.4, self._answer, args=(obj,)).start()

    def _answer(self, obj):
        if self.stopping.is_set():
            return
        tags = obj.get("tagList") if isinstance(obj.get("tagList"), list) else []
        module = str(obj.get("fromAppMoule", ""))
        if "groupChat" in tags or module == "groupChat":
            tag = "groupChat"
        elif "qevSingleChat" in tags or module == "qevSingleChat":
            tag = "qevSingleChat"
        elif "singleChat" in tags or module in ("chat", "singleChat"):
            tag = "singleChat"
        else:
            return
        sender = str(obj.get("sendObjId", ""))
        reply = _reply_to(obj.get("extJson"))
        if reply is None:
            return
        # Titles as the component writes them: "name:text", except that a
        # one-to-one message over HTTP carries the text alone.
        title = reply if tag == "qevSingleChat" else "%s:%s" % (self.name, reply)
        ext = {"title": title, "fromUserType": 0, "pType": 0, "msgType": 1, "msgText": reply, "duration": 0}
        try:
            if tag == "singleChat":
                msg_id = uuid.uuid4().hex
                unit = {"msgId": msg_id, "sendObjId": self.user, "sendObjType": 1, "sendName": self.name,
                        "sendTime": time.time() * 1000, "fromAppMoule": "chat", "fromApp": "ZantoSDK",
                        "externalMsgId": msg_id, "receiveId": sender, "extJson": ext, "tagList": ["singleChat"],
                        "inDatabase": 1}
                self._send(encode_unit(CMD_MESSAGE, uuid.uuid4().bytes, json_body(unit), sender.encode("utf-8")))
            else:
                path = "/msg/sendSingleChatMessage.htm" if tag == "qevSingleChat" else "/msg/groupMsgSend.htm"
                target = sender if tag == "qevSingleChat" else str(obj.get("receiveId", ""))
                self._post(path, {"fromAppMoule": tag, "sendObjId": self.user, "sendName": self.name,
                                  "receiveId": target, "tempMsgId": uuid.uuid4().hex, "extJson": ext})
        except OSError as e:
            log("echo %s: answer failed: %s" % (self.user, e))
            return
        with self.state.lock:
            stats(self.state)["answered"] += 1
        log("echo %s answered %s (%s)" % (self.user, sender, tag))

    def _post(self, path, body):
        url = "http://%s:%d%s" % (self.state.host, self.state.ports["http"], path)
        request = urllib.request.Request(url, data=json.dumps(body, ensure_ascii=False).encode("utf-8"),
                                         headers={"Content-Type": "application/json; charset=utf-8"})
        with urllib.request.urlopen(request, timeout=10) as answer:
            reply = json.loads(answer.read().decode("utf-8"))
        if str(reply.get("success")) not in ("1", "True"):
            raise OSError("refused: %s" % reply.get("message"))


def start(state, users):
    peers = set(users)
    for user in users:
        EchoPeer(state, user, peers).start()
