"""The camera plug-in as a Python host drives it."""

import collections
import dataclasses
import sys
import time

from . import _vexlo
from ._config import find_config, path_text
from ._errors import CaptureError, StartError, one_line, unknown
from ._statistics import Statistics

LINE_PIXELS = 3648

KeyPoints = collections.namedtuple("KeyPoints", ["indices", "values"], module="vexlo")
KeyPoints.__doc__ = """A cell's key points: their line indices and their pixel values (-1 where
an index lies off the line), as numpy arrays."""

# A new exposure starts when the exposure time changes, and a Mightex capture
# restarts it and waits that one out: the camera counts its next frame one
# exposure later, two after the capture began; a capture sooner finds none.
# The margin covers the frame-count query ahead of the restart. An Alphalas
# camera exposes when it is asked.
_MARGIN_SECONDS = 0.0003
_MARGIN_SHARE = 0.005
_LATE_RESTART_SECONDS = 0.002
# A capture may wait this long beyond two exposures for its first frame.
_FRAME_WAIT_SECONDS = 1.0


@dataclasses.dataclass(frozen=True)
class Cell:
    """A region of the line, one per sample cell: pixels start to stop - 1."""

    id: int
    channel: int
    start: int
    stop: int

    @property
    def width(self) -> int:
        """The number of pixels, 0 for a reversed range."""
        return max(0, self.stop - self.start)


@dataclasses.dataclass(frozen=True)
class Channel:
    """A sensor channel: its camera's Module and Connection, and its cells in order."""

    id: int
    module: str
    connection: str
    cells: tuple


def _identifier(item) -> int:
    # The calls made after every frame look for an int before they call this.
    if type(item) is int:
        return item
    return item.id if isinstance(item, (Channel, Cell)) else int(item)


