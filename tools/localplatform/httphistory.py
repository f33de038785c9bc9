"""Address books and server-side conversation history of the local platform's
open API. Mixed into httpapi.OpenApi.

Seed keys (read from the main seed, else from history_seed.json next to this
file): "addressBooks" (platform user id -> list of address-book entries as
the reply carries them) and "history" (messages: "id", "fromUserId",
"toUserId" for a single chat or "groupId" for a group, "creationTime" ms,
"extJson"). Text values may hold "{base}", replaced by the HTTP base address,
so that pictures, voices and files point at this server.

Paging: a page holds the messages strictly older than the given time, newest
first, at most "num" of them.
"""
import json
import os

from httpcommon import Refused, now_ms, require_number, require_text

HISTORY_SEED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "history_seed.json")
MAX_PAGE = 500


def _expand(value, base):
    if isinstance(value, str):
        return value.replace("{base}", base)
    if isinstance(value, list):
        return [_expand(v, base) for v in value]
    if isinstance(value, dict):
        return {k: _expand(v, base) for k, v in value.items()}
    return value


def _time(body, key):
    text = body.get(key)
    if isinstance(text, (int, float)) and not isinstance(text, bool):
        return int(text)
    if isinstance(text, str) and text.strip().isdigit():
        return int(text.strip())
    raise Refused("参数错误:%s" % key)


class HistoryApi:
    def _history_state(self):
        state = getattr(self.hs, "history_state", None)
        if state is not None:
            return state
        seed = self.hs.platform.seed
        extra = {}
        if "addressBooks" not in seed or "history" not in seed:
            try:
                with open(HISTORY_SEED, encoding="utf-8") as f:
                    extra = json.load(f)
            except (OSError, ValueError):
                extra = {}
        base = self.base_url()
        books = _expand(seed.get("addressBooks", extra.get("addressBooks", {})), base)
        messages = []
        for m in _expand(seed.get("history", extra.get("history", [])), base):
            if not isinstance(m, dict) or not m.get("id") or not m.get("fromUserId"):
                continue
            messages.append(dict(m))
            if m.get("groupId"):
                # Quoted-message look-ups find the group's history too.
                self.hs.group_msgs.setdefault(m["id"], {"groupId": m["groupId"], "sendObjId": m["fromUserId"],
                                                        "extJson": m.get("extJson", {})})
        messages.sort(key=lambda m: int(m.get("creationTime", 0)), reverse=True)
        state = {"books": books, "messages": messages}
        self.hs.history_state = state
        return state

    def address_book(self, body):
        me = require_text(body, "userId")
        friend = require_text(body, "friendUserId")
        if self.hs.user(me) is None:
            raise Refused("用户不存在")
        if self.hs.user(friend) is None:
            raise Refused("好友不存在")
        return {"addressBooks": list(self._history_state()["books"].get(friend, []))}

    def _page(self, wanted, num, before, me):
        out = []
        for m in self._history_state()["messages"]:
            if len(out) >= num:
                break
            if int(m.get("creationTime", 0)) >= before or not wanted(m):
                continue
            out.append({"id": m["id"], "isMySelf": m["fromUserId"] == me,
                        "creationTime": int(m.get("creationTime", 0)), "fromUserId": m["fromUserId"],
                        "content": {"extJson": m.get("extJson", {})}})
        return {"msgList": out}

    def mp_messages(self, body):
        num = max(0, min(int(require_number(body, "num")), MAX_PAGE))
        me = require_text(body, "userId")
        peer = require_text(body, "fromUserId")
        before = _time(body, "sendTime") if "sendTime" in body else now_ms()
        if self.hs.user(me) is None:
            raise Refused("用户不存在")
        pair = {me, peer}

        def wanted(m):
            return not m.get("groupId") and {m.get("fromUserId"), m.get("toUserId")} == pair

        return self._page(wanted, num, before, me)

    def group_msg_list(self, body):
        num = max(0, min(int(require_number(body, "num")), MAX_PAGE))
        me = require_text(body, "userId")
        gid = require_text(body, "groupId")
        before = _time(body, "lastTime") if "lastTime" in body else now_ms()
        if gid not in self.hs.groups:
            raise Refused("群组不存在")
        if self.hs.member(gid, me) is None:
            raise Refused("您不是群成员")
        return self._page(lambda m: m.get("groupId") == gid, num, before, me)
