import os
import signal
import threading
import time
import tracemalloc

import numpy
import pytest
import vexlo

CHANNELS = {1: (1, 2, 3), 2: (4, 5, 6), 3: (7, 8)}


def test_start_gives_the_configured_channels_and_cells_at_10_ms(camera, config):
    assert camera.config_path == str(config / "camera.cfg")
    assert {channel.id: tuple(cell.id for cell in channel.cells) for channel in camera.channels} == CHANNELS
    assert [channel.module for channel in camera.channels] == ["MIGHTEX", "MIGHTEX", "ALPHALAS"]
    assert camera.cells[0] == vexlo.Cell(1, 1, 120, 420)
    assert [camera.exposure(channel) for channel in camera.channels] == [10.0, 10.0, 10.0]


def test_statistics_before_the_first_frame_tell_nothing(camera):
    assert camera.statistics(1) == vexlo.Statistics(-1, -1, -1, -1, -1)
    table = camera.statistics_table()
    assert list(table["cell"]) == [cell.id for cell in camera.cells]
    assert all((table[field] == -1).all() for field in vexlo.Statistics._fields)


@pytest.mark.parametrize("channel", [1, 3])
@pytest.mark.parametrize("capture", [
    lambda cam, channel: cam.capture(channel),
    lambda cam, channel: cam.capture(channel, True),
    lambda cam, channel: cam.capture(wait=1, channel=channel),
], ids=["wait by default", "wait=True", "wait=1 by keyword"])
def test_capture_waits_for_a_new_frame_each_time(camera, channel, capture):
    # A Mightex channel has one two exposures after its last capture began, an
    # Alphalas channel after its exposure: a loop asks no sooner.
    lines = [capture(camera, channel) for _ in range(4)]
    assert lines[0].dtype == numpy.int32 and lines[0].shape == (vexlo.LINE_PIXELS,)
    assert lines[0].min() > 180, "every pixel has light above the dark offset"
    # The scene's noise differs frame by frame: each a new frame, not the one before again.
    for before, after in zip(lines, lines[1:]):
        assert not numpy.array_equal(before, after)


def test_a_capture_after_one_without_waiting_waits_for_a_new_frame(camera):
    # The capture without waiting takes the frame that waits, which restarts
    # the Mightex exposure: the next capture must wait for that one.
    camera.capture(1)
    time.sleep(0.05)
    taken = camera.capture(1, wait=False)
    assert not numpy.array_equal(camera.capture(1), taken)


# The capture without waiting reads its arguments itself: any call it does
# not take raises as Python would, naming it.
@pytest.mark.parametrize("call, message", [
    (lambda cam: cam.capture(), "missing 1 required positional argument: 'channel'"),
    (lambda cam: cam.capture(wait=False), "missing 1 required positional argument: 'channel'"),
    (lambda cam: cam.capture(1, wait=False, waits=True), "got an unexpected keyword argument 'waits'"),
    (lambda cam: cam.capture(1, False, None, 0), "takes from 2 to 4 positional arguments but 5 were given"),
    (lambda cam: cam.capture(1, False, wait=False), "got multiple values for argument 'wait'"),
])
def test_a_capture_called_wrongly_raises_type_error_naming_it(camera, call, message):
    with pytest.raises(TypeError, match=rf"^Camera\.capture\(\) {message}$"):
        call(camera)


