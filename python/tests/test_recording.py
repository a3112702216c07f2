"""vexlo.read_recording on what vexlo-bench camera record writes, and the
example that plots a cell from it."""
import os
import subprocess
import sys

import h5py
import numpy
import pytest
import vexlo

from conftest import EXAMPLES, copy_configuration

BENCH = os.environ["VEXLO_BENCH"]


def record(folder, out, *arguments):
    copy_configuration(folder)
    run = subprocess.run([BENCH, "camera", "record", "--simulate", str(EXAMPLES / "instrument.json"), "--config",
                          str(folder), "--out", str(out), *arguments], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr


@pytest.fixture(scope="module")
def recorded(tmp_path_factory):
    folder = tmp_path_factory.mktemp("recorded")
    out = folder / "run.h5"
    record(folder, out, "--channel", "1", "--channel", "3", "--frames", "6")
    return out


def test_a_recording_reads_back_channel_by_channel(recorded):
    recording = vexlo.read_recording(recorded)
    assert recording.configuration == (EXAMPLES / "camera.cfg").read_text()
    assert recording.start_time.tzinfo is not None
    assert sorted(recording.channels) == [1, 3]
    one = recording.channels[1]
    assert (one.module, one.connection) == ("MIGHTEX", "13-1208-042")
    assert list(one.cell_ids) == [1, 2, 3] and list(recording.channels[3].cell_ids) == [7, 8]
    numpy.testing.assert_array_equal(one.sequence, numpy.arange(1, 7))
    assert one.pixels.shape == (6, vexlo.LINE_PIXELS) and one.cells.shape == (6, 3)
    two = one.cell(2)
    numpy.testing.assert_array_equal(two["cell"], numpy.full(6, 2))
    assert (two["minimum"] <= two["average"]).all() and (two["average"] <= two["maximum"]).all()
    assert ((one.cell_start[1] <= two["minimum_at"]) & (two["minimum_at"] < one.cell_stop[1])).all()
    with pytest.raises(KeyError, match="no cell 7 on channel 1; its cells are 1, 2, 3"):
        one.cell(7)
    assert vexlo.read_recording(recorded, pixels=False).channels[1].pixels is None


def test_a_file_of_another_kind_or_version_is_refused(tmp_path):
    other = tmp_path / "other.h5"
    with h5py.File(other, "w", libver="latest") as file:
        file.attrs["format"] = "something else"
    with pytest.raises(ValueError, match="is not a vexlo recording"):
        vexlo.read_recording(other)
    with h5py.File(other, "w", libver="latest") as file:
        file.attrs["format"] = "vexlo-recording"
        file.attrs["format_version"] = 2
    with pytest.raises(ValueError, match="has format_version 2; this package reads 1"):
        vexlo.read_recording(other)


def test_the_example_plots_a_cells_average_against_time(recorded, tmp_path):
    plot = tmp_path / "cell.png"
    run = subprocess.run([sys.executable, str(EXAMPLES / "python" / "plot_recording.py"), str(recorded), "7",
                          str(plot)], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.startswith("cell 7: 6 frames over ")
    assert plot.read_bytes().startswith(b"\x89PNG\r\n\x1a\n")
