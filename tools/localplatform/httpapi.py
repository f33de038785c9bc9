"""HTTP side of the local platform: open API, platform API, push API, upload
store, public files and static files.

start(state) runs a ThreadingHTTPServer on an ephemeral loopback port, and
a second one that serves the uploaded files, and returns {"http": port,
"files": port}.

Open API (JSON body, no credential): the server decides itself what a user
may do (a sender must be a member of the group and not muted, group
management needs the right role, see httpgroupadmin.py). Platform API (form body): every request is signed with the
shared key; an unsigned or badly signed request is refused.

Reply envelope: {"success": 1|"1"|0, "message": text, "data": {...}}.

Seed (seed.json) read here: "users" (qevUserId, appUserId, nickName,
headIcon, pinyin, optional mapType), "groups" (id, name, icon, brief,
creatorId, groupType, topTime, isDeleted, apGroupId, apGroupType, mapType),
"members" (groupId, userId, roleId, roleType 1 owner / 2 administrator /
3 member, userTag, creationTime ms), "roles" (roleId, roleType, name),
"forbidden" (group id -> groupForbiddenState, forbiddenUserIds), "tags"
(tagCode, tagValue), "channels" (channelId, channelName, displayOrder, code,
picUrl, tagCodes), "channelVersion", "tops" and "notDisturbed" (user id ->
list), "scenes" (picture moderation; empty: no checks).

Addresses: the open API at the root, the platform API under /qev, the
upload store at /upload, static files under /static/<name>. Uploaded files
are served under /files/<key> from an origin of their own (the "files"
port), as a real platform serves users' content from a file host: users'
pages never share an origin with the API's pages. The public web-page domain of the system configuration
points at /h5, where nothing is served yet.

Test hooks live under /test/ (see _test_get and _test_post); they exist to provoke the
failures a client must survive: a path that never answers, garbage replies,
canned replies for any path, refused uploads, refused picture checks. They
need no credential and can put any page on the API origin, so they are served
only when the platform runs for the test suite (start(state, test_hooks=True));
otherwise every /test/ path is unknown.
"""
import base64
import email.parser
import email.policy
import hashlib
import json
import mimetypes
import os
import re
import threading
import time
import urllib.parse
import uuid
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from httpcommon import (ADMIN, MEMBER, OWNER, Refused, log, now_ms, require_list, require_number,
                        require_text, sign_text, signature)
from httpgroupadmin import GroupAdmin
from httprecall import RecallApi
from httphistory import HistoryApi
from demopeer import DemoApi

HERE = os.path.dirname(os.path.abspath(__file__))
STATIC_DIR = os.path.join(HERE, "static")

OPEN_API = "/"          # open API paths sit at the root
PLATFORM_API = "/qev"   # platform API base (type 1 requests)
FILES = "/files"        # public address prefix of uploaded files
UPLOAD = "/upload"      # upload host (multipart form POST)
H5 = "/h5"              # public web pages

TOKEN_LIFETIME = 3600.0


# ---------------------------------------------------------------- state

