"""The simulated instrument."""

import os

from . import _vexlo
from ._config import path_text


def simulate(path) -> None:
    """Serves every device from the simulated instrument the file describes.

    Sets ``VEXLO_SIMULATION`` for this process. The device-access library
    reads it once, so this has to come before the first Camera or Stepper;
    afterwards it raises RuntimeError. A file that is not there raises
    FileNotFoundError.
    """
    path = os.path.abspath(path_text(path))
    if not os.path.isfile(path):
        raise FileNotFoundError(f"no instrument description at {path}")
    if _vexlo.plugins_loaded():
        raise RuntimeError(
            "the plug-ins are already loaded in this process, with the devices they found then; "
            "call vexlo.simulate() before the first Camera or Stepper")
    os.environ["VEXLO_SIMULATION"] = path


def plugin_paths() -> tuple:
    """(camera plug-in, stepper plug-in): the files this package loads."""
    return _vexlo.plugin_paths()
