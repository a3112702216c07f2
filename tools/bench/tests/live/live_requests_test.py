"""Requests the live bench must refuse without changing anything, names and
origins it must not answer to, two browsers at once (a second stream that
reads nothing holds up neither the capture nor the first, and edits from both
arrive), two benches saving one file, and a camera lost and restarted."""

import json
import os
import socket
import sys
import threading
import unittest
import xml.etree.ElementTree as ElementTree

import websocket

from live_bench import HANG_BOUND, LiveBench, channel, instrument_losing_channel_3, raw_exchange, wait_for

CELL = {"channel": 1, "start": 1500, "stop": 1600}
UPGRADE = (b"Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
           b"Sec-WebSocket-Version: 13\r\n")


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
            ("identifier of 2^63", "/api/exposure", {"channel": 2**63, "ms": 5.0}, None, "application/json", 400),
            ("identifier of 2^64-1", "/api/exposure", {"channel": 2**64 - 1, "ms": 5.0}, None, "application/json",
             400),
            ("exposure the camera refuses", "/api/exposure", {"channel": 1, "ms": 7000.0}, None, "application/json",
             400),
            ("negative exposure", "/api/exposure", {"channel": 1, "ms": -1.0}, None, "application/json", 400),
            ("exposure at the limit", "/api/exposure", {"channel": 1, "ms": 6553.6}, None, "application/json", 400),
            ("unknown channel", "/api/exposure", {"channel": 99, "ms": 5.0}, None, "application/json", 404),
            ("empty cell", "/api/cell", {"channel": 1, "start": 200, "stop": 200}, None, "application/json", 400),
            ("cell past the line", "/api/cell", {"channel": 1, "start": 3600, "stop": 3649}, None,
             "application/json", 400),
            ("cell before the line", "/api/cell", {"channel": 1, "start": -1, "stop": 10}, None,
             "application/json", 400),
            ("cell on no channel", "/api/cell", dict(CELL, channel=42), None, "application/json", 404),
            ("negative cell", "/api/cell", dict(CELL, cell=-5), None, "application/json", 400),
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
        host = b"Host: 127.0.0.1:%d\r\n" % port
        cases = [
            ("garbage", b"HELLO THERE\r\n\r\n", "400"),
            ("oversized header", b"GET /state HTTP/1.1\r\n" + host + b"X-Big: " + b"y" * 10000 + b"\r\n\r\n", "413"),
            ("unknown method", b"DELETE /state HTTP/1.1\r\n" + host + b"\r\n", "405"),
            ("unknown page", b"GET /../../etc/passwd HTTP/1.1\r\n" + host + b"\r\n", "404"),
            ("stream elsewhere", b"GET /other HTTP/1.1\r\n" + host + UPGRADE + b"\r\n", "404"),
            ("stream for another site", b"GET /stream HTTP/1.1\r\n" + host + b"Origin: http://evil.example\r\n" +
             UPGRADE + b"\r\n", "403"),
        ]
        before = self.snapshot()
        for what, data, status in cases:
            with self.subTest(what):
                self.assertIn(" " + status + " ", raw_exchange(port, data) + " ")
        self.assertEqual(self.snapshot(), before)
        self.assertEqual(self.bench.state()["channels"][0]["channel"], 1)

    def test_names_and_origins_are_matched_whole(self):
        port = self.bench.port
        shorter, longer, other = str(port)[:-1], str(port) + "0", str(port + 1 if port < 65535 else port - 1)
        hosts = [
            # (Host, answered); a browser sends the name of the address it was given
            ("127.0.0.1:%d" % port, True),
            ("localhost:%d" % port, True),
            ("LocalHost:%d" % port, True),
            ("127.0.0.2:%d" % port, True),
            ("[::1]:%d" % port, True),
            ("attacker.example:%d" % port, False),
            ("127.0.0.1.evil.example:%d" % port, False),
            ("localhost.evil.example:%d" % port, False),
            ("evil127.0.0.1:%d" % port, False),
            ("localhos:%d" % port, False),
            ("127.0.0.1:%s" % longer, False),
            ("127.0.0.1:%s" % shorter, False),
            ("127.0.0.1:%s" % other, False),
            ("127.0.0.1", False),
            ("127.0.0.1:%d@evil.example" % port, False),
            ("::1:%d" % port, False),
            (None, False),
        ]
        for host, answered in hosts:
            header = b"" if host is None else b"Host: " + host.encode() + b"\r\n"
            for what, request in (("state", b"GET /state HTTP/1.1\r\n" + header + b"\r\n"),
                                  ("stream", b"GET /stream HTTP/1.1\r\n" + header + UPGRADE + b"\r\n")):
                with self.subTest(host=host, request=what):
                    status = raw_exchange(port, request)
                    self.assertEqual(status.split(" ")[1], ("200" if what == "state" else "101") if answered
                                     else "421", status)
        origins = [
            # (Origin of the page opening the stream, with Host 127.0.0.1:PORT; let in)
            ("http://127.0.0.1:%d" % port, True),
            ("HTTP://127.0.0.1:%d" % port, True),
            ("http://127.0.0.1:%s" % longer, False),
            ("http://127.0.0.1:%s" % shorter, False),
            ("http://127.0.0.1:%s" % other, False),
            ("http://127.0.0.1", False),
            ("http://127.0.0.1:%d.evil.example" % port, False),
            ("http://127.0.0.1.evil.example:%d" % port, False),
            ("https://127.0.0.1:%d" % port, False),
            ("http://localhost:%d" % port, False),
            ("null", False),
        ]
        for origin, let_in in origins:
            with self.subTest(origin=origin):
                status = raw_exchange(port, b"GET /stream HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nOrigin: %s\r\n"
                                      % (port, origin.encode()) + UPGRADE + b"\r\n")
                self.assertEqual(status.split(" ")[1], "101" if let_in else "403", status)

    def test_no_identifier_after_the_last(self):
        last = 2**31 - 1
        self.assertEqual(self.bench.post("/api/cell", dict(CELL, cell=last)), (200, {"cell": last}))
        try:
            before = self.snapshot()
            status, answer = self.bench.post("/api/cell", CELL)
            self.assertEqual(status, 409, answer)
            self.assertIn(str(last), answer["error"])
            self.assertEqual(self.snapshot(), before)
        finally:
            self.assertEqual(self.bench.post("/api/cell/remove", {"cell": last})[0], 200)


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