class HttpState:
    """What the HTTP side keeps besides the seed: tokens, uploads, group
    messages, push bindings, recorded requests and the test hooks."""

    def __init__(self, state):
        self.platform = state
        self.lock = state.lock
        seed = state.seed
        self.users = {u["qevUserId"]: u for u in seed.get("users", [])}
        self.groups = {g["id"]: dict(g) for g in seed.get("groups", [])}
        self.members = [dict(m) for m in seed.get("members", [])]
        self.roles = {int(r["roleId"]): r for r in seed.get("roles", [])}
        self.forbidden = {gid: {"groupForbiddenState": bool(v.get("groupForbiddenState")),
                                "forbiddenUserIds": list(v.get("forbiddenUserIds", []))}
                          for gid, v in seed.get("forbidden", {}).items()}
        self.tags = {t["tagCode"]: t for t in seed.get("tags", [])}
        self.channels = list(seed.get("channels", []))
        self.channel_version = int(seed.get("channelVersion", 1))
        self.tops = seed.get("tops", {})
        self.not_disturbed = seed.get("notDisturbed", {})
        self.scenes = list(seed.get("scenes", []))
        self.tokens = {}            # token -> expiry (epoch seconds)
        self.uploads = {}           # key -> (bytes, content type)
        self.group_msgs = {}        # msg id -> stored group message
        self.push = {}              # user id -> binding
        self.unreads = {}           # user id -> count
        self.requests = []          # recorded requests (test hook)
        self.canned = {}            # path -> list of canned replies
        self.upload_failures = []   # queued upload refusals
        self.moderation_refusals = 0
        self.stopping = threading.Event()
        self.hang_release = threading.Event()  # set (and replaced) by /test/releaseHangs
        self.hangs_arrived = 0      # requests that reached a hanging answer (test hook)
        self.hangs_waiting = 0      # of them, still held
        self.test_hooks = False     # serve /test/ (the test suite only)

    def hang(self, seconds):
        # Holds a request until its time ran out, the test released every
        # hang, or the platform stops.
        with self.lock:
            release = self.hang_release
            self.hangs_arrived += 1
            self.hangs_waiting += 1
        try:
            return release.wait(seconds) and not self.stopping.is_set()
        finally:
            with self.lock:
                self.hangs_waiting -= 1

    def release_hangs(self):
        with self.lock:
            release, self.hang_release = self.hang_release, threading.Event()
        release.set()

    # users and groups
    def user(self, uid):
        return self.users.get(uid)

    def member(self, gid, uid):
        for m in self.members:
            if m["groupId"] == gid and m["userId"] == uid:
                return m
        return None

    def members_of(self, gid):
        return [m for m in self.members if m["groupId"] == gid]

    def live_group(self, gid):
        g = self.groups.get(gid)
        if g is None:
            raise Refused("群组不存在")
        if g.get("isDeleted"):
            raise Refused("群组已解散")
        return g

    def role_type(self, gid, uid):
        m = self.member(gid, uid)
        return None if m is None else int(m.get("roleType", MEMBER))

    def rights(self, gid, uid):
        g = self.groups.get(gid)
        role = self.role_type(gid, uid)
        is_member = role is not None and g is not None and not g.get("isDeleted")
        manager = is_member and role in (OWNER, ADMIN)
        owner = is_member and role == OWNER
        muted = False
        if is_member:
            f = self.forbidden.get(gid, {})
            muted = (uid in f.get("forbiddenUserIds", [])) or (
                f.get("groupForbiddenState") and not manager)
        return {
            "sendMsg": is_member and not muted,
            "sendMsg.show.sound": is_member,
            "sendMsg.show.pic": is_member,
            "sendMsg.show.shot": is_member,
            "sendMsg.show.file": is_member,
            "isMember": is_member,
            "addMember": manager,
            "delMember": manager,
            "modifyGroupName": manager,
            "modifyGroupNotice": manager,
            "saveGroupAdmin": owner,
            "banned": manager,
            "transferGroupOwner": owner,
            "disbandedGroup": owner,
            "quitGroup": is_member and not owner,
        }

    def mp_group(self, g):
        return {
            "id": g["id"],
            "name": g.get("name", ""),
            "icon": g.get("icon", ""),
            "memberNum": len(self.members_of(g["id"])),
            "brief": g.get("brief", ""),
            "creatorId": g.get("creatorId", ""),
            "groupType": int(g.get("groupType", 1)),
            "topTime": int(g.get("topTime", 0)),
            "isDeleted": bool(g.get("isDeleted", False)),
            "apGroupId": g.get("apGroupId", ""),
            "apGroupType": int(g.get("apGroupType", 0)),
        }

    # upload tokens
    def issue_token(self):
        token = "up-" + uuid.uuid4().hex
        self.tokens[token] = time.time() + TOKEN_LIFETIME
        return token

    def token_state(self, token):
        expiry = self.tokens.get(token)
        if expiry is None:
            return "unknown"
        return "valid" if expiry > time.time() else "expired"


# ---------------------------------------------------------------- open API

