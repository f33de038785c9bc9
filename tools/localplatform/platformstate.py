"""State shared by the local platform's servers: seed data, settings, ports.

The message server and the HTTP side run in their own threads; everything
they share goes through PlatformState under its lock.
"""
import json
import os
import threading

# Development values of the shared secrets. The component's settings carry the
# same defaults; both can be overridden by the environment variables below.
DEFAULT_SECRETS = {
    "signKey": ("ZANTO_SIGN_KEY", "ZantoDevSigningKey0000025"),
    "authidKey1": ("ZANTO_AUTHID_KEY1", "zantoauth1"),
    "authidKey2": ("ZANTO_AUTHID_KEY2", "zantoauth2"),
    "authidKey3": ("ZANTO_AUTHID_KEY3", "zantoauth3"),
    "authidKey4": ("ZANTO_AUTHID_KEY4", "zantoauth4"),
    "desKey": ("ZANTO_DES_KEY", "ZantoDesKey00016"),
}


class PlatformState:
    def __init__(self, seed, host="127.0.0.1"):
        self.lock = threading.RLock()
        self.seed = seed
        self.host = host
        self.secrets = {name: os.environ.get(env, default)
                        for name, (env, default) in DEFAULT_SECRETS.items()}
        self.ports = {}
        # Set by msgserver.start: deliver(to_user_id, body_dict, command) hands a
        # chat unit to the addressee (kept for its next login when offline).
        self.deliver = None
        # msg id -> who sent a chat message where and when; what a recall checks.
        self.sent_chats = {}
        self._shutdown_hooks = []

    @classmethod
    def load(cls, path, host="127.0.0.1"):
        with open(path, encoding="utf-8") as f:
            return cls(json.load(f), host=host)

    def remember_sent(self, msg_id, sender, receiver, tag, send_time_ms):
        with self.lock:
            self.sent_chats[msg_id] = {"sendObjId": sender, "receiveId": receiver, "tag": tag,
                                       "sendTime": int(send_time_ms)}

    def on_shutdown(self, hook):
        self._shutdown_hooks.append(hook)

    def shutdown(self):
        for hook in reversed(self._shutdown_hooks):
            try:
                hook()
            except Exception:  # noqa: BLE001 - shutting down anyway
                pass
