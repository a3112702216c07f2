"""The Vexlo instrument from Python: a host of the camera and stepper plug-ins.

The package loads libVexloCamera.so and libVexloStepper.so as every host
does and drives them through their interfaces only: Camera for the line
cameras (lines as numpy arrays, cell statistics, exposure, regions, saves),
Stepper for the motors (in revolutions, rpm and rpm²). simulate() switches
the devices to a simulated instrument before anything loads.

    import vexlo
    vexlo.simulate("/usr/share/vexlo/examples/instrument.json")
    with vexlo.Camera("/usr/share/vexlo/examples") as cam:
        line = cam.capture(1)
"""

from ._interpreter import require_loadable

require_loadable()

from ._camera import LINE_PIXELS, Camera, Cell, Channel, KeyPoints
from ._errors import CaptureError, StartError
from ._simulation import plugin_paths, simulate
from ._statistics import Statistics
from ._stepper import Motor, Stepper

__all__ = ["Camera", "CaptureError", "Cell", "Channel", "KeyPoints", "LINE_PIXELS", "Motor", "StartError",
           "Statistics", "Stepper", "plugin_paths", "simulate"]

for _name in __all__:
    _item = globals()[_name]
    if isinstance(_item, type):
        _item.__module__ = __name__
del _name, _item