class OpenApi(GroupAdmin, HistoryApi, RecallApi, DemoApi):
    """Handlers of the open API: body dict in, data dict out (or Refused)."""

    def __init__(self, hs, base_url):
        self.hs = hs
        self.base_url = base_url
        # Relays wait until the handler let go of the state lock.
        self.local = threading.local()

    def take_outbox(self):
        box = getattr(self.local, "outbox", [])
        self.local.outbox = []
        return box

    def flush_outbox(self):
        for to_user, unit in self.take_outbox():
            self._relay(to_user, unit)

    def sys_config(self, body):
        require_text(body, "mapType")
        ports = self.hs.platform.ports
        return {
            "entryServer": self.hs.platform.host,
            "entryPort": int(ports.get("entry", 0)),
            "mpUrl": self.base_url(),
            "qevOpenUrl": self.base_url() + PLATFORM_API,
            "classH5Domain": self.base_url() + H5,
            "upyunFileDomain": "http://%s:%d%s" % (self.hs.platform.host, int(ports.get("files", 0)), FILES),
            "scenes": list(self.hs.scenes),
        }

    def qev_user_id(self, body):
        map_type = require_text(body, "mapType")
        app_user = require_text(body, "userId")
        for u in self.hs.users.values():
            if u.get("appUserId") == app_user and str(u.get("mapType", map_type)) == map_type:
                return {"qevUserId": u["qevUserId"]}
        raise Refused("用户不存在")

    def users(self, body):
        me = require_text(body, "userId")
        if self.hs.user(me) is None:
            raise Refused("用户不存在")
        wanted = require_list(body, "userIds")
        out = []
        for uid in wanted:
            u = self.hs.user(uid) if isinstance(uid, str) else None
            if u is not None:
                out.append({"userId": u["qevUserId"], "name": u.get("nickName", ""),
                            "headIcon": u.get("headIcon", ""),
                            "fullPinyinName": u.get("pinyin", ""),
                            "appUserId": u.get("appUserId", "")})
        return {"userList": out}

    def channel_list(self, body):
        require_text(body, "timeout")
        require_number(body, "mapType")
        me = require_text(body, "userId")
        require_number(body, "ownerType")
        version = require_number(body, "version")
        if self.hs.user(me) is None:
            raise Refused("用户不存在")
        data = {"version": self.hs.channel_version}
        if int(version) == self.hs.channel_version:
            return data
        channels = []
        for c in self.hs.channels:
            channels.append({
                "channelId": int(c["channelId"]),
                "channelName": c.get("channelName", ""),
                "displayOrder": int(c.get("displayOrder", 0)),
                "code": str(c.get("code", "")),
                "picUrl": c.get("picUrl", ""),
                "tagList": [{"tagCode": code, "tagValue": self.hs.tags.get(code, {}).get("tagValue", code)}
                            for code in c.get("tagCodes", [])],
            })
        data["channelList"] = channels
        return data

    def qiniu_token(self, body):
        return {"token": self.hs.issue_token()}

    def qiniu_refresh(self, body):
        old = require_text(body, "upToken")
        if self.hs.token_state(old) == "unknown":
            raise Refused("无效的上传凭证")
        return {"token": self.hs.issue_token()}

    def group_info(self, body):
        gid = require_text(body, "groupId")
        require_text(body, "userId")
        g = self.hs.groups.get(gid)
        if g is None:
            raise Refused("群组不存在")
        return {"mpGroup": self.hs.mp_group(g)}

    def qev_group_id(self, body):
        map_type = require_text(body, "mapType")
        ap_id = require_text(body, "apGroupId")
        ap_type = require_number(body, "apGroupType")
        for g in self.hs.groups.values():
            if (g.get("apGroupId") == ap_id and int(g.get("apGroupType", 0)) == int(ap_type)
                    and str(g.get("mapType", map_type)) == map_type):
                return {"qevGroupId": g["id"]}
        raise Refused("群组不存在")

    def group_authority(self, body):
        me = require_text(body, "userId")
        gids = require_list(body, "groupIds")
        out = []
        for gid in gids:
            if not isinstance(gid, str) or gid not in self.hs.groups:
                continue
            for code, ok in self.hs.rights(gid, me).items():
                out.append({"groupId": gid, "authCode": code, "isAuthorized": bool(ok)})
        return {"authorityList": out}

    def group_members(self, body):
        gid = require_text(body, "groupId")
        self.hs.live_group(gid)
        members = [{"groupId": m["groupId"], "userId": m["userId"],
                    "creationTime": int(m.get("creationTime", 0)),
                    "roleId": int(m.get("roleId", 0)), "roleType": int(m.get("roleType", MEMBER)),
                    "userTag": m.get("userTag", "")} for m in self.hs.members_of(gid)]
        roles = [{str(rid): r.get("name", "")} for rid, r in sorted(self.hs.roles.items())]
        return {"memberList": members, "groupRoleList": roles}

    def group_forbidden(self, body):
        gid = require_text(body, "groupId")
        self.hs.live_group(gid)
        f = self.hs.forbidden.get(gid, {})
        return {"forbiddenUserIds": list(f.get("forbiddenUserIds", [])),
                "groupForbiddenState": bool(f.get("groupForbiddenState", False))}

    def group_msgs(self, body):
        gid = require_text(body, "groupId")
        ids = require_list(body, "msgIds")
        me = require_text(body, "userId")
        self.hs.live_group(gid)
        if self.hs.member(gid, me) is None:
            raise Refused("您不是群成员")
        out = []
        for mid in ids:
            m = self.hs.group_msgs.get(mid)
            if m is None or m["groupId"] != gid:
                continue
            out.append({"id": mid, "isMySelf": m["sendObjId"] == me,
                        "content": {"extJson": m["extJson"]}})
        return {"msgList": out}

    def img_validity(self, body):
        me = require_text(body, "userId")
        if self.hs.user(me) is None:
            raise Refused("用户不存在")
        text = require_text(body, "imgData")
        lines = text.split("\r\n")
        if any(len(line) > 64 for line in lines) or any(len(line) != 64 for line in lines[:-1]):
            raise Refused("图片数据格式错误")
        try:
            raw = base64.b64decode("".join(lines), validate=True)
        except ValueError:
            raise Refused("图片数据格式错误") from None
        if not (raw.startswith(b"\xff\xd8") or raw.startswith(b"\x89PNG")):
            raise Refused("图片数据格式错误")
        passed = True
        if self.hs.moderation_refusals > 0:
            self.hs.moderation_refusals -= 1
            passed = False
        return {"result": passed, "sendTime": now_ms()}

    def top_list(self, body):
        me = require_text(body, "userId")
        return {"topMsgList": list(self.hs.tops.get(me, []))}

    def not_disturbed_list(self, body):
        me = require_text(body, "userId")
        return {"notDisturbedList": list(self.hs.not_disturbed.get(me, []))}

    # conversation switches
    def _switch(self, body, table, flag):
        chat_id = require_text(body, "chatId")
        chat_type = require_number(body, "chatType")
        me = require_text(body, "userId")
        on = require_number(body, flag)
        if self.hs.user(me) is None:
            raise Refused("用户不存在")
        # A user pins or mutes only conversations of their own: a group they
        # belong to, or an existing peer.
        if int(chat_type) == 0 and self.hs.member(chat_id, me) is None:
            raise Refused("不是群成员")
        if int(chat_type) == 1 and self.hs.user(chat_id) is None:
            raise Refused("用户不存在")
        rows = [r for r in table.setdefault(me, []) if r.get("chatId") != chat_id]
        now = now_ms()
        if int(on):
            row = {"chatId": chat_id, "chatType": int(chat_type)}
            if flag == "top":
                row["topTime"] = now
            rows.append(row)
        table[me] = rows
        return {"topTime": now} if flag == "top" and int(on) else {}

    def msg_top(self, body):
        return self._switch(body, self.hs.tops, "top")

    def not_disturbed(self, body):
        return self._switch(body, self.hs.not_disturbed, "notDisturbed")

    # chat sends
    def _relay_body(self, body, tag, receive_id, ext):
        msg_id = uuid.uuid4().hex
        return msg_id, {
            "msgId": msg_id,
            "sendObjId": body["sendObjId"],
            "sendObjType": 1,
            "sendName": body.get("sendName", ""),
            "sendTime": now_ms(),
            "fromAppMoule": tag,
            "fromApp": body.get("fromApp", "ZantoSDK"),
            "externalMsgId": msg_id,
            "receiveId": receive_id,
            "extJson": ext,
            "tagList": [tag],
            "inDatabase": 1,
        }

    def _common_send(self, body):
        require_text(body, "fromAppMoule")
        sender = require_text(body, "sendObjId")
        receive_id = require_text(body, "receiveId")
        require_text(body, "tempMsgId")
        ext = body.get("extJson")
        if not isinstance(ext, dict):
            raise Refused("参数类型错误:extJson")
        if self.hs.user(sender) is None:
            raise Refused("发送者不存在")
        return sender, receive_id, ext

    def send_single(self, body):
        sender, receive_id, ext = self._common_send(body)
        if self.hs.user(receive_id) is None:
            raise Refused("接收者不存在", error_code=1)
        msg_id, unit = self._relay_body(body, body["fromAppMoule"], receive_id, dict(ext))
        self._deliver(receive_id, unit)
        self.hs.platform.remember_sent(msg_id, sender, receive_id, unit["fromAppMoule"], unit["sendTime"])
        return {"msgId": msg_id, "sendTime": unit["sendTime"]}

    def send_group(self, body):
        sender, gid, ext = self._common_send(body)
        g = self.hs.groups.get(gid)
        if g is None or g.get("isDeleted"):
            raise Refused("群组已解散", error_code=1)
        rights = self.hs.rights(gid, sender)
        if not rights["isMember"]:
            raise Refused("您已不在该群中，无法发送消息", error_code=1)
        if not rights["sendMsg"]:
            raise Refused("您已被禁言", error_code=1)
        ext = dict(ext)
        ext["groupId"] = gid
        msg_id, unit = self._relay_body(body, body["fromAppMoule"], gid, ext)
        self.hs.group_msgs[msg_id] = {"groupId": gid, "sendObjId": sender, "extJson": ext}
        self.hs.platform.remember_sent(msg_id, sender, gid, "groupChat", unit["sendTime"])
        for m in self.hs.members_of(gid):
            if m["userId"] != sender:
                self._deliver(m["userId"], unit)
        return {"msgId": msg_id, "sendTime": unit["sendTime"]}

    def _deliver(self, to_user, unit):
        if not hasattr(self.local, "outbox"):
            self.local.outbox = []
        self.local.outbox.append((to_user, unit))

    def _relay(self, to_user, unit):
        deliver = getattr(self.hs.platform, "deliver", None)
        if deliver is None:
            log("no message server: message for", to_user, "not relayed")
            return
        try:
            deliver(to_user, unit, 0x20001)
        except Exception as e:  # noqa: BLE001 - a relay fault must not fail the send
            log("relay to", to_user, "failed:", repr(e))


