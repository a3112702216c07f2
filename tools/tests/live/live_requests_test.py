"""Requests the live bench must refuse without changing anything, and two
browsers at once: a second stream that reads nothing holds up neither the
capture nor the first, and edits from both arrive."""

import json
import os
import socket
import sys
import unittest

import websocket

from live_bench import HANG_BOUND, LiveBench, channel, wait_for

CELL = {"channel": 1, "start": 1500, "stop": 1600}


def raw_exchange(port, data):
    """Sends bytes as they are; answers the status line of the reply."""
    with socket.create_connection(("127.0.0.1", port), timeout=HANG_BOUND) as connection:
        connection.sendall(data)
        reply = b""
        while b"\r\n" not in reply:
            got = connection.recv(4096)
            if not got:
                break
            reply += got
        return reply.split(b"\r\n")[0].decode(errors="replace")


class RefusedRequestsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bench = LiveBench()

    @classmethod
    def tearDownClass(cls):
        status = cls.bench.stop()
        assert status == 0, "the bench ended with %d: %s" % (status, cls.bench.stderr)

    def snapshot(self):
        state = self.bench.state()
        with open(os.path.join(self.bench.folder, "camera.cfg"), "rb") as file:
            saved = file.read()
        return ([(c["channel"], c["exposureMs"], c["cells"]) for c in state["channels"]],
                [(m["motor"], m["target"], m["velocityLimit"], m["engaged"]) for m in state["motors"]],
                saved, os.path.exists(os.path.join(self.bench.folder, "camera.cfg.bak")))

    def test_refused_requests_change_nothing(self):
        big = {"channel": 1, "ms": 5.0, "padding": "x" * 20000}
        cases = [
            # (what, path, body, token, content type, status)
            ("no token", "/api/exposure", {"channel": 1, "ms": 5.0}, False, "application/json", 403),
            ("bad token", "/api/exposure", {"channel": 1, "ms": 5.0}, "0" * 32, "application/json", 403),
            ("token's prefix", "/api/cell", CELL, self.bench.token[:16], "application/json", 403),
            ("save without token", "/api/save", {}, False, "application/json", 403),
            ("motor without token", "/api/motor/move", {"motor": 2, "target": 1.0}, False, "application/json", 403),
            ("not JSON", "/api/exposure", b"channel=1&ms=5", None, "application/x-www-form-urlencoded", 415),
            ("malformed JSON", "/api/exposure", b'{"channel": 1, "ms": ', None, "application/json", 400),
            ("array", "/api/exposure", [1, 5.0], None, "application/json", 400),
            ("missing value", "/api/exposure", {"channel": 1}, None, "application/json", 400),
            ("text for a number", "/api/exposure", {"channel": "1", "ms": 5.0}, None, "application/json", 400),
            ("fraction for an identifier", "/api/exposure", {"channel": 1.5, "ms": 5.0}, None,
             "application/json", 400),
            ("identifier beyond int", "/api/exposure", {"channel": 2**40, "ms": 5.0}, None, "application/json", 400),
            ("negative exposure", "/api/exposure", {"channel": 1, "ms": -1.0}, None, "application/json", 400),
            ("exposure at the limit", "/api/exposure", {"channel": 1, "ms": 6553.6}, None, "application/json", 400),
            ("unknown channel", "/api/exposure", {"channel": 99, "ms": 5.0}, None, "application/json", 404),
            ("empty cell", "/api/cell", {"channel": 1, "start": 200, "stop": 200}, None, "application/json", 400),
            ("cell past the line", "/api/cell", {"channel": 1, "start": 3600, "stop": 3649}, None,
             "application/json", 400),
            ("cell before the line", "/api/cell", {"channel": 1, "start": -1, "stop": 10}, None,
             "application/json", 400),
            ("cell on no channel", "/api/cell", dict(CELL, channel=42), None, "application/json", 404),
            ("remove unknown cell", "/api/cell/remove", {"cell": 777}, None, "application/json", 409),
            ("unknown motor", "/api/motor/move", {"motor": 99, "target": 1.0}, None, "application/json", 409),
            ("move out of range", "/api/motor/move", {"motor": 2, "target": 1e6}, None, "application/json", 409),
            ("move a velocity-only motor", "/api/motor/move", {"motor": 1, "target": 1.0}, None,
             "application/json", 409),
            ("zero jog", "/api/motor/jog", {"motor": 2, "velocity": 0}, None, "application/json", 409),
            ("unknown motor request", "/api/motor/spin", {"motor": 2}, None, "application/json", 404),
            ("unknown request", "/api/format", {}, None, "application/json", 404),
            ("oversized body", "/api/exposure", big, None, "application/json", 413),
        ]
        before = self.snapshot()
        for what, path, body, token, content_type, status in cases:
            with self.subTest(what):
                got, answer = self.bench.post(path, body, token=token, content_type=content_type)
                self.assertEqual(got, status, answer)
                self.assertIn("error", answer)
        self.assertEqual(self.snapshot(), before)

    def test_exposure_takes_the_range_the_driver_sets(self):
        # The rows of the command line's and Python's tests.
        for ms, status in [(0, 200), (6553.55, 200), (6553.6, 400), (-0.1, 400)]:
            with self.subTest(ms):
                got, answer = self.bench.post("/api/exposure", {"channel": 1, "ms": ms})
                self.assertEqual(got, status, answer)
                if status == 200:
                    self.assertEqual(answer["exposureMs"], ms)
                else:
                    self.assertEqual(answer["error"], "channel 1 refused an exposure time of %g ms: a Mightex camera "
                                     "takes 0 ms up to below 6553.6 ms" % ms)
        self.bench.post("/api/exposure", {"channel": 1, "ms": 10.0})

    def test_hostile_transport_is_refused(self):
        port = self.bench.port
        cases = [
            ("garbage", b"HELLO THERE\r\n\r\n", "400"),
            ("oversized header", b"GET /state HTTP/1.1\r\nHost: x\r\nX-Big: " + b"y" * 10000 + b"\r\n\r\n", "413"),
            ("unknown method", b"DELETE /state HTTP/1.1\r\nHost: x\r\n\r\n", "405"),
            ("unknown page", b"GET /../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", "404"),
            ("stream elsewhere", b"GET /other HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
             b"Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
             "404"),
            ("stream for another site", b"GET /stream HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nOrigin: http://evil.example\r\n"
             b"Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
             b"Sec-WebSocket-Version: 13\r\n\r\n" % port, "403"),
        ]
        before = self.snapshot()
        for what, data, status in cases:
            with self.subTest(what):
                self.assertIn(" " + status + " ", raw_exchange(port, data) + " ")
        self.assertEqual(self.snapshot(), before)
        self.assertEqual(self.bench.state()["channels"][0]["channel"], 1)


