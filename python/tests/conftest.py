"""The tests run on a simulated instrument, chosen before anything loads: the
bundled one, or the one VEXLO_TEST_INSTRUMENT names."""
import os
import pathlib
import shutil

import pytest
import vexlo

EXAMPLES = pathlib.Path(os.environ.get("VEXLO_EXAMPLES", pathlib.Path(__file__).resolve().parents[2] / "examples"))

INSTRUMENT = pathlib.Path(os.environ.get("VEXLO_TEST_INSTRUMENT") or EXAMPLES / "instrument.json")
vexlo.simulate(INSTRUMENT)


def copy_configuration(folder: pathlib.Path) -> pathlib.Path:
    for name in ("camera.cfg", "stepper.cfg"):
        shutil.copy(EXAMPLES / name, folder / name)
    return folder


@pytest.fixture
def config(tmp_path):
    """A folder of our own with the bundled configuration files."""
    return copy_configuration(tmp_path)


@pytest.fixture
def camera(config):
    with vexlo.Camera(config) as cam:
        yield cam