OPEN_ROUTES = {
    "/sys/getSystemConfigInfo.htm": "sys_config",
    "/externalUser/getQevUserIdByUserId.htm": "qev_user_id",
    "/externalUser/getUsers.htm": "users",
    "/channel/getChannelList.htm": "demo_channel_list",  # the component's and the host's form
    "/api/getQiNiuToken.htm": "qiniu_token",
    "/api/getQiNiuRefreshToken.htm": "qiniu_refresh",
    "/msg/getGroupInfo.htm": "group_info",
    "/msg/getQevGroupId.htm": "qev_group_id",
    "/msg/getGroupAuthority.htm": "group_authority",
    "/msg/getGroupMemberInfo.htm": "group_members",
    "/msg/getGroupForbiddenState.htm": "group_forbidden",
    "/msg/getGroupMsgsByIds.htm": "group_msgs",
    "/sys/getImgValidity.htm": "img_validity",
    "/msg/getTopMsgList.htm": "top_list",
    "/msg/getNotDisturbedList.htm": "not_disturbed_list",
    "/msg/sendSingleChatMessage.htm": "send_single",
    "/msg/groupMsgSend.htm": "send_group",
    "/msg/mpMsgTop.htm": "msg_top",
    "/msg/addNotDisturbed.htm": "not_disturbed",
    "/msg/quitQevGroup.htm": "quit_group",
    "/msg/dismissQevGroup.htm": "dismiss_group",
    "/msg/modifyGroupForbiddenState.htm": "group_mute",
    "/msg/modifyGroupMemberForbiddenState.htm": "member_mute",
    "/msg/handleGroupAdmin.htm": "group_admin",
    "/msg/removeGroupMember.htm": "remove_members",
    "/msg/transferGroupOwner.htm": "transfer_owner",
    "/msg/modifyQevGroup.htm": "rename_group",
    "/msg/modifyGroupBrief.htm": "group_brief",
    "/msg/cancelGroupMsg.htm": "cancel_group_msg",
    "/msg/cancelMpMessage.htm": "cancel_mp_message",
    "/addressbook/getFriendAddressbook.htm": "address_book",
    "/msg/getMpMessage.htm": "mp_messages",
    "/msg/getGroupMsgList.htm": "group_msg_list",
    "/demo/pushNotice.htm": "push_notice",
    "/demo/pullPush.htm": "pull_push",
    "/demo/echoStats.htm": "echo_stats",
}


