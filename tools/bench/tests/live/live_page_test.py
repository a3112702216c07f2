"""The live page in headless Chromium, on the simulated instrument: the line
draws, a cell dragged on the page reaches the plug-in and the saved file, an
exposure typed changes the line's level, a motor moved arrives, and the page
comes back by itself when the bench does; a camera lost is offered a
restart."""

import os
import sys
import unittest
import xml.etree.ElementTree as ElementTree

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from live_bench import LiveBench, channel, instrument_losing_channel_3, motor, wait_for

SHOTS = os.environ["VEXLO_SCREENSHOTS"]
PIXELS = 3648


def start_browser():
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--window-size=1400,1700",
                     "--disable-gpu", "--no-proxy-server"):
        options.add_argument(argument)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


class PageOnBench(unittest.TestCase):
    """A bench started with bench_arguments and a headless browser on its
    page, shared by the tests of a class."""

    bench_arguments = ()

    @classmethod
    def setUpClass(cls):
        os.makedirs(SHOTS, exist_ok=True)
        cls.bench = LiveBench(arguments=cls.bench_arguments)
        cls.browser = start_browser()
        cls.browser.get(cls.bench.url)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        if cls.bench.process.poll() is None:
            cls.bench.stop()

    def js(self, script):
        return self.browser.execute_script(script)


class LivePageTest(PageOnBench):
    def shot(self, name):
        self.browser.save_screenshot(os.path.join(SHOTS, name + ".png"))

    def frame(self, number, key):
        return self.js("const f = window.vexlo.frames[%d]; return f ? f.%s : null;" % (number, key))

    def drag_on_line(self, number, start, stop):
        """Drags on the channel's canvas from one line pixel to another, in the whole-line view."""
        canvas = self.browser.find_element(By.ID, "line-%d" % number)
        self.browser.execute_script("arguments[0].scrollIntoView({block: 'center'})", canvas)
        width, height = canvas.size["width"], canvas.size["height"]
        left, right = 52, 8  # the plot's margins in CSS pixels

        def offset(index):
            return int(left + index / PIXELS * (width - left - right) - width / 2)

        ActionChains(self.browser).move_to_element_with_offset(canvas, offset(start), 0).click_and_hold() \
            .move_by_offset((offset(stop) - offset(start)) // 2, 0) \
            .move_by_offset(offset(stop) - offset(start) - (offset(stop) - offset(start)) // 2, 0) \
            .release().perform()

    def test_1_line_draws(self):
        wait_for(lambda: (self.js("return window.vexlo.drawn[1] || 0") or 0) > 2, "channel 1 drawn")
        self.assertGreater(self.frame(1, "mean"), 1000)
        wait_for(lambda: "live" == self.browser.find_element(By.ID, "link").text, "the page to show it is live")
        # Without --verbose the plug-ins print nothing on the simulated instrument; the box says what would.
        self.assertIn("with --verbose", self.js("return getComputedStyle(document.getElementById('printed'), "
                                                "'::before').content"))
        self.shot("line")

    def test_2_dragged_cell_reaches_plugin_and_file(self):
        before = {cell["cell"] for cell in channel(self.bench.state(), 1)["cells"]}
        self.drag_on_line(1, 1500, 1800)

        def new_cell():
            cells = [cell for cell in channel(self.bench.state(), 1)["cells"] if cell["cell"] not in before]
            return cells[0] if cells else None

        cell = wait_for(new_cell, "the dragged cell in the plug-in")
        # The plug-in's own width, within the rounding of screen to line pixels.
        self.assertAlmostEqual(cell["width"], 300, delta=12)
        self.assertAlmostEqual(cell["start"], 1500, delta=12)
        wait_for(lambda: self.browser.find_elements(By.ID, "cell-%d" % cell["cell"]), "the cell's row")
        self.shot("cell")

        config = os.path.join(self.bench.folder, "camera.cfg")
        with open(config, "rb") as file:
            original = file.read()
        self.browser.find_element(By.ID, "save").click()
        wait_for(lambda: os.path.exists(config + ".bak"), "the previous file kept")
        with open(config + ".bak", "rb") as file:
            self.assertEqual(file.read(), original)

        def saved():
            for region in ElementTree.parse(config).getroot().iter("Region"):
                if int(region.findtext("CellId")) == cell["cell"]:
                    return int(region.findtext("StartIndex")), int(region.findtext("StopIndex"))
            return None

        self.assertEqual(wait_for(saved, "the cell in the saved file"), (cell["start"], cell["stop"]))

    def test_3_typed_exposure_changes_level(self):
        wait_for(lambda: self.frame(1, "exposureMs") == 10.0, "a frame at 10 ms")
        bright = self.frame(1, "mean")
        field = self.browser.find_element(By.ID, "exposure-1")
        field.click()
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys("2", Keys.ENTER)
        wait_for(lambda: self.frame(1, "exposureMs") == 2.0, "a frame at 2 ms")
        dim = self.frame(1, "mean")
        self.assertLess(dim, bright * 0.6)
        self.assertEqual(channel(self.bench.state(), 1)["exposureMs"], 2.0)
        self.shot("exposure")

    def test_4_motor_moved_arrives(self):
        self.browser.execute_script("document.getElementById('motor-2').scrollIntoView()")
        for field, value in (("target-2", "1.5"), ("speed-2", "600")):
            element = self.browser.find_element(By.ID, field)
            element.clear()
            element.send_keys(value)
        self.browser.find_element(By.ID, "move-2").click()
        wait_for(lambda: abs(motor(self.bench.state(), 2)["position"] - 1.5) < 1e-3 and
                 not motor(self.bench.state(), 2)["moving"], "motor 2 at 1.5 rev")
        wait_for(lambda: "1.5000" in self.browser.find_element(By.ID, "motor-2").text, "the page showing it")
        self.shot("motor")

    def test_5_page_reconnects_to_restarted_bench(self):
        port, folder = self.bench.port, self.bench.folder
        self.assertEqual(self.bench.stop(), 0)
        wait_for(lambda: "lost" in self.browser.find_element(By.ID, "link").text, "the page showing the loss")
        self.shot("lost")
        drawn = self.js("return window.vexlo.drawn[1]")
        type(self).bench = LiveBench(port=port, folder=folder)
        wait_for(lambda: "live" == self.browser.find_element(By.ID, "link").text, "the page live again")
        wait_for(lambda: self.js("return window.vexlo.drawn[1]") > drawn, "new frames drawn")
        self.shot("reconnected")


class LostCameraPageTest(unittest.TestCase):
    def test_the_page_offers_a_restart(self):
        bench = LiveBench(instrument=instrument_losing_channel_3())
        browser = start_browser()
        try:
            browser.get(bench.url)
            notice = browser.find_element(By.ID, "lost")
            wait_for(notice.is_displayed, "the notice of a lost camera")
            self.assertIn("channel 3 ", notice.text)
            browser.save_screenshot(os.path.join(SHOTS, "lost-camera.png"))
            browser.find_element(By.ID, "restart").click()
            wait_for(lambda: browser.find_element(By.ID, "message").text == "camera plug-in restarted",
                     "the restart done")
        finally:
            browser.quit()
            self.assertEqual(bench.stop(), 0, bench.output)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