class TwoBenchesSaveOneFileTest(unittest.TestCase):
    SAVES = 200

    def test_each_backup_is_whole_and_every_save_succeeds(self):
        first = LiveBench()
        second = LiveBench(folder=first.folder)
        backup = os.path.join(first.folder, "camera.cfg.bak")
        failures, unreadable = [], []
        saving = True

        def save(bench):
            for _ in range(self.SAVES):
                status, answer = bench.post("/api/save", {})
                if status != 200:
                    failures.append(answer)

        def read():
            while saving:
                try:
                    ElementTree.parse(backup)
                except FileNotFoundError:
                    pass
                except ElementTree.ParseError as error:
                    unreadable.append(str(error))

        try:
            savers = [threading.Thread(target=save, args=(bench,)) for bench in (first, second)]
            reader = threading.Thread(target=read)
            reader.start()
            for saver in savers:
                saver.start()
            for saver in savers:
                saver.join()
            saving = False
            reader.join()
        finally:
            self.assertEqual(first.stop(), 0)
            self.assertEqual(second.stop(), 0)
        self.assertEqual(failures, [])
        self.assertEqual(unreadable, [])
        self.assertEqual([name for name in os.listdir(first.folder) if ".bak" in name and name != "camera.cfg.bak"],
                         [], "copies left behind")


class LostCameraTest(unittest.TestCase):
    def test_a_lost_camera_is_offered_a_restart(self):
        bench = LiveBench(instrument=instrument_losing_channel_3())
        try:
            wait_for(lambda: channel(bench.state(), 3)["lost"], "channel 3 shown as lost")
            self.assertFalse(channel(bench.state(), 1)["lost"])
            started = len("".join(bench.output))
            self.assertEqual(bench.post("/api/restart", {"plugin": "camera"})[0], 200)
            state = bench.state()
            self.assertEqual(state["cameraStartFailure"], "")
            self.assertFalse(channel(state, 3)["lost"], "a restart gives the channel its time again")
            # The new facade captures: channel 1 delivers again.
            frames = channel(state, 1)["frames"]
            wait_for(lambda: channel(bench.state(), 1)["frames"] > frames + 5, "frames from the new facade")
            self.assertEqual(bench.post("/api/restart", {"plugin": "stepper"})[0], 400)
            self.assertGreaterEqual(len("".join(bench.output)), started)
        finally:
            self.assertEqual(bench.stop(), 0, bench.output)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
