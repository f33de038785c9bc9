"""The demonstration's tour with stderr a pipe that is full and that nobody
reads (a launcher that went away): it still runs to its end. Qt's default
message handler would wait in its first write there for good; the demo
installs a handler of its own that never waits.

    full_stderr_tour_test.py <source dir> <build dir>
"""
import fcntl
import os
import signal
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = sys.argv[1] if len(sys.argv) > 1 else "."
BUILD_DIR = sys.argv[2] if len(sys.argv) > 2 else "build"
# A tour takes a minute or so on a quiet machine; far longer means it hung.
TOUR_TIMEOUT_S = int(os.environ.get("ZANTO_TOUR_TIMEOUT_S", "600"))


def full_pipe():
    """A pipe whose buffer is full: the next blocking write to it waits."""
    read_end, write_end = os.pipe()
    flags = fcntl.fcntl(write_end, fcntl.F_GETFL)
    fcntl.fcntl(write_end, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    chunk = b"x" * 65536
    filled = 0
    while True:
        try:
            filled += os.write(write_end, chunk)
        except BlockingIOError:
            break
    # The child gets a blocking end, as a launcher hands it over.
    fcntl.fcntl(write_end, fcntl.F_SETFL, flags)
    return read_end, write_end, filled


class TourWithAFullStderr(unittest.TestCase):
    def test_the_tour_runs_to_its_end(self):
        read_end, write_end, filled = full_pipe()
        self.assertGreater(filled, 0)
        with tempfile.TemporaryDirectory() as tour_dir:
            env = dict(os.environ, ZANTO_BUILD_DIR=os.path.abspath(BUILD_DIR))
            # Its own process group: a tour that hangs is ended with the
            # platform and the web engine's processes it started.
            demo = subprocess.Popen(
                [os.path.join(SOURCE_DIR, "scripts", "demo"), "--no-build", "--tour", tour_dir],
                cwd=SOURCE_DIR, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=write_end, start_new_session=True)
            os.close(write_end)
            try:
                out, _ = demo.communicate(timeout=TOUR_TIMEOUT_S)
            except subprocess.TimeoutExpired:
                os.killpg(demo.pid, signal.SIGTERM)
                try:
                    demo.communicate(timeout=30)
                except subprocess.TimeoutExpired:
                    os.killpg(demo.pid, signal.SIGKILL)
                    demo.communicate()
                self.fail("the tour did not end: something waited for the full stderr")
            finally:
                os.close(read_end)
            out = out.decode("utf-8", "replace")
            self.assertEqual(demo.returncode, 0, out[-4000:])
            self.assertIn("0 failed", out)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
