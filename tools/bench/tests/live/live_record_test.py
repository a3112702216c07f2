"""The live page's recording and trend charts in headless Chromium: each
cell's average over the last minute with its band and the frame rate, a
recording started and stopped from the page and read back with h5py, a cell
edit that stops a recording, and a recording that survives kill -9."""

import os
import subprocess
import sys
import tempfile
import unittest

import h5py
import numpy
from selenium.webdriver.common.by import By

from live_bench import BENCH, EXAMPLES, HANG_BOUND, channel, wait_for
from live_page_test import SHOTS, PageOnBench


def gapless(test, group):
    count = group["sequence"].shape[0]
    for name in ("pixels", "time", "exposure_ms", "cells"):
        test.assertEqual(group[name].shape[0], count, name)
    numpy.testing.assert_array_equal(group["sequence"][:], numpy.arange(1, count + 1))
    return count


class LiveRecordingTest(PageOnBench):
    @classmethod
    def setUpClass(cls):
        cls.recordings = tempfile.mkdtemp(prefix="vexlo-live-recordings-")
        cls.bench_arguments = ("--recordings", cls.recordings)
        super().setUpClass()

    def recording(self):
        return self.bench.state()["recording"]

    def test_1_trend_of_every_cell_with_its_band_and_rate(self):
        wait_for(lambda: len(self.js("return (window.vexlo.trends[1] || {bins: []}).bins")) >= 8,
                 "two seconds of trend on channel 1")
        bins = self.js("return window.vexlo.trends[1].bins")
        cells = {cell["cell"] for cell in channel(self.bench.state(), 1)["cells"]}
        for bin in bins[1:-1]:
            self.assertEqual({int(cell) for cell in bin["cells"]}, cells)
            for kept in bin["cells"].values():
                self.assertLessEqual(kept["minimum"], kept["average"])
                self.assertLessEqual(kept["average"], kept["maximum"])
        # Quarter seconds, oldest first, none older than a minute.
        times = [bin["t"] for bin in bins]
        self.assertEqual(times, sorted(times))
        self.assertLessEqual(times[-1] - times[0], 60000)
        self.assertGreater(self.js("return window.vexlo.trends[1].framesPerSecond"), 0)
        trend = self.browser.find_element(By.ID, "trend-1")
        self.browser.execute_script("arguments[0].scrollIntoView({block: 'center'})", trend)
        # The chart draws: a share of its pixels are not the white ground.
        inked = self.js("""
            const canvas = document.getElementById('trend-1');
            const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
            let inked = 0;
            for (let i = 0; i < data.length; i += 4) if (data[i] < 240 || data[i + 1] < 240) inked++;
            return inked / (data.length / 4);""")
        self.assertGreater(inked, 0.01)
        self.browser.save_screenshot(os.path.join(SHOTS, "trend.png"))

    def test_2_record_and_stop_from_the_page(self):
        button = self.browser.find_element(By.ID, "record")
        self.assertEqual(button.text, "Record")
        button.click()
        wait_for(lambda: self.recording() and self.recording()["recording"] and self.recording()["framesOnDisk"] > 0,
                 "a recording with frames on disk")
        wait_for(lambda: self.browser.find_element(By.ID, "record").text == "Stop", "the button to say Stop")
        shown = wait_for(lambda: self.browser.find_element(By.ID, "recording").text, "the recording's state")
        path = self.recording()["file"]
        self.assertEqual(os.path.dirname(path), self.recordings)
        self.assertIn("recording to " + path, shown)
        self.browser.save_screenshot(os.path.join(SHOTS, "recording.png"))
        self.browser.find_element(By.ID, "record").click()
        wait_for(lambda: not self.recording()["recording"], "the recording to stop")
        wait_for(lambda: self.browser.find_element(By.ID, "record").text == "Record", "the button to say Record")
        done = self.recording()
        self.assertEqual(done["error"], "")
        wait_for(lambda: self.recording()["framesOnDisk"] == self.recording()["frames"], "every frame on disk")
        with h5py.File(path, "r") as recording:
            self.assertEqual(list(recording.attrs["channels"]), [1, 2, 3])
            total = sum(gapless(self, recording["channel_%d" % number]) for number in (1, 2, 3))
        self.assertEqual(total, self.recording()["frames"])
        self.assertIn("recorded " + path, self.browser.find_element(By.ID, "recording").text)

    def test_3_a_cell_edited_stops_the_recording_naming_the_frame(self):
        status, started = self.bench.post("/api/record", {})
        self.assertEqual(status, 200, started)
        wait_for(lambda: self.recording()["frames"] > 0, "frames recorded")
        status, _ = self.bench.post("/api/cell", {"channel": 2, "start": 3000, "stop": 3100})
        self.assertEqual(status, 200)
        wait_for(lambda: not self.recording()["recording"], "the recording to stop")
        self.assertRegex(self.recording()["error"], r"the cells of channel 2 changed at frame \d+")
        wait_for(lambda: self.recording()["error"] in self.browser.find_element(By.ID, "recording").text,
                 "the page to show why")
        with h5py.File(started["file"], "r") as recording:
            gapless(self, recording["channel_2"])

    def test_4_a_recording_survives_kill_9(self):
        status, started = self.bench.post("/api/record", {})
        self.assertEqual(status, 200, started)
        wait_for(lambda: self.recording()["framesOnDisk"] > 20, "frames on disk")
        on_disk = self.recording()["framesOnDisk"]
        self.bench.process.kill()
        self.bench.process.wait(HANG_BOUND)
        self.bench.process.stdout.close()
        self.bench.process.stderr.close()
        with h5py.File(started["file"], "r", swmr=True) as recording:
            total = sum(gapless(self, recording["channel_%d" % number]) for number in (1, 2, 3))
        self.assertGreaterEqual(total, on_disk)


class RecordingsFolderTest(unittest.TestCase):
    def test_a_missing_folder_fails_the_start(self):
        missing = os.path.join(tempfile.mkdtemp(prefix="vexlo-live-recordings-"), "missing")
        result = subprocess.run([BENCH, "live", "--simulate", os.path.join(EXAMPLES, "instrument.json"), "--config",
                                 EXAMPLES, "--port", "0", "--recordings", missing], capture_output=True, text=True,
                                timeout=HANG_BOUND)
        self.assertEqual(result.returncode, 1)
        self.assertIn("no folder %s for the recordings" % missing, result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
