"""Group management of the local platform's open API: renaming, notices,
muting, administrators, removal, transfer, quitting and dissolving.

The open API carries no credential, so the platform decides itself what the
acting user ("userId") may do, from the same rights it reports through
"/msg/getGroupAuthority.htm". Mixed into httpapi.OpenApi.
"""
import uuid

from httpcommon import ADMIN, MEMBER, OWNER, Refused, now_ms, require_list, require_number, require_text


class GroupAdmin:
    def _actor(self, body, right):
        gid = require_text(body, "groupId")
        me = require_text(body, "userId")
        self.hs.live_group(gid)
        if not self.hs.rights(gid, me).get(right):
            raise Refused("您没有权限进行此操作")
        return gid, me

    def _notice(self, data=None):
        out = {"msgId": uuid.uuid4().hex, "sendTime": now_ms()}
        out.update(data or {})
        return out

    def _outranks(self, gid, actor, target):
        """Whether `actor` may act on `target`: the owner on anyone else, an
        administrator on members only."""
        a, t = self.hs.role_type(gid, actor), self.hs.role_type(gid, target)
        if t is None or actor == target or t == OWNER:
            return False
        return a == OWNER or (a == ADMIN and t == MEMBER)

    def quit_group(self, body):
        gid, me = self._actor(body, "quitGroup")
        self.hs.members = [m for m in self.hs.members if not (m["groupId"] == gid and m["userId"] == me)]
        self._unmute(gid, [me])
        return self._notice()

    def dismiss_group(self, body):
        gid, _ = self._actor(body, "disbandedGroup")
        self.hs.groups[gid]["isDeleted"] = True
        return self._notice()

    def group_mute(self, body):
        gid, _ = self._actor(body, "banned")
        state = require_number(body, "forbiddenState")
        f = self.hs.forbidden.setdefault(gid, {"groupForbiddenState": False, "forbiddenUserIds": []})
        f["groupForbiddenState"] = bool(int(state))
        return self._notice()

    def _unmute(self, gid, ids):
        f = self.hs.forbidden.get(gid)
        if f:
            f["forbiddenUserIds"] = [u for u in f["forbiddenUserIds"] if u not in ids]

    def member_mute(self, body):
        gid, me = self._actor(body, "banned")
        ids = require_list(body, "userIds")
        state = int(require_number(body, "forbiddenState"))
        for uid in ids:
            if not isinstance(uid, str) or not self._outranks(gid, me, uid):
                raise Refused("不能对该成员禁言")
        f = self.hs.forbidden.setdefault(gid, {"groupForbiddenState": False, "forbiddenUserIds": []})
        if state:
            f["forbiddenUserIds"] += [u for u in ids if u not in f["forbiddenUserIds"]]
        else:
            self._unmute(gid, ids)
        return self._notice()

    def group_admin(self, body):
        gid, me = self._actor(body, "saveGroupAdmin")
        require_text(body, "userName")
        admins = require_list(body, "adminIds")
        kind = int(require_number(body, "type"))
        role = (2, ADMIN) if kind == 0 else (3, MEMBER)
        changed = []
        for entry in admins:
            uid = entry.get("userId") if isinstance(entry, dict) else None
            m = self.hs.member(gid, uid) if isinstance(uid, str) else None
            if m is None or uid == me or int(m.get("roleType", MEMBER)) == OWNER:
                raise Refused("成员不存在")
            m["roleId"], m["roleType"] = role
            changed.append({"userId": uid, "roleId": role[0]})
        return self._notice({"userList": changed})

    def remove_members(self, body):
        gid, me = self._actor(body, "delMember")
        require_text(body, "userName")
        ignore_self = int(body.get("ignoreSelf", 0) or 0)
        targets = []
        for entry in require_list(body, "members"):
            uid = entry.get("qevUserId") if isinstance(entry, dict) else None
            if uid == me and ignore_self:
                continue
            if not isinstance(uid, str) or not self._outranks(gid, me, uid):
                raise Refused("不能移除该成员")
            targets.append(uid)
        self.hs.members = [m for m in self.hs.members if not (m["groupId"] == gid and m["userId"] in targets)]
        self._unmute(gid, targets)
        return self._notice()

    def transfer_owner(self, body):
        gid, me = self._actor(body, "transferGroupOwner")
        require_text(body, "userName")
        new_owner = require_text(body, "newOwnerId")
        require_text(body, "newOwnerName", allow_empty=True)
        target = self.hs.member(gid, new_owner)
        if target is None or new_owner == me:
            raise Refused("新群主必须是群成员")
        old = self.hs.member(gid, me)
        old["roleId"], old["roleType"] = 3, MEMBER
        target["roleId"], target["roleType"] = 1, OWNER
        self.hs.groups[gid]["creatorId"] = new_owner
        self._unmute(gid, [new_owner])
        return self._notice({"userRoleId": 3, "ownerRoleId": 1})

    def rename_group(self, body):
        gid, _ = self._actor(body, "modifyGroupName")
        require_text(body, "userName", allow_empty=True)
        name = require_text(body, "name").strip()
        if len(name.encode("utf-16-le", "surrogatepass")) // 2 > 30:
            raise Refused("群名称最多30个字")
        self.hs.groups[gid]["name"] = name
        return self._notice()

    def group_brief(self, body):
        gid, _ = self._actor(body, "modifyGroupNotice")
        require_text(body, "userName", allow_empty=True)
        brief = require_text(body, "brief", allow_empty=True).strip()
        if len(brief.encode("utf-16-le", "surrogatepass")) // 2 > 150:
            raise Refused("群公告最多150个字")
        self.hs.groups[gid]["brief"] = brief
        return self._notice()
