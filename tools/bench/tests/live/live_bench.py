"""Starts vexlo-bench live on the simulated instrument for a test and ends it."""

import json
import os
import resource
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.request

BENCH = os.environ["VEXLO_BENCH"]
EXAMPLES = os.environ["VEXLO_EXAMPLES"]
HANG_BOUND = 60.0  # seconds: only a hung bench takes this long


class LiveBench:
    """The bench on the bundled instrument, or on a description given as a dict;
    open_files: its limit of open descriptors; arguments: more of the command's own."""

    def __init__(self, port=0, folder=None, instrument=None, open_files=None, arguments=()):
        self.folder = folder or tempfile.mkdtemp(prefix="vexlo-live-test-")
        for name in ("camera.cfg", "stepper.cfg"):
            if not os.path.exists(os.path.join(self.folder, name)):
                shutil.copy(os.path.join(EXAMPLES, name), self.folder)
        description = os.path.join(EXAMPLES, "instrument.json")
        if instrument is not None:
            description = os.path.join(self.folder, "instrument.json")
            with open(description, "w") as file:
                json.dump(instrument, file)

        def limit():
            if open_files is not None:
                resource.setrlimit(resource.RLIMIT_NOFILE, (open_files, open_files))

        self.output = []
        self.process = subprocess.Popen(
            [BENCH, "live", "--simulate", description, "--config", self.folder, "--port", str(port), *arguments],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, preexec_fn=limit)
        self.url = None
        found = threading.Event()

        def read():
            for line in self.process.stdout:
                self.output.append(line)
                if "token=" in line and not found.is_set():
                    self.url = line.strip()
                    found.set()
            found.set()

        self.reader = threading.Thread(target=read, daemon=True)
        self.reader.start()
        if not found.wait(HANG_BOUND) or self.url is None:
            self.process.kill()
            raise AssertionError("the bench printed no address: " + "".join(self.output) + self.process.stderr.read())
        self.base = self.url.split("/?")[0]
        self.port = int(self.base.rsplit(":", 1)[1])
        self.token = self.url.split("token=")[1]

    def state(self):
        with urllib.request.urlopen(self.base + "/state", timeout=HANG_BOUND) as reply:
            return json.load(reply)

    def post(self, path, body, token=None, content_type="application/json"):
        data = body if isinstance(body, bytes) else json.dumps(body).encode()
        headers = {"Content-Type": content_type}
        if token is not False:
            headers["X-Vexlo-Token"] = self.token if token is None else token
        request = urllib.request.Request(self.base + path, data=data, headers=headers, method="POST")
        try:
            with urllib.request.urlopen(request, timeout=HANG_BOUND) as reply:
                return reply.status, json.load(reply)
        except urllib.error.HTTPError as error:
            return error.code, json.loads(error.read() or b"{}")

    def stop(self):
        """SIGTERM; answers the exit status."""
        self.process.send_signal(signal.SIGTERM)
        status = self.process.wait(HANG_BOUND)
        self.reader.join(HANG_BOUND)
        self.stderr = self.process.stderr.read()
        self.process.stdout.close()
        self.process.stderr.close()
        return status


def instrument_losing_channel_3():
    """The bundled instrument, with its Alphalas camera (channel 3) unplugged
    after its first few exchanges."""
    with open(os.path.join(EXAMPLES, "instrument.json")) as file:
        instrument = json.load(file)
    alphalas = next(device for device in instrument["devices"] if device["kind"] == "Alphalas")
    alphalas["faults"] = {"unplugAfterExchanges": 40}
    return instrument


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


def wait_for(condition, what, bound=HANG_BOUND, every=0.05):
    """Polls the condition until it holds; a hang bound, not a timing."""
    deadline = time.monotonic() + bound
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(every)
    raise AssertionError("gave up waiting for " + what)


def channel(state, number):
    return next(entry for entry in state["channels"] if entry["channel"] == number)


def motor(state, number):
    return next(entry for entry in state["motors"] if entry["motor"] == number)