class TwoBrowsersTest(unittest.TestCase):
    def test_a_stalled_stream_holds_up_no_one_and_both_edit(self):
        bench = LiveBench()
        try:
            stalled = websocket.create_connection("ws://127.0.0.1:%d/stream" % bench.port, timeout=HANG_BOUND)
            # It never reads: the bench may only skip its frames.
            stalled.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            reader = websocket.create_connection("ws://127.0.0.1:%d/stream" % bench.port, timeout=HANG_BOUND)
            latest = {}
            for _ in range(300):
                message = reader.recv()
                self.assertIsInstance(message, bytes)
                length = int.from_bytes(message[:4], "little")
                self.assertEqual(len(message), 4 + length + 2 * 3648)
                header = json.loads(message[4:4 + length])
                self.assertGreater(header["sequence"], latest.get(header["channel"], 0))
                latest[header["channel"]] = header["sequence"]
            self.assertEqual(sorted(latest), [1, 2, 3])
            captured = channel(bench.state(), 1)["frames"]
            wait_for(lambda: channel(bench.state(), 1)["frames"] > captured + 20, "captures going on")

            # Both browsers edit the same channel; the plug-in holds both cells.
            first = bench.post("/api/cell", CELL)
            second = bench.post("/api/cell", dict(CELL, start=1700, stop=1750))
            self.assertEqual((first[0], second[0]), (200, 200))
            cells = {c["cell"]: c for c in channel(bench.state(), 1)["cells"]}
            self.assertEqual(cells[first[1]["cell"]]["width"], 100)
            self.assertEqual(cells[second[1]["cell"]]["width"], 50)
            stalled.close()
            reader.close()
        finally:
            self.assertEqual(bench.stop(), 0, bench.output)
        self.assertIn("stopping", "".join(bench.output))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