@pytest.mark.parametrize("channel", sorted(CHANNELS))
def test_statistics_of_every_cell_are_those_of_the_line(camera, channel):
    line = camera.capture(channel)
    every = camera.statistics()
    table = camera.statistics_table()
    assert table.dtype.names == ("cell",) + vexlo.Statistics._fields
    rows = {int(row["cell"]): vexlo.Statistics(*(int(value) for value in row.item()[1:])) for row in table}
    for cell in camera.channels[channel - 1].cells:
        pixels = line[cell.start:cell.stop]
        expected = vexlo.Statistics(int(pixels.min()), cell.start + int(pixels.argmin()), int(pixels.max()),
                                    cell.start + int(pixels.argmax()), int(pixels.sum()) // cell.width)
        assert camera.statistics(cell) == expected == every[cell.id] == rows[cell.id]
        points = camera.key_points(cell)
        assert list(points.indices) == list(range(cell.start, cell.stop + 1, cell.width // 15))
        on_line = points.indices < vexlo.LINE_PIXELS
        assert list(points.values[on_line]) == list(line[points.indices[on_line]])


def test_a_statistics_table_stays_as_it_was_answered(camera):
    camera.capture(1)
    before = camera.statistics_table()
    kept = before.copy()
    camera.set_exposure(1, 40.0)
    camera.capture(1)
    assert numpy.array_equal(before, kept)
    assert not numpy.array_equal(before["average"], camera.statistics_table()["average"])


def test_the_calls_after_every_frame_keep_nothing_behind(camera):
    # They make their results through the C API, where a lost reference
    # would keep every line or tuple. A first batch fills the interpreter's
    # free lists, which are kept and traced.
    def batch():
        for _ in range(2000):
            camera.capture(1, wait=False)
            camera.statistics_table()
            camera.statistics()
            for cell in camera.cells:
                camera.statistics(cell)
            with pytest.raises(KeyError):
                camera.statistics(2**40)

    tracemalloc.start()
    try:
        batch()
        before = tracemalloc.get_traced_memory()[0]
        batch()
        grown = tracemalloc.get_traced_memory()[0] - before
    finally:
        tracemalloc.stop()
    assert grown < 64 * 1024, f"{grown} bytes kept after 2000 rounds"


def test_an_exposure_sweep_rises_until_the_line_clips(camera):
    levels = []
    for ms in (5, 10, 20, 40, 80, 160, 320):
        camera.set_exposure(1, ms)
        assert camera.exposure(1) == ms
        camera.capture(1)
        levels.append(camera.statistics(1))
    averages = [level.average for level in levels]
    clipped = averages.index(65535)
    assert clipped > 2
    assert all(low < high for low, high in zip(averages[:clipped], averages[1:clipped + 1]))
    assert all(level.minimum == 65535 for level in levels[clipped:])


def test_a_region_added_is_saved_and_starts_again(camera, config, tmp_path):
    added = camera.add_region(20, 2, 100, 400)
    assert added == vexlo.Cell(20, 2, 100, 400) and added in camera.channels[1].cells
    camera.capture(2)
    assert camera.statistics(20).minimum_at in range(100, 400)
    table = camera.statistics_table()
    assert list(table["cell"]) == [cell.id for cell in camera.cells]
    assert tuple(table[list(table["cell"]).index(20)].item()[1:]) == camera.statistics(20)
    elsewhere = tmp_path / "elsewhere.cfg"
    assert camera.save(elsewhere) == str(elsewhere)
    camera.remove_region(3)
    assert camera.save() == str(config / "camera.cfg")
    camera.close()
    with vexlo.Camera(config) as again:
        assert vexlo.Cell(20, 2, 100, 400) in again.cells
        assert 3 not in [cell.id for cell in again.cells]
    with vexlo.Camera(elsewhere) as other:
        assert {3, 20} <= {cell.id for cell in other.cells}


@pytest.mark.parametrize("call, message", [
    (lambda cam: cam.exposure(9), "no channel 9; the channels are 1, 2, 3"),
    (lambda cam: cam.capture(0), "no channel 0; the channels are 1, 2, 3"),
    (lambda cam: cam.capture(4, wait=False), "no channel 4; the channels are 1, 2, 3"),
    (lambda cam: cam.capture(2**40, wait=False), "no channel 1099511627776"),
    (lambda cam: cam.statistics(99), "no cell 99; the cells are 1, 2, 3, 4, 5, 6, 7, 8"),
    (lambda cam: cam.statistics(-2**63), "no cell -9223372036854775808"),
    (lambda cam: cam.remove_region(99), "no cell 99"),
    (lambda cam: cam.add_region(30, 7, 0, 10), "no channel 7"),
])
def test_unknown_identifiers_raise_key_error_naming_those_there_are(camera, call, message):
    with pytest.raises(KeyError, match=message):
        call(camera)


MIGHTEX_TAKES = "a Mightex camera takes 0 ms up to below 6553.6 ms"
ALPHALAS_TAKES = "an Alphalas camera takes 0 ms up to below 4294967.296 ms"


# The edges of the range the drivers take, as the command line and the live
# view take and refuse them.
@pytest.mark.parametrize("ms, channel", [(0.0, 1), (6553.55, 1), (4294967.0, 3)])
def test_an_exposure_in_the_drivers_range_is_taken(camera, ms, channel):
    camera.set_exposure(channel, ms)
    assert camera.exposure(channel) == ms


@pytest.mark.parametrize("ms, channel, takes", [
    (6553.6, 1, MIGHTEX_TAKES),
    (-0.1, 2, MIGHTEX_TAKES),
    (float("nan"), 1, MIGHTEX_TAKES),
    (4294967.296, 3, ALPHALAS_TAKES),
    (float("inf"), 3, ALPHALAS_TAKES),
])
def test_a_refused_exposure_raises_value_error_with_the_range(camera, ms, channel, takes):
    camera.set_exposure(channel, 25.0)
    with pytest.raises(ValueError) as refused:
        camera.set_exposure(channel, ms)
    assert str(refused.value) == f"channel {channel} refused an exposure time of {ms:g} ms: {takes}; it keeps 25 ms"
    assert camera.exposure(channel) == 25.0


@pytest.mark.parametrize("cell, start, stop", [(30, 0, 3649), (30, -1, 10), (-5, 0, 10)])
def test_a_refused_region_raises_value_error_and_changes_nothing(camera, cell, start, stop):
    before = camera.channels
    with pytest.raises(ValueError, match=f"refused cell {cell} on channel 1"):
        camera.add_region(cell, 1, start, stop)
    assert camera.channels == before


def test_a_failed_save_raises_os_error_naming_the_file(camera, tmp_path):
    with pytest.raises(OSError, match=f'Cannot save configuration to "{tmp_path}": it is a folder'):
        camera.save(tmp_path)


def test_a_failed_start_raises_start_error_with_the_plug_ins_message(config):
    file = config / "camera.cfg"
    file.write_text(file.read_text().replace("<RegionType>Line</RegionType>", "<RegionType>Area</RegionType>", 1))
    with pytest.raises(vexlo.StartError, match="camera plug-in did not start from .*camera.cfg: .*Failed to start "
                       'Camera manager. Region with CellId 1 has RegionType "AREA"') as failed:
        vexlo.Camera(config)
    assert failed.value.path == str(config / "camera.cfg")
    assert "Failed to start Camera manager.\nRegion with CellId 1" in failed.value.messages


def test_a_missing_configuration_names_the_places_searched(tmp_path):
    with pytest.raises(FileNotFoundError, match=f"looked for {tmp_path}/camera.cfg"):
        vexlo.Camera(tmp_path)


def test_the_simulation_cannot_change_once_the_plug_ins_are_loaded(camera):
    with pytest.raises(RuntimeError, match="already loaded"):
        vexlo.simulate(__file__)


@pytest.mark.parametrize("call", [
    lambda cam: cam.capture(1),
    lambda cam: cam.capture(1, wait=False),
    lambda cam: cam.statistics(1),
    lambda cam: cam.statistics(),
    lambda cam: cam.statistics_table(),
])
def test_a_closed_camera_refuses_every_call(camera, call):
    camera.close()
    with pytest.raises(RuntimeError, match="closed"):
        call(camera)


def test_two_threads_share_a_camera(camera):
    # One captures while the other reads statistics, edits regions and sets
    # exposure times; every call sees the others whole.
    failures = []

    def capture():
        try:
            for _ in range(10):
                assert camera.capture(1).shape == (vexlo.LINE_PIXELS,)
        except Exception as error:  # reported below, in the main thread
            failures.append(error)

    worker = threading.Thread(target=capture)
    worker.start()
    for round_ in range(200):
        camera.statistics()
        assert len(camera.statistics_table()) == len(camera.cells)
        camera.add_region(40, 2, round_, round_ + 100)
        camera.set_exposure(2, 10.0 + round_ % 5)
    worker.join(timeout=60)
    assert not worker.is_alive() and failures == []
    assert vexlo.Cell(40, 2, 199, 299) in camera.cells


def test_a_statistics_table_is_of_one_layout_while_another_thread_edits_it(camera):
    # The table is made for the cells counted before the camera is taken; the
    # editor's two cells come in the middle of the layout, so a table of the
    # one count filled from the other would show cells out of place.
    few = [cell.id for cell in camera.cells]
    layouts = [few, few[:3] + [40] + few[3:], few[:3] + [40, 41] + few[3:], few[:3] + [41] + few[3:]]
    edits, done, failures = [0], threading.Event(), []

    def edit():
        try:
            while not done.is_set():
                camera.add_region(40, 1, 0, 100)
                camera.add_region(41, 1, 100, 200)
                camera.remove_region(40)
                camera.remove_region(41)
                edits[0] += 1
        except Exception as error:  # reported below, in the main thread
            failures.append(error)

    editor = threading.Thread(target=edit)
    editor.start()
    try:
        deadline = time.monotonic() + 30
        while edits[0] < 20 and time.monotonic() < deadline:
            cells = camera.statistics_table()["cell"].tolist()
            assert cells in layouts, cells
    finally:
        done.set()
        editor.join(timeout=60)
    assert failures == [] and edits[0] >= 20


def test_a_thread_printing_during_captures_keeps_every_line(camera, capfd):
    # The captures read the plug-in's messages without taking the process's
    # standard output: the other thread's lines are neither taken for the
    # plug-in's (a CaptureError) nor lost.
    capfd.readouterr()
    camera.set_exposure(1, 200.0)
    done, printed = threading.Event(), []

    def talk():
        while not done.is_set():
            printed.append(f"talker line {len(printed) + 1}\n")
            os.write(1, printed[-1].encode())
            done.wait(0.05)

    talker = threading.Thread(target=talk)
    talker.start()
    try:
        for _ in range(5):
            camera.capture(1)
    finally:
        done.set()
        talker.join()
    assert len(printed) > 10
    assert capfd.readouterr().out == "".join(printed)


def test_two_threads_setting_exposure_times_get_no_false_refusal(camera):
    refusals = []

    def sweep(times):
        try:
            for _ in range(300):
                for ms in times:
                    camera.set_exposure(1, ms)
        except ValueError as refused:  # reported below, in the main thread
            refusals.append(refused)

    workers = [threading.Thread(target=sweep, args=(times,)) for times in ((10.0, 11.0), (20.0, 21.0))]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    assert refusals == []
    assert camera.exposure(1) in (11.0, 21.0)


@pytest.mark.parametrize("call", [
    lambda cam, folder: cam.save("a\0b"),
    lambda cam, folder: cam.save(b"a\0b"),
    lambda cam, folder: vexlo.Camera(f"{folder}\0"),
    lambda cam, folder: vexlo.Stepper(f"{folder}/stepper.cfg\0x"),
    lambda cam, folder: vexlo.simulate("instrument\0.json"),
])
def test_a_nul_in_a_path_raises_value_error_and_writes_nothing(camera, config, monkeypatch, call):
    monkeypatch.chdir(config)
    before = sorted(config.iterdir())
    with pytest.raises(ValueError, match="holds a NUL character"):
        call(camera, config)
    assert sorted(config.iterdir()) == before


def interrupt_after(seconds):
    """Sends Ctrl-C to the main thread after the time; answers when it will."""
    main = threading.main_thread().ident
    threading.Timer(seconds, signal.pthread_kill, args=(main, signal.SIGINT)).start()
    return time.monotonic() + seconds


def behind_a_capture(cam, call):
    """Calls call while another thread's capture holds the camera (it waits a
    whole exposure of 1 s there); answers when Ctrl-C came and when call raised."""
    holding = threading.Event()

    def capture():
        cam.set_exposure(1, 1000.0)
        time.sleep(1.2)
        holding.set()
        cam.capture(1, wait=False)

    capturer = threading.Thread(target=capture)
    capturer.start()
    holding.wait()
    time.sleep(0.05)
    try:
        signalled = interrupt_after(0.2)
        with pytest.raises(KeyboardInterrupt):
            call()
        return signalled, time.monotonic()
    finally:
        capturer.join()


def in_own_wait(cam, call):
    cam.set_exposure(1, 2000.0)
    signalled = interrupt_after(0.3)
    with pytest.raises(KeyboardInterrupt):
        call()
    return signalled, time.monotonic()


@pytest.mark.parametrize("where, call", [
    (in_own_wait, lambda cam: cam.capture(1)),
    (behind_a_capture, lambda cam: cam.capture(2)),
    (behind_a_capture, lambda cam: cam.statistics(1)),
    (behind_a_capture, lambda cam: cam.statistics_table()),
], ids=["capture before its frame", "capture behind a capture", "statistics behind a capture",
        "table behind a capture"])
def test_ctrl_c_raises_keyboard_interrupt_at_once_where_the_module_waits(camera, where, call):
    signalled, raised = where(camera, lambda: call(camera))
    assert raised - signalled < 0.2


def test_a_restart_opens_the_cameras_anew_through_a_new_facade(camera, capfd):
    camera.add_region(40, 2, 0, 100)
    camera.set_exposure(1, 40.0)
    lost = camera._facade
    capfd.readouterr()
    camera.restart()
    assert capfd.readouterr().out == "Found LSC-3648M (SN: 13-1208-042)\nFound LSC-3648M (SN: 13-1208-077)\n"
    with pytest.raises(RuntimeError, match="closed"):
        lost.search_path()
    # Started from the file: what was not saved is gone.
    assert 40 not in [cell.id for cell in camera.cells] and camera.exposure(1) == 10.0
    assert camera.capture(1).min() > 180
    assert camera.statistics(1).average > 180
