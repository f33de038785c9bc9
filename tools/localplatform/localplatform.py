#!/usr/bin/env python3
"""Local imitation of the messaging platform, for tests and the demo.

One process: the entry server and message server (TCP, see msgserver.py) and
the HTTP side (open API, platform API, push API, upload store and static
files, see httpapi.py). Every server listens on an ephemeral loopback port;
once all are up, one JSON line with the ports is printed on stdout:

    {"entry": 40001, "message": 40002, "http": 40003}

The process runs until stdin closes, SIGTERM or SIGINT.
Standard library only, and independent of the C++ code on purpose.
"""
import argparse
import json
import os
import signal
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import platformstate  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seed", default=os.path.join(HERE, "seed.json"))
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--no-stdin", action="store_true",
                        help="keep running when stdin closes (run by hand in the background)")
    parser.add_argument("--demo", action="store_true",
                        help="what the demonstration host needs: its group and an answering peer (demopeer.py)")
    parser.add_argument("--test-hooks", action="store_true",
                        help="serve the /test/ hooks (canned replies, redirects, recorded requests); "
                             "only for the test suite: they need no credential")
    parser.add_argument("--echo-peer", action="append", default=[], metavar="QEV_USER_ID",
                        help="log this seeded user in as a peer that answers every message (with --demo: qev1002)")
    args = parser.parse_args()

    state = platformstate.PlatformState.load(args.seed, host=args.host)
    if args.demo:
        import demopeer
        demopeer.augment_seed(state.seed)
    ports = {}
    try:
        import msgserver
        ports.update(msgserver.start(state))
    except ImportError:
        pass
    try:
        import httpapi
        ports.update(httpapi.start(state, test_hooks=args.test_hooks))
    except ImportError:
        pass

    if args.demo or args.echo_peer:
        import demopeer
        demopeer.start(state, args.echo_peer or ["qev1002"])

    print(json.dumps(ports), flush=True)

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    if not args.no_stdin:
        def watch_stdin():
            try:
                while sys.stdin.read(4096):
                    pass
            except (OSError, ValueError):
                pass
            stop.set()
        threading.Thread(target=watch_stdin, daemon=True).start()
    stop.wait()
    state.shutdown()


if __name__ == "__main__":
    main()