class Camera(_vexlo.CameraCalls):
    """The camera plug-in, loaded and started as any host does it.

    ``config`` is a configuration file, a folder holding "camera.cfg", or
    None to search for "camera.cfg" as every host of ours does. The start
    raises FileNotFoundError naming the places searched, or StartError with
    the plug-in's own message. Use it as a context manager; leaving it, or
    close(), closes the cameras.

    Channels and cells are named by their identifiers (or their Channel and
    Cell objects); an unknown one raises KeyError naming those there are.
    The methods may be called from several threads: the plug-in runs one
    call at a time, and calls that wait on a device let other threads run.

        with vexlo.Camera("examples") as cam:
            cam.set_exposure(1, 20.0)
            line = cam.capture(1)
            print(cam.statistics(1))
    """

    def __init__(self, config=None) -> None:
        self._open(config)

    def _open(self, config) -> None:
        self._facade = _vexlo.CameraFacade(_vexlo.plugin_paths()[0], Statistics)
        # Channel: since when its camera exposes the frame a capture waits for.
        self._exposing_since = {}
        try:
            # The calls made after every frame are the compiled base's, bound
            # once; a capture without waiting notes its time in
            # _exposing_since itself.
            self._bind(self._facade, self._exposing_since)
            self.config_path = find_config(self._facade, config, "camera.cfg", "camera", self._facade.search_path)
            status, messages = self._facade.start()
            if status != 0:
                raise StartError("camera", self.config_path, messages)
            sys.stdout.write(messages)
            self._read_layout()
        except BaseException:
            self._facade.close()
            raise
        # The start set every exposure time anew.
        now = time.monotonic()
        self._exposing_since.update((channel.id, now) for channel in self._channels)
        self._last_lines = {}

    def restart(self) -> None:
        """Closes the cameras and starts them again from the file they started
        from, through a new facade of the plug-in, which opens every camera
        anew: the way back after a camera was lost (unplugged, powered off) and
        is there again. A start of the same facade would keep capturing through
        the lost connection. What was not saved is gone; a failed start raises
        as the first one does and leaves the camera closed. Not while other
        threads use the camera."""
        self._facade.close()
        self._open(self.config_path)

    def __enter__(self) -> "Camera":
        return self

    def __exit__(self, *exception) -> None:
        self.close()

    def close(self) -> None:
        """Closes the cameras; any later call raises RuntimeError."""
        self._facade.close()

    @property
    def channels(self) -> tuple:
        """The sensor channels, as configured, with their cells."""
        return self._channels

    @property
    def cells(self) -> tuple:
        """Every cell, channel by channel."""
        return tuple(cell for channel in self._channels for cell in channel.cells)

    def exposure(self, channel) -> float:
        """The channel's exposure time in milliseconds."""
        identifier = self._channel(channel).id
        return self._answer(identifier, self._facade.exposure(identifier))

    def set_exposure(self, channel, ms: float) -> None:
        """Sets the channel's exposure time in milliseconds.

        A time the camera cannot take raises ValueError with the range it
        takes; the camera then keeps its time.
        """
        found = self._channel(channel)
        ms = float(ms)
        takes = _vexlo.exposure_refusal(found.module, ms)
        if takes:
            kept = self._answer(found.id, self._facade.exposure(found.id))
        else:
            # Set and read back as one call, so that another thread's time cannot come between.
            kept = self._answer(found.id, self._facade.set_exposure(found.id, ms))
            self._exposing_since[found.id] = time.monotonic()
        if takes or kept != ms:
            raise ValueError(f"channel {found.id} refused an exposure time of {ms:g} ms: {takes or 'it takes no other'}; "
                             f"it keeps {kept:g} ms")

    # capture() is the compiled base's: it captures an int channel without
    # waiting itself and leaves every other call to this one, kept as
    # _capture under the name its errors and tracebacks give.
    def capture(self, channel, wait: bool = True, timeout: float = None):
        if not wait:
            line = self._capture_line(channel if type(channel) is int else _identifier(channel))
            if line is None:
                self._no_line(channel)
            return line
        found = self._channel(channel)
        identifier = found.id
        restarts = found.module.lower() == "mightex"
        exposure = self._answer(identifier, self._facade.exposure(identifier)) / 1000.0
        limit = _FRAME_WAIT_SECONDS + 2.0 * exposure if timeout is None else float(timeout)
        deadline = time.monotonic() + limit
        margin = _MARGIN_SECONDS + _MARGIN_SHARE * exposure
        while True:
            ready = self._exposing_since[identifier] + exposure + margin if restarts else 0.0
            pause = min(ready, deadline) - time.monotonic()
            if pause > 0:
                time.sleep(pause)
            began = time.monotonic()
            messages = self._answer(identifier, self._facade.capture_reporting(identifier))
            if messages:
                self._exposing_since[identifier] = time.monotonic()
                raise CaptureError(f"channel {identifier}: the capture failed: {one_line(messages)}")
            if self._facade.pixel_count(identifier) == LINE_PIXELS:
                line = self._facade.frame(identifier)
                # A camera whose restart came later than the margin allows
                # keeps the frame before: it is asked again for a little while,
                # as long as the frame is the same (a line that clips
                # everywhere stays the same, and is taken after that).
                previous = self._last_lines.get(identifier)
                late = began < ready + min(exposure, _LATE_RESTART_SECONDS)
                if restarts and late and previous is not None and (line == previous).all():
                    time.sleep(min(max(exposure / 100.0, 0.0001), 0.0005))
                    continue
                self._exposing_since[identifier] = began + exposure
                self._last_lines[identifier] = line.copy()
                return line
            self._exposing_since[identifier] = time.monotonic()
            if time.monotonic() >= deadline:
                raise TimeoutError(f"channel {identifier} delivered no frame within {limit:g} s; "
                                   "is its camera connected?")

    _capture = capture
    del capture

    def statistics(self, cell=None):
        """The cell's Statistics for its channel's latest frame.

        Without a cell, a dict of every cell's Statistics by identifier;
        statistics_table() reads them all in a fraction of the time.
        """
        if cell is None:
            return self._facade.all_statistics()
        identifier = cell if type(cell) is int else _identifier(cell)
        found = self._cell_statistics(identifier)
        if found is None:
            raise unknown("cell", identifier, self._cell_ids())
        return found

    def key_points(self, cell) -> KeyPoints:
        """The cell's key points for its channel's latest frame."""
        identifier = self._cell(cell).id
        return KeyPoints(*self._facade.key_points(identifier))

    def add_region(self, cell, channel, start: int, stop: int) -> Cell:
        """Puts the cell over pixels start to stop - 1 of the channel (adds or moves it).

        A range outside 0 to 3648, or a cell the plug-in does not take there,
        raises ValueError and changes nothing.
        """
        identifier, on = _identifier(cell), self._channel(channel).id
        if self._facade.add_region(identifier, on, int(start), int(stop)) != 0:
            raise ValueError(f"the camera plug-in refused cell {identifier} on channel {on} over pixels "
                             f"{start} to {stop}: a range lies within 0 to {LINE_PIXELS}, and a new cell's "
                             "identifier is not negative")
        self._read_layout()
        return self._cell(identifier)

    def remove_region(self, cell) -> None:
        """Removes the cell."""
        self._facade.remove_region(self._cell(cell).id)
        self._read_layout()

    def save(self, path=None) -> str:
        """Writes the running configuration to the file the camera started
        from, or to ``path``; answers the file written. A failure raises
        OSError naming the file, which then stays as it was."""
        if path is None:
            self._facade.save(None)
            return self.config_path
        text = path_text(path)
        self._facade.save(text)
        return text

    def _read_layout(self) -> None:
        channels = []
        for identifier, module, connection, cells in self._facade.layout():
            channels.append(Channel(identifier, module, connection,
                                    tuple(Cell(cell, identifier, start, stop) for cell, start, stop in cells)))
        self._channels = tuple(channels)

    def _channel(self, channel) -> Channel:
        identifier = _identifier(channel)
        for found in self._channels:
            if found.id == identifier:
                return found
        raise unknown("channel", identifier, (found.id for found in self._channels))

    def _cell(self, cell) -> Cell:
        identifier = _identifier(cell)
        for found in self.cells:
            if found.id == identifier:
                return found
        raise unknown("cell", identifier, self._cell_ids())

    def _cell_ids(self):
        return [cell.id for cell in self.cells]

    def _no_line(self, channel) -> None:
        # Raises for a channel whose capture answered no line.
        self._answer(self._channel(channel).id, None)

    def _answer(self, channel: int, answer):
        # A configured channel whose Module names no driver has no camera.
        if answer is None:
            module = self._channel(channel).module
            raise RuntimeError(f"channel {channel} has no camera: its Module {module!r} names no driver")
        return answer