# ---------------------------------------------------------------- platform API

class PlatformApi:
    """Signed form requests (type 1): push binding and unread counts."""

    COMMON = ("device", "app", "mapType", "userId", "appVersion", "deviceModel",
              "osVersion", "timestamp")

    def __init__(self, hs):
        self.hs = hs

    def check(self, form):
        for name in self.COMMON:
            if name not in form:
                raise Refused("缺少公共参数:%s" % name)
        if form.get("device") != "2" or form.get("app") != "ZantoSDK":
            raise Refused("公共参数错误")
        if not re.fullmatch(r"\d+000", form.get("timestamp", "")):
            raise Refused("时间戳错误")
        key = self.hs.platform.secrets["signKey"]
        expected = signature(key, sign_text(form))
        if form.get("sign") != expected:
            raise Refused("签名错误")

    def _binding(self, form):
        uid = form.get("userId", "")
        if self.hs.user(uid) is None:
            raise Refused("用户不存在")
        token = form.get("channelId", "")
        if not token or form.get("puserId") != token:
            raise Refused("设备令牌错误")
        if not form.get("deviceId"):
            raise Refused("设备号不能为空")
        if form.get("pushType") != "7" or form.get("deviceType") != "2":
            raise Refused("推送类型错误")
        return uid, token

    def bind(self, form):
        uid, token = self._binding(form)
        if not form.get("pversion"):
            raise Refused("pversion不能为空")
        self.hs.push[uid] = {"token": token, "deviceId": form["deviceId"],
                             "pversion": form["pversion"]}
        return {}

    def unbind(self, form):
        uid, token = self._binding(form)
        bound = self.hs.push.get(uid)
        if bound is None or bound["token"] != token:
            raise Refused("设备未绑定")
        del self.hs.push[uid]
        return {}

    def update_unreads(self, form):
        uid = form.get("userId", "")
        if self.hs.user(uid) is None:
            raise Refused("用户不存在")
        if not re.fullmatch(r"-?\d+", form.get("unreads", "")):
            raise Refused("参数类型错误:unreads")
        self.hs.unreads[uid] = int(form["unreads"])
        return {}


PLATFORM_ROUTES = {
    "/push/bind.htm": "bind",
    "/push/unBind.htm": "unbind",
    "/push/updateUnreads.htm": "update_unreads",
}


# ---------------------------------------------------------------- handler

_KEY_RE = re.compile(r"^[A-Za-z0-9][A-Za-z0-9._/-]{0,255}$")


def valid_key(key):
    return bool(_KEY_RE.match(key)) and ".." not in key.split("/") and "//" not in key


