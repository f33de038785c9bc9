"""The demonstration's answering peer: what it answers to each kind of message."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "localplatform"))
import demopeer  # noqa: E402


class ReplyByMessageType(unittest.TestCase):
    def test_replies(self):
        cases = [
            ({"msgType": 1, "msgText": "你好"}, "收到：你好"),
            ({"msgType": 2}, "收到你的[图片]"),
            ({"msgType": 3}, "收到你的[语音]"),
            ({"msgType": 4, "msgText": "你撤回了一条消息"}, None),  # a recall or tip
            ({"msgType": 5, "fileName": "a.pdf"}, "收到你的[文件]"),
            ({"msgType": 9}, "收到你的[消息]"),
            ({"msgType": "4"}, None),
            ({"msgType": 1, "msgText": ""}, "收到你的消息"),
        ]
        for ext, expected in cases:
            with self.subTest(ext=ext):
                self.assertEqual(demopeer._reply_to(ext), expected)
                self.assertEqual(demopeer._reply_to(json.dumps(ext, ensure_ascii=False)), expected)


if __name__ == "__main__":
    unittest.main()
