"""The live bench under load: a channel exposing 6.5 s holds up neither the
state nor a motor Stop; connections past the bound are closed; and a bench out
of descriptors neither spins nor leaves the page unanswered."""

import os
import select
import socket
import sys
import threading
import time
import unittest

from live_bench import HANG_BOUND, LiveBench, motor

LONG_EXPOSURE_MS = 6500.0
# Far below the exposure, far above what an answer takes on a loaded machine.
ANSWER_BOUND = 1.0
CONNECTIONS = 64  # the bench's bound


def timed(call):
    begin = time.monotonic()
    result = call()
    return time.monotonic() - begin, result


def thread_seconds(pid, name):
    """CPU time the process's thread of that name has used."""
    for tid in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/comm" % (pid, tid)) as file:
            if file.read().strip() != name:
                continue
        with open("/proc/%d/task/%s/stat" % (pid, tid)) as file:
            fields = file.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    raise AssertionError("no thread " + name)


class LongExposureTest(unittest.TestCase):
    def test_state_and_stop_answer_while_a_channel_exposes(self):
        bench = LiveBench()
        try:
            self.assertEqual(bench.post("/api/motor/move", {"motor": 2, "target": 40.0, "velocity": 60.0})[0], 200)
            self.assertEqual(bench.post("/api/exposure", {"channel": 1, "ms": LONG_EXPOSURE_MS})[0], 200)
            # Channel 1 now captures for whole exposures; a Mightex frame takes
            # two, so the window holds at least one capture whole. Another
            # browser's change waits for it on the camera's worker, while a
            # page polls and the motor is stopped, again and again.
            window = 2 * LONG_EXPOSURE_MS / 1000 + 1.5
            changed = []
            pending = threading.Thread(
                target=lambda: changed.append(bench.post("/api/exposure", {"channel": 2, "ms": 20.0})))
            pending.start()
            states, stops = [], []
            polling = True

            def poll():
                while polling:
                    states.append(timed(bench.state)[0])
                    time.sleep(0.1)

            poller = threading.Thread(target=poll)
            poller.start()
            end = time.monotonic() + window
            while time.monotonic() < end:
                took, (status, answer) = timed(lambda: bench.post("/api/motor/stop", {"motor": 2}))
                self.assertEqual(status, 200, answer)
                stops.append(took)
                time.sleep(0.5)
            polling = False
            poller.join(HANG_BOUND)
            pending.join(HANG_BOUND)
            self.assertLess(max(states), ANSWER_BOUND, "the state waited on the camera")
            self.assertLess(max(stops), ANSWER_BOUND, "a Stop waited on the camera")
            self.assertEqual(motor(bench.state(), 2)["velocity"], 0.0)
            self.assertEqual(changed[0][0], 200, changed)
        finally:
            self.assertEqual(bench.stop(), 0, bench.output)


class ConnectionsTest(unittest.TestCase):
    def connect(self, bench, count):
        return [socket.create_connection(("127.0.0.1", bench.port), timeout=HANG_BOUND) for _ in range(count)]

    def test_connections_past_the_bound_are_closed(self):
        bench = LiveBench()
        idle = self.connect(bench, CONNECTIONS + 36)
        try:
            self.assertIn("channels", bench.state())
            closed = set()
            deadline = time.monotonic() + 10.0
            while len(closed) < len(idle) - CONNECTIONS and time.monotonic() < deadline:
                readable, _, _ = select.select([s for s in idle if s not in closed], [], [], 0.2)
                closed.update(s for s in readable if s.recv(1) == b"")
            self.assertGreaterEqual(len(closed), len(idle) - CONNECTIONS)
        finally:
            for connection in idle:
                connection.close()
            self.assertEqual(bench.stop(), 0, bench.output)

    # The undefined-behaviour sanitizer tests memory through a pipe of its own,
    # which a process out of descriptors cannot open, and then stops it.
    @unittest.skipIf(os.environ.get("VEXLO_UNDEFINED_SANITIZER"), "UBSan needs descriptors of its own")
    def test_out_of_descriptors_the_listener_rests(self):
        # The bench holds about a dozen descriptors at rest: a few are left.
        bench = LiveBench(open_files=32)
        # Connections in the middle of a request: none of them may go.
        busy = []
        for _ in range(60):
            busy += self.connect(bench, 1)
            busy[-1].sendall(b"GET /state HTTP/1.1\r\n")
            time.sleep(0.01)  # read before the next comes
        try:
            time.sleep(0.5)
            used = thread_seconds(bench.process.pid, "live server")
            begin = time.monotonic()
            time.sleep(2.0)
            share = (thread_seconds(bench.process.pid, "live server") - used) / (time.monotonic() - begin)
            self.assertLess(share, 0.25, "the listener spins on EMFILE")
        finally:
            for connection in busy:
                connection.close()
        # Idle connections give way, so that the page is still answered.
        idle = self.connect(bench, 60)
        try:
            self.assertIn("channels", bench.state())
        finally:
            for connection in idle:
                connection.close()
        self.assertEqual(bench.stop(), 0, bench.output)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