def make_handler(hs):
    open_api = OpenApi(hs, lambda: "http://%s:%d" % (hs.platform.host, hs.platform.ports.get("http", 0)))
    platform_api = PlatformApi(hs)

    class Handler(BaseHTTPRequestHandler):
        server_version = "LocalPlatform/1.0"
        protocol_version = "HTTP/1.0"

        def log_message(self, fmt, *args):  # noqa: D102 - stderr log, no query (it may hold tokens)
            pass

        # ---- plumbing
        def _read_body(self):
            length = int(self.headers.get("Content-Length") or 0)
            data = self.rfile.read(length) if length > 0 else b""
            # A body that claims gzip but is not compressed is taken as it is.
            if self.headers.get("Content-Encoding", "").lower() == "gzip" and data[:2] == b"\x1f\x8b":
                import gzip
                data = gzip.decompress(data)
            return data

        def _send(self, status, payload, content_type="application/json; charset=utf-8", extra=None):
            if isinstance(payload, (dict, list)):
                payload = json.dumps(payload, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
            elif isinstance(payload, str):
                payload = payload.encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(payload)))
            for k, v in (extra or {}).items():
                self.send_header(k, v)
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(payload)
            log(self.command, self.path.split("?")[0], status)

        def _ok(self, data, success=1):
            self._send(200, {"success": success, "message": "", "data": data})

        def _refuse(self, e):
            reply = {"success": 0, "message": e.message}
            if e.error_code is not None:
                reply["errorCode"] = e.error_code
            self._send(200, reply)

        def _record(self, path, raw):
            if path.startswith("/test/"):
                return
            entry = {"method": self.command, "path": path,
                     "query": urllib.parse.urlsplit(self.path).query,
                     "headers": {k: v for k, v in self.headers.items()}}
            ctype = self.headers.get("Content-Type", "")
            if ctype.startswith("multipart/"):
                entry["body"] = "<multipart %d bytes>" % len(raw)
            else:
                entry["body"] = raw.decode("utf-8", "replace")
            with hs.lock:
                hs.requests.append(entry)
                del hs.requests[:-500]

        def _canned(self, path):
            with hs.lock:
                queue = hs.canned.get(path)
                if not queue:
                    return None
                reply = queue[0]
                if reply.get("times", 1) <= 1:
                    queue.pop(0)
                else:
                    reply["times"] -= 1
                return dict(reply)

        def _play(self, reply):
            if reply.get("hold"):
                hs.hang(float(reply["hold"]))  # answered once the test lets go (or the time ran out)
            if reply.get("hang"):
                hs.hang(float(reply.get("seconds", 120)))
                self.close_connection = True
                return
            if reply.get("close"):
                self.close_connection = True
                self.connection.close()
                return
            body = reply.get("body", "")
            if reply.get("bodyBase64"):
                body = base64.b64decode(reply["bodyBase64"])
            extra = reply.get("headers")
            self._send(int(reply.get("status", 200)), body,
                       reply.get("contentType", "application/json; charset=utf-8"),
                       {str(k): str(v) for k, v in extra.items()} if isinstance(extra, dict) else None)

        # ---- verbs
        def do_GET(self):
            path = urllib.parse.urlsplit(self.path).path
            self._record(path, b"")
            canned = self._canned(path)
            if canned is not None:
                return self._play(canned)
            if path.startswith(FILES + "/") and self.server.serves_files:
                return self._public_file(path[len(FILES) + 1:])
            if not self.server.serves_api:
                return self._send(404, "not found", "text/plain")
            if path.startswith("/test/"):
                return self._test_get(path) if hs.test_hooks else self._send(404, "not found", "text/plain")
            if path.startswith("/static/"):
                return self._static(path[len("/static/"):])
            self._send(404, {"success": 0, "message": "not found"})

        def do_HEAD(self):
            self.do_GET()

        def do_POST(self):
            split = urllib.parse.urlsplit(self.path)
            path = split.path
            raw = self._read_body()
            self._record(path, raw)
            if not self.server.serves_api:
                return self._send(404, "not found", "text/plain")
            canned = self._canned(path)
            if canned is not None:
                return self._play(canned)
            if path.startswith("/test/"):
                return self._test_post(path, raw) if hs.test_hooks else self._send(404, "not found", "text/plain")
            if path == UPLOAD or path == UPLOAD + "/":
                return self._upload(raw)
            if path.startswith(PLATFORM_API + "/"):
                return self._platform(path[len(PLATFORM_API):], raw)
            name = OPEN_ROUTES.get(path)
            if name is None:
                return self._send(404, {"success": 0, "message": "not found"})
            ctype = self.headers.get("Content-Type", "")
            if not ctype.startswith("application/json"):
                return self._send(415, {"success": 0, "message": "JSON body expected"})
            try:
                body = json.loads(raw.decode("utf-8")) if raw else {}
            except (UnicodeDecodeError, ValueError):
                return self._send(400, {"success": 0, "message": "bad JSON"})
            if not isinstance(body, dict):
                return self._send(400, {"success": 0, "message": "bad JSON"})
            open_api.take_outbox()
            try:
                with hs.lock:
                    data = getattr(open_api, name)(body)
            except Refused as e:
                open_api.take_outbox()
                return self._refuse(e)
            self._ok(data)
            open_api.flush_outbox()

        def _platform(self, path, raw):
            name = PLATFORM_ROUTES.get(path)
            if name is None:
                return self._send(404, {"success": 0, "message": "not found"})
            try:
                pairs = urllib.parse.parse_qsl(raw.decode("utf-8"), keep_blank_values=True,
                                               strict_parsing=False)
            except UnicodeDecodeError:
                return self._send(400, {"success": "0", "message": "bad form"})
            form = dict(pairs)
            try:
                with hs.lock:
                    platform_api.check(form)
                    data = getattr(platform_api, name)(form)
            except Refused as e:
                return self._send(200, {"success": "0", "message": e.message})
            self._send(200, {"success": "1", "message": "", "data": data})

        # ---- upload store
        def _upload(self, raw):
            ctype = self.headers.get("Content-Type", "")
            if not ctype.startswith("multipart/form-data"):
                return self._send(400, {"error": "multipart form expected"})
            msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
                b"Content-Type: " + ctype.encode("latin-1") + b"\r\n\r\n" + raw)
            fields, file_part = {}, None
            for part in msg.iter_parts():
                name = part.get_param("name", header="content-disposition")
                if name == "file":
                    file_part = part
                elif name:
                    fields[name] = part.get_content().strip() if part.get_content_maintype() == "text" \
                        else part.get_payload(decode=True).decode("utf-8", "replace")
            with hs.lock:
                if hs.upload_failures:
                    fail = hs.upload_failures.pop(0)
                    return self._send(int(fail.get("status", 401)), {"error": fail.get("error", "expired token")})
                token = fields.get("token", "")
                state = hs.token_state(token)
                if state == "expired":
                    return self._send(401, {"error": "expired token"})
                if state != "valid":
                    return self._send(401, {"error": "bad token"})
                key = fields.get("key", "")
                if not valid_key(key):
                    return self._send(400, {"error": "invalid key"})
                if file_part is None:
                    return self._send(400, {"error": "file is empty"})
                data = file_part.get_payload(decode=True) or b""
                if not data:
                    return self._send(400, {"error": "file is empty"})
                content_type = mimetypes.guess_type(key)[0] or "application/octet-stream"
                hs.uploads[key] = (data, content_type)
            digest = base64.urlsafe_b64encode(hashlib.sha1(data).digest()).decode("ascii").rstrip("=")
            self._send(200, {"hash": "Fh" + digest, "key": key})

        def _public_file(self, key):
            key = urllib.parse.unquote(key)
            with hs.lock:
                entry = hs.uploads.get(key)
            if entry is None:
                return self._send(404, "not found", "text/plain")
            self._send(200, entry[0], entry[1])

        def _static(self, name):
            name = urllib.parse.unquote(name)
            if "/" in name or name.startswith(".") or not name or name.endswith(".py"):
                return self._send(404, "not found", "text/plain")
            path = os.path.join(STATIC_DIR, name)
            if not os.path.isfile(path):
                return self._send(404, "not found", "text/plain")
            with open(path, "rb") as f:
                data = f.read()
            ctype = mimetypes.guess_type(name)[0] or "application/octet-stream"
            self._send(200, data, ctype)

        # ---- test hooks
        def _test_get(self, path):
            query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(self.path).query))
            if path == "/test/requests":
                want = query.get("path")
                with hs.lock:
                    items = [r for r in hs.requests if want is None or r["path"] == want]
                return self._send(200, items)
            if path == "/test/hang":
                released = hs.hang(float(query.get("seconds", 120)))
                if query.get("then") == "page":
                    return self._late_page(query)
                if released:
                    # Let go by the test: an answer, so that nothing asks again.
                    return self._send(504, {"error": "released"})
                self.close_connection = True
                return None
            if path == "/test/download":
                return self._chunked_download(query)
            if path == "/test/redirect":
                # 302 to "to" (any address: tests follow pages across origins)
                self.send_response(302)
                self.send_header("Location", query.get("to", "/"))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return None
            if path == "/test/hangs":
                # How many requests reached a hanging answer, and how many it still holds.
                with hs.lock:
                    counts = {"arrived": hs.hangs_arrived, "waiting": hs.hangs_waiting}
                return self._send(200, counts)
            if path == "/test/state":
                with hs.lock:
                    snap = {"push": hs.push, "unreads": hs.unreads,
                            "uploads": sorted(hs.uploads), "groupMsgs": sorted(hs.group_msgs)}
                return self._send(200, snap)
            return self._send(404, "not found", "text/plain")

        def _late_page(self, query):
            # "then=page": the next page arrives after all, however the wait
            # ended. "&chain=MS": that page loads its own address again after
            # MS ms, and so on: a page forever on its way somewhere.
            script = ""
            chain = query.get("chain", "")
            if chain.isdigit():
                script = "<script>setTimeout(function () { location.replace(location.href); }, %d);</script>" % int(chain)
            try:
                self._send(200, "<!DOCTYPE html><html><head><title>Late page</title>%s</head>"
                                "<body><h1>The answer came late</h1></body></html>" % script,
                           "text/html; charset=utf-8")
            except (BrokenPipeError, ConnectionResetError):
                self.close_connection = True  # the page that asked is gone

        def _chunked_download(self, query):
            chunks = max(1, int(query.get("chunks", 3)))
            size = max(1, int(query.get("size", 4096)))
            payload = bytes((i * 7 + 3) % 256 for i in range(chunks * size))
            self.send_response(200)
            self.send_header("Content-Type", query.get("type", "application/octet-stream"))
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            for i in range(chunks):
                self.wfile.write(payload[i * size:(i + 1) * size])
                self.wfile.flush()
                time.sleep(0.15)
            log("GET /test/download 200")

        def _test_post(self, path, raw):
            if path == "/test/hang":
                # Any body (a page's form post too); the time from the query or a JSON body.
                query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(self.path).query))
                try:
                    body = json.loads(raw.decode("utf-8")) if raw else {}
                except (UnicodeDecodeError, ValueError):
                    body = {}
                seconds = body.get("seconds") if isinstance(body, dict) else None
                hs.hang(float(query.get("seconds", seconds if seconds is not None else 120)))
                if query.get("then") == "page":
                    return self._late_page(query)
                self.close_connection = True
                return None
            try:
                body = json.loads(raw.decode("utf-8")) if raw else {}
            except (UnicodeDecodeError, ValueError):
                return self._send(400, {"error": "bad JSON"})
            if path == "/test/releaseHangs":
                hs.release_hangs()
                return self._send(200, {})
            if path == "/test/garbage":
                return self._send(200, "<html>this is not JSON", "application/json")
            if path == "/test/clearRequests":
                with hs.lock:
                    hs.requests.clear()
                return self._send(200, {})
            if path == "/test/clearCanned":
                with hs.lock:
                    hs.canned.clear()
                    hs.upload_failures.clear()
                    hs.moderation_refusals = 0
                return self._send(200, {})
            if not isinstance(body, dict):
                return self._send(400, {"error": "object expected"})
            if path == "/test/setReply":
                # {"path": p, "status", "contentType", "headers", "body" | "bodyBase64", "hang", "close", "times",
                #  "hold" (at most this many seconds before the answer, until /test/releaseHangs)}
                with hs.lock:
                    hs.canned.setdefault(body["path"], []).append(body)
                return self._send(200, {})
            if path == "/test/putFile":
                # {"key", "body", "contentType"}: a user's upload, served by the files port
                if not valid_key(body.get("key", "")):
                    return self._send(400, {"error": "invalid key"})
                with hs.lock:
                    hs.uploads[body["key"]] = (body.get("body", "").encode("utf-8"),
                                               body.get("contentType", "application/octet-stream"))
                return self._send(200, {})
            if path == "/test/uploadFailures":
                with hs.lock:
                    for _ in range(int(body.get("count", 1))):
                        hs.upload_failures.append({"status": body.get("status", 401),
                                                   "error": body.get("error", "expired token")})
                return self._send(200, {})
            if path == "/test/expireTokens":
                with hs.lock:
                    for t in hs.tokens:
                        hs.tokens[t] = 0.0
                return self._send(200, {})
            if path == "/test/refuseImages":
                with hs.lock:
                    hs.moderation_refusals = int(body.get("count", 1))
                return self._send(200, {})
            if path == "/test/scenes":
                with hs.lock:
                    hs.scenes = list(body.get("scenes", []))
                return self._send(200, {})
            if path == "/test/channelVersion":
                with hs.lock:
                    hs.channel_version = int(body.get("version", hs.channel_version + 1))
                    if "channels" in body:
                        hs.channels = list(body["channels"])
                return self._send(200, {"version": hs.channel_version})
            if path == "/test/forbidden":
                with hs.lock:
                    hs.forbidden[body["groupId"]] = {
                        "groupForbiddenState": bool(body.get("groupForbiddenState", False)),
                        "forbiddenUserIds": list(body.get("forbiddenUserIds", []))}
                return self._send(200, {})
            if path == "/test/group":
                with hs.lock:
                    g = hs.groups.setdefault(body["id"], {"id": body["id"]})
                    g.update(body)
                return self._send(200, hs.mp_group(hs.groups[body["id"]]))
            return self._send(404, "not found", "text/plain")

    return Handler


def start(state, test_hooks=False):
    hs = HttpState(state)
    hs.test_hooks = test_hooks
    handler = make_handler(hs)
    servers = {}
    for name, api, files in (("http", True, False), ("files", False, True)):
        server = ThreadingHTTPServer((state.host, 0), handler)
        server.daemon_threads = True
        server.serves_api = api
        server.serves_files = files
        state.ports[name] = server.server_address[1]
        servers[name] = server
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05}, name=name,
                         daemon=True).start()
    state.http = hs

    def stop():
        hs.stopping.set()
        hs.release_hangs()
        for server in servers.values():
            server.shutdown()
            server.server_close()

    state.on_shutdown(stop)
    log("listening on", "%s:%d (files %d)" % (state.host, state.ports["http"], state.ports["files"]))
    return {"http": state.ports["http"], "files": state.ports["files"]}
