"""The local platform serves its /test/ hooks only when the test suite asks."""
import json
import os
import subprocess
import sys
import unittest
import urllib.error
import urllib.request

PLATFORM = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "localplatform", "localplatform.py")


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def status(opener, url, body=None):
    data = None if body is None else json.dumps(body).encode("utf-8")
    request = urllib.request.Request(url, data=data, headers={"Content-Type": "application/json"})
    try:
        with opener.open(request, timeout=30) as reply:
            return reply.status
    except urllib.error.HTTPError as e:
        return e.code


class TestHooks(unittest.TestCase):
    def test_hooks_only_with_the_flag(self):
        opener = urllib.request.build_opener(NoRedirect)
        cases = [
            ([], False),
            (["--demo"], False),
            (["--test-hooks"], True),
        ]
        for flags, served in cases:
            with self.subTest(flags=flags):
                proc = subprocess.Popen([sys.executable, PLATFORM] + flags, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
                try:
                    base = "http://127.0.0.1:%d" % json.loads(proc.stdout.readline())["http"]
                    canned = {"path": "/static/planted.html", "body": "<html>planted</html>",
                              "contentType": "text/html"}
                    self.assertEqual(status(opener, base + "/test/setReply", canned), 200 if served else 404)
                    self.assertEqual(status(opener, base + "/static/planted.html"), 200 if served else 404)
                    self.assertEqual(status(opener, base + "/test/redirect?to=http://example.org/"),
                                     302 if served else 404)
                    self.assertEqual(status(opener, base + "/test/requests"), 200 if served else 404)
                    # The platform's own pages are there either way.
                    self.assertEqual(status(opener, base + "/static/web-plain.html"), 200)
                finally:
                    proc.stdin.close()
                    proc.wait(timeout=30)


if __name__ == "__main__":
    unittest.main()
