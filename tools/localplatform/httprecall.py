"""Recalling chat messages through the local platform's open API:
"/msg/cancelGroupMsg.htm" (group messages) and "/msg/cancelMpMessage.htm"
(one-to-one messages, sent over the socket or over HTTP). Mixed into
httpapi.OpenApi.

The open API carries no credential, so the platform checks the recall
itself against what it relayed (PlatformState.sent_chats): the message must
exist in that conversation, be no older than the recall window, and be the
acting user's own, or, in a group, a message of someone the actor outranks
(the owner anyone's, an administrator an ordinary member's). A recall is
relayed to the other side as a unit with "specialType" 1.
"""
import os
import uuid

from httpcommon import Refused, now_ms, require_text

RECALL_WINDOW_MS = 180 * 1000
# What a request may take to arrive after the client decided it was in time.
RECALL_GRACE_MS = 5 * 1000


def recall_allowance_ms():
    """The window plus its grace; ZANTO_RECALL_WINDOW_MS replaces both (tests)."""
    text = os.environ.get("ZANTO_RECALL_WINDOW_MS", "")
    return int(text) if text.strip().isdigit() else RECALL_WINDOW_MS + RECALL_GRACE_MS


class RecallApi:
    def _recall_target(self, body, tags):
        actor = require_text(body, "sendObjId")
        receive_id = require_text(body, "receiveId")
        ext = body.get("extJson")
        if not isinstance(ext, dict):
            raise Refused("参数类型错误:extJson")
        msg_id = ext.get("specialMsgId")
        if not isinstance(msg_id, str) or not msg_id:
            raise Refused("缺少参数:specialMsgId")
        if self.hs.user(actor) is None:
            raise Refused("用户不存在")
        sent = self.hs.platform.sent_chats.get(msg_id)
        if sent is None or sent["tag"] not in tags or sent["receiveId"] != receive_id:
            raise Refused("消息不存在")
        if sent.get("recalled"):
            raise Refused("消息已撤回")
        if now_ms() - sent["sendTime"] > recall_allowance_ms():
            raise Refused("消息发送已超过3分钟，不能撤回")
        return actor, receive_id, msg_id, sent, ext

    def _recall_unit(self, body, actor, tag, receive_id, ext):
        msg_id = uuid.uuid4().hex
        return {
            "msgId": msg_id,
            "sendObjId": actor,
            "sendObjType": 1,
            "sendName": body.get("sendName", ""),
            "sendTime": now_ms(),
            "fromAppMoule": tag,
            "fromApp": "ZantoSDK",
            "externalMsgId": msg_id,
            "receiveId": receive_id,
            "extJson": ext,
            "tagList": [tag],
            "inDatabase": 1,
        }

    def cancel_group_msg(self, body):
        actor, gid, msg_id, sent, ext = self._recall_target(body, ("groupChat",))
        self.hs.live_group(gid)
        if self.hs.member(gid, actor) is None:
            raise Refused("您已不在该群中")
        author = sent["sendObjId"]
        if author != actor and not self._outranks(gid, actor, author):
            raise Refused("您没有权限撤回该消息")
        user = self.hs.user(actor) or {}
        name = ext.get("cancelUserName") if isinstance(ext.get("cancelUserName"), str) else ""
        detail = "%s撤回了一条消息" % (name or user.get("nickName", actor))
        sent["recalled"] = True
        unit = self._recall_unit(body, actor, "groupChat", gid, {
            "specialType": 1, "specialMsgId": msg_id, "msgType": 4, "detail": detail,
            "title": detail, "groupId": gid, "logoUrl": ext.get("logoUrl", ""),
        })
        for m in self.hs.members_of(gid):
            if m["userId"] != actor:
                self._deliver(m["userId"], unit)
        return {}

    def cancel_mp_message(self, body):
        actor, peer, msg_id, sent, ext = self._recall_target(body, ("singleChat", "qevSingleChat"))
        if sent["sendObjId"] != actor or sent["receiveId"] != peer:
            raise Refused("您没有权限撤回该消息")
        user = self.hs.user(actor) or {}
        detail = "%s撤回了一条消息" % user.get("nickName", actor)
        sent["recalled"] = True
        unit = self._recall_unit(body, actor, sent["tag"], peer, {
            "specialType": 1, "specialMsgId": msg_id, "msgType": 4, "detail": detail,
            "title": detail, "logoUrl": ext.get("logoUrl", ""),
        })
        self._deliver(peer, unit)
        return {}
