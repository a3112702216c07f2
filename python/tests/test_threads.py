"""Other threads keep running while a call waits on a facade.

On slow-instrument.json: the Quintor controller answers no query, so every
query of motor 1 waits out the HID read timeout with the stepper facade held,
and a Mightex capture at a long exposure holds the camera facade for that
exposure. Each call of either facade is made behind such a wait while a third
thread ticks; a call that kept the interpreter lock through its wait stalls
the ticker for the whole wait.
"""
import threading
import time

import pytest
import vexlo
from conftest import INSTRUMENT, copy_configuration
from vexlo import _vexlo

if INSTRUMENT.name != "slow-instrument.json":
    pytest.skip("needs VEXLO_TEST_INSTRUMENT=python/tests/slow-instrument.json (the ctest entry sets it)",
                allow_module_level=True)

EXPOSURE_MS = 500.0
# A call waited behind the blocker when it took at least this long.
WAITED = 0.15
# The ticker's longest pause while the call waits.
TICKER_BOUND = 0.05
ATTEMPTS = 3


class Ticker:
    """A thread that wakes every 2 ms and notes when."""

    def __init__(self):
        self.ticks = []
        self._running = True
        self._thread = threading.Thread(target=self._tick)
        self._thread.start()

    def _tick(self):
        while self._running:
            self.ticks.append(time.monotonic())
            time.sleep(0.002)

    def stop(self):
        self._running = False
        self._thread.join()

    def longest_pause(self, begin, end):
        during = [begin] + [tick for tick in self.ticks if begin < tick < end] + [end]
        return max(later - earlier for earlier, later in zip(during, during[1:]))


def behind(block, call):
    """Runs call while block holds the facade, with a ticker running: (how long
    the call took, the ticker's longest pause meanwhile). Tries again when the
    call did not have to wait, as on a loaded machine it may not."""
    for _ in range(ATTEMPTS):
        holding = threading.Event()
        blocker = threading.Thread(target=block, args=(holding,))
        blocker.start()
        holding.wait()
        time.sleep(0.05)
        ticker = Ticker()
        try:
            begin = time.monotonic()
            call()
            end = time.monotonic()
        finally:
            ticker.stop()
            blocker.join()
        if end - begin >= WAITED:
            return end - begin, ticker.longest_pause(begin, end)
    pytest.fail(f"the call never waited behind the facade in {ATTEMPTS} attempts")


def camera_block(cam):
    def block(holding):
        # The capture takes the frame that is waiting, then restarts the
        # exposure and waits for the next one with the facade held.
        cam.set_exposure(1, EXPOSURE_MS)
        time.sleep(1.2 * EXPOSURE_MS / 1000.0)
        holding.set()
        cam._capture_line(1)
    return block


CAMERA_CALLS = {
    "search_path": lambda cam: cam._facade.search_path(),
    "find_config_file": lambda cam: cam._facade.find_config_file(cam.config_path),
    "start": lambda cam: cam._facade.start(),
    "layout": lambda cam: cam._facade.layout(),
    "exposure": lambda cam: cam._facade.exposure(2),
    "set_exposure": lambda cam: cam._facade.set_exposure(2, 20.0),
    "capture_reporting": lambda cam: cam._facade.capture_reporting(2),
    "capture_line": lambda cam: cam._capture_line(2),
    "pixel_count": lambda cam: cam._facade.pixel_count(2),
    "frame": lambda cam: cam._facade.frame(2),
    "statistics": lambda cam: cam._cell_statistics(4),
    "all_statistics": lambda cam: cam._facade.all_statistics(),
    "statistics_table": lambda cam: cam.statistics_table(),
    "key_points": lambda cam: cam._facade.key_points(4),
    "add_region": lambda cam: cam._facade.add_region(40, 2, 0, 100),
    "remove_region": lambda cam: cam._facade.remove_region(4),
    "save": lambda cam: cam._facade.save(cam.config_path + ".saved"),
    "close": lambda cam: cam._facade.close(),
}


def test_the_camera_table_holds_every_call_of_the_facade():
    calls = {name for name in dir(_vexlo.CameraFacade) if not name.startswith("_")}
    assert calls | {"capture_line", "statistics", "statistics_table"} == set(CAMERA_CALLS)


@pytest.mark.parametrize("name", sorted(CAMERA_CALLS))
def test_a_camera_call_behind_a_capture_lets_other_threads_run(camera, name):
    took, pause = behind(camera_block(camera), lambda: CAMERA_CALLS[name](camera))
    assert pause < TICKER_BOUND, f"{name} waited {took:.3f} s; the ticker stood still for {pause:.3f} s"


@pytest.fixture(scope="module")
def stepper(tmp_path_factory):
    with vexlo.Stepper(copy_configuration(tmp_path_factory.mktemp("stepper"))) as started:
        yield started


def stepper_block(facade):
    def block(holding):
        holding.set()
        facade.velocity(1)  # motor 1 is the Quintor controller's: it waits out the read timeout
    return block


STEPPER_CALLS = {
    "find_config_file": lambda st: st._facade.find_config_file(st.config_path),
    "start": lambda st: st._facade.start(),
    "reset": lambda st: st._facade.reset(),
    "motors": lambda st: st._facade.motors(),
    "motor_count": lambda st: st._facade.motor_count(),
    "moving": lambda st: st._facade.moving(2),
    "engage": lambda st: st._facade.engage(2),
    "disengage": lambda st: st._facade.disengage(2),
    **{read: (lambda read: lambda st: getattr(st._facade, read)(2))(read) for read in (
        "position", "target", "position_min", "position_max", "velocity", "velocity_limit", "velocity_max",
        "acceleration", "actual_acceleration")},
    **{write: (lambda write, value: lambda st: getattr(st._facade, write)(2, value))(write, value)
       for write, value in (("set_target", 0.0), ("set_position", 0.0), ("set_velocity_limit", 0.0),
                            ("set_acceleration", 36000.0))},
}


def test_the_stepper_table_holds_every_call_of_the_facade():
    assert {name for name in dir(_vexlo.StepperFacade) if not name.startswith("_")} == set(STEPPER_CALLS)


@pytest.mark.parametrize("name", sorted(STEPPER_CALLS))
def test_a_stepper_call_behind_a_query_lets_other_threads_run(stepper, name):
    took, pause = behind(stepper_block(stepper._facade), lambda: STEPPER_CALLS[name](stepper))
    assert pause < TICKER_BOUND, f"{name} waited {took:.3f} s; the ticker stood still for {pause:.3f} s"
