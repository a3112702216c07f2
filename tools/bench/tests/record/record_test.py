"""vexlo-bench camera record on the simulated instrument, read back with h5py:
the layout, a reader that follows the file, kill -9, a full disk, and the
paths it must refuse without touching what is there."""

import os
import shutil
import signal
import stat
import subprocess
import tempfile
import threading
import time
import unittest

import h5py
import numpy

BENCH = os.environ["VEXLO_BENCH"]
EXAMPLES = os.environ["VEXLO_EXAMPLES"]
HANG_BOUND = 120.0  # seconds: only a hung bench takes this long
LINE = 3648


def check_frames(test, group):
    """Every dataset holds the same frames, numbered from 1 without gaps, in
    time order, with their pixels; answers their count."""
    count = group["sequence"].shape[0]
    for name in ("pixels", "time", "exposure_ms", "cells"):
        test.assertEqual(group[name].shape[0], count, name)
    numpy.testing.assert_array_equal(group["sequence"][:], numpy.arange(1, count + 1))
    test.assertTrue((numpy.diff(group["time"][:]) > 0).all(), "times not increasing")
    if count:
        test.assertTrue((group["pixels"][:].max(axis=1) > 0).all(), "a frame without its pixels")
    return count


class Bench:
    """A folder with the demo's configuration, and the bench run on it."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="vexlo-record-test-")
        for name in ("camera.cfg", "stepper.cfg"):
            shutil.copy(os.path.join(EXAMPLES, name), self.folder)

    def command(self, *arguments):
        return [BENCH, "camera", "record", "--simulate", os.path.join(EXAMPLES, "instrument.json"), "--config",
                self.folder] + list(arguments)

    def run(self, *arguments, prefix=()):
        return subprocess.run(list(prefix) + self.command(*arguments), capture_output=True, text=True,
                              timeout=HANG_BOUND)

    def start(self, *arguments):
        """Starts a recording; returns once the file is there to follow."""
        process = subprocess.Popen(self.command(*arguments), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True)
        started = threading.Event()
        lines = []

        def read():
            for line in process.stdout:
                lines.append(line)
                started.set()
            started.set()

        threading.Thread(target=read, daemon=True).start()
        if not started.wait(HANG_BOUND) or not lines:
            process.kill()
            raise AssertionError("the recording did not start: " + process.stderr.read())
        return process

    def path(self, name):
        return os.path.join(self.folder, name)

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)


class RecordingTest(unittest.TestCase):
    def setUp(self):
        self.bench = Bench()
        self.addCleanup(self.bench.remove)

    def test_the_layout_holds_every_frame_with_its_cells(self):
        out = self.bench.path("run.h5")
        result = self.bench.run("--channel", "1", "--channel", "3", "--frames", "12", "--out", out)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("channel 1: 12 frames", result.stdout)
        with open(self.bench.path("camera.cfg")) as file:
            configuration = file.read()
        with h5py.File(out, "r") as recording:
            attributes = recording.attrs
            self.assertEqual(attributes["format"], "vexlo-recording")
            self.assertEqual(attributes["format_version"], 1)
            self.assertRegex(attributes["start_time"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")
            self.assertEqual(attributes["configuration"], configuration)
            self.assertEqual(list(attributes["channels"]), [1, 3])
            self.assertEqual(list(attributes["modules"]), ["MIGHTEX", "ALPHALAS"])
            self.assertEqual(list(attributes["connections"]), ["13-1208-042", "FT-LA3648"])
            self.assertEqual(sorted(recording.keys()), ["channel_1", "channel_3"])
            for name, cells in (("channel_1", [1, 2, 3]), ("channel_3", [7, 8])):
                group = recording[name]
                self.assertEqual(check_frames(self, group), 12)
                pixels = group["pixels"]
                self.assertEqual((pixels.shape, pixels.dtype), ((12, LINE), numpy.uint16))
                self.assertEqual(pixels.compression, "gzip")
                self.assertIsNotNone(pixels.chunks)
                self.assertEqual(group["sequence"].dtype, numpy.uint64)
                self.assertEqual(group["time"].dtype, numpy.float64)
                numpy.testing.assert_array_equal(group["exposure_ms"][:], numpy.full(12, 10.0))
                table = group["cells"][:]
                self.assertEqual(table.shape, (12, len(cells)))
                self.assertEqual(table.dtype.names, ("cell", "minimum", "minimum_at", "maximum", "maximum_at",
                                                     "average"))
                self.assertTrue(all(table.dtype[field] == numpy.int32 for field in table.dtype.names))
                starts, stops = group.attrs["cell_start"], group.attrs["cell_stop"]
                line = pixels[:].astype(numpy.int64)
                # Each frame's cells are those of its own pixels.
                for frame in range(12):
                    for column, cell in enumerate(cells):
                        row = table[frame, column]
                        span = line[frame, starts[column]:stops[column]]
                        self.assertEqual(row["cell"], cell)
                        self.assertEqual((row["minimum"], row["maximum"]), (span.min(), span.max()))
                        self.assertEqual(line[frame, row["minimum_at"]], row["minimum"])
                        self.assertEqual(line[frame, row["maximum_at"]], row["maximum"])
                        self.assertEqual(row["average"], span.sum() // span.size)

    def test_a_channel_without_cells_records_its_lines(self):
        for cell in ("7", "8"):
            removed = subprocess.run([BENCH, "camera", "regions", "remove", "--cell", cell, "--simulate",
                                      os.path.join(EXAMPLES, "instrument.json"), "--config", self.bench.folder],
                                     capture_output=True, text=True, timeout=HANG_BOUND)
            self.assertEqual(removed.returncode, 0, removed.stderr)
        out = self.bench.path("bare.h5")
        result = self.bench.run("--channel", "3", "--frames", "3", "--out", out)
        self.assertEqual(result.returncode, 0, result.stderr)
        with h5py.File(out, "r") as recording:
            group = recording["channel_3"]
            self.assertEqual(check_frames(self, group), 3)
            self.assertEqual(group["cells"].shape, (3, 0))
            self.assertEqual(list(group.attrs["cell_ids"]), [])

    def test_ctrl_c_ends_it_with_the_file_closed(self):
        out = self.bench.path("interrupted.h5")
        process = self.bench.start("--channel", "1", "--seconds", "600", "--out", out)
        with h5py.File(out, "r", swmr=True) as followed:
            sequence = followed["channel_1/sequence"]
            wait_for_frames = time.monotonic() + HANG_BOUND
            while time.monotonic() < wait_for_frames:
                sequence.refresh()
                if sequence.shape[0]:
                    break
                time.sleep(0.05)
        process.send_signal(signal.SIGINT)
        self.assertEqual(process.wait(HANG_BOUND), 0)
        process.stdout.close()
        process.stderr.close()
        # Closed as a finished file: it opens without following.
        with h5py.File(out, "r") as recording:
            self.assertGreater(check_frames(self, recording["channel_1"]), 0)

    def test_a_reader_follows_the_file_and_kill_9_keeps_every_flushed_frame(self):
        out = self.bench.path("followed.h5")
        process = self.bench.start("--channel", "1", "--channel", "3", "--seconds", "600", "--out", out)
        try:
            with h5py.File(out, "r", swmr=True) as followed:
                sequence = followed["channel_1/sequence"]
                seen = []
                deadline = time.monotonic() + HANG_BOUND
                while len(set(seen)) < 3 and time.monotonic() < deadline:
                    sequence.refresh()
                    if sequence.shape[0] and (not seen or sequence.shape[0] > seen[-1]):
                        seen.append(sequence.shape[0])
                    time.sleep(0.05)
                self.assertGreaterEqual(len(seen), 3, "the file did not grow while followed: %s" % seen)
                numpy.testing.assert_array_equal(sequence[:seen[-1]], numpy.arange(1, seen[-1] + 1))
        finally:
            process.kill()
            process.wait(HANG_BOUND)
            process.stdout.close()
            process.stderr.close()
        with h5py.File(out, "r", swmr=True) as recording:
            self.assertGreaterEqual(check_frames(self, recording["channel_1"]), seen[-1])
            self.assertGreater(check_frames(self, recording["channel_3"]), 0)

    def test_an_existing_file_is_replaced_only_when_asked(self):
        out = self.bench.path("kept.h5")
        with open(out, "w") as file:
            file.write("an earlier run")
        refused = self.bench.run("--channel", "1", "--frames", "2", "--out", out)
        self.assertEqual(refused.returncode, 1)
        self.assertIn("cannot record to %s: it exists (--overwrite replaces it)" % out, refused.stderr)
        with open(out) as file:
            self.assertEqual(file.read(), "an earlier run")
        replaced = self.bench.run("--channel", "1", "--frames", "2", "--exposure", "2.5", "--out", out, "--overwrite")
        self.assertEqual(replaced.returncode, 0, replaced.stderr)
        with h5py.File(out, "r") as recording:
            self.assertEqual(check_frames(self, recording["channel_1"]), 2)
            numpy.testing.assert_array_equal(recording["channel_1/exposure_ms"][:], [2.5, 2.5])

    def test_paths_that_are_no_regular_file_are_refused_at_once(self):
        fifo = self.bench.path("pipe.h5")
        os.mkfifo(fifo)
        cases = [(fifo, ["--overwrite"], "it is a FIFO, not a regular file"),
                 ("/dev/null", [], "it is a device, not a regular file"),
                 (self.bench.folder, ["--overwrite"], "it is a folder, not a regular file"),
                 (self.bench.path("no/such/folder/run.h5"), [], "there is no folder")]
        for path, extra, reason in cases:
            with self.subTest(path=path):
                result = self.bench.run("--channel", "1", "--frames", "2", "--out", path, *extra)
                self.assertEqual(result.returncode, 1)
                self.assertIn("cannot record to %s: %s" % (path, reason), result.stderr)
        self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))
        self.assertTrue(stat.S_ISCHR(os.stat("/dev/null").st_mode))

    def test_an_unwritable_folder_is_refused_and_left_empty(self):
        folder = self.bench.path("locked")
        os.mkdir(folder)
        os.chmod(folder, 0o555)
        prefix = []
        if os.geteuid() == 0:
            # Root writes anywhere: the bench runs without that power.
            prefix = ["setpriv", "--bounding-set=-dac_override,-dac_read_search,-fowner", "--"]
            if subprocess.run(prefix + ["true"]).returncode != 0:
                self.skipTest("cannot give up the power to write anywhere")
        out = os.path.join(folder, "run.h5")
        result = self.bench.run("--channel", "1", "--frames", "2", "--out", out, prefix=prefix)
        self.assertEqual(result.returncode, 1)
        self.assertIn("cannot record to %s: cannot create a file in %s: Permission denied" % (out, folder),
                      result.stderr)
        self.assertEqual(os.listdir(folder), [])

    def test_the_command_needs_one_of_frames_and_seconds(self):
        for extra in ([], ["--frames", "2", "--seconds", "1"], ["--seconds", "0"]):
            with self.subTest(extra=extra):
                result = self.bench.run("--channel", "1", "--out", self.bench.path("run.h5"), *extra)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertFalse(os.path.exists(self.bench.path("run.h5")))


class FullDiskTest(unittest.TestCase):
    """On a small file system of its own: a tmpfs with a size limit."""

    def setUp(self):
        self.bench = Bench()
        self.addCleanup(self.bench.remove)
        self.disk = self.bench.path("disk")
        os.mkdir(self.disk)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", self.disk], capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a small file system: " + mounted.stderr.decode().strip())
        self.addCleanup(subprocess.run, ["umount", self.disk])

    def test_a_full_disk_stops_it_naming_the_frame_and_keeps_those_before(self):
        out = os.path.join(self.disk, "full.h5")
        result = self.bench.run("--channel", "1", "--channel", "3", "--seconds", "600", "--out", out)
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stderr, r"the recording stopped: at frame (\d+) of channel (\d): cannot write %s: "
                                        r"No space left on device; the file holds the frames up to its last flush "
                                        r"\(channel 1: 1 to (\d+), channel 3: 1 to (\d+)\)" % out)
        # Closed as a finished file: it opens without following.
        with h5py.File(out, "r") as recording:
            one, three = check_frames(self, recording["channel_1"]), check_frames(self, recording["channel_3"])
        self.assertIn("channel 1: 1 to %d, channel 3: 1 to %d" % (one, three), result.stderr)
        self.assertGreater(one, 0)

    def test_a_disk_too_full_to_begin_leaves_the_old_file_whole(self):
        out = os.path.join(self.disk, "old.h5")
        old = os.urandom(100000)
        with open(out, "wb") as file:
            file.write(old)
        # Fill the rest.
        filler = os.open(os.path.join(self.disk, "filler"), os.O_WRONLY | os.O_CREAT)
        try:
            while os.write(filler, b"\0" * 4096) > 0:
                pass
        except OSError:
            pass
        finally:
            os.close(filler)
        result = self.bench.run("--channel", "1", "--frames", "2", "--out", out, "--overwrite")
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stderr, "cannot record to %s: .*No space left on device" % out)
        with open(out, "rb") as file:
            self.assertEqual(file.read(), old)
        self.assertEqual(sorted(os.listdir(self.disk)), ["filler", "old.h5"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
