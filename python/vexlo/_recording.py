"""Recordings that vexlo-bench camera record writes, read back with h5py.

The layout is docs/recording.md's. A file still being written, or one left by
a bench that was killed, reads as far as its last flush."""

import datetime
import os
from typing import Dict, NamedTuple, Optional

import numpy

FORMAT = "vexlo-recording"
FORMAT_VERSION = 1


class ChannelRecording(NamedTuple):
    """One channel's frames, row i of every array being frame i.

    sequence: numbers from 1 without gaps; time: seconds since the recording
    began; exposure_ms: the exposure of each frame; cells: rows of int32
    fields cell, minimum, minimum_at, maximum, maximum_at, average (line
    indices), one column per cell; pixels: the lines, None unless read."""
    channel: int
    module: str
    connection: str
    cell_ids: numpy.ndarray
    cell_start: numpy.ndarray
    cell_stop: numpy.ndarray
    sequence: numpy.ndarray
    time: numpy.ndarray
    exposure_ms: numpy.ndarray
    cells: numpy.ndarray
    pixels: Optional[numpy.ndarray]

    def cell(self, cell: int) -> numpy.ndarray:
        """The cell's row of results in every frame (fields as in cells)."""
        found = numpy.flatnonzero(self.cell_ids == cell)
        if found.size == 0:
            listed = ", ".join(str(i) for i in self.cell_ids) or "none"
            raise KeyError(f"no cell {cell} on channel {self.channel}; its cells are {listed}")
        return self.cells[:, found[0]]


class Recording(NamedTuple):
    """A recording's description and its channels by identifier."""
    path: str
    start_time: datetime.datetime
    configuration_file: str
    configuration: str
    channels: Dict[int, ChannelRecording]


def _text(value) -> str:
    return value.decode() if isinstance(value, bytes) else str(value)


def read_recording(path, pixels: bool = True) -> Recording:
    """Reads a recording; with pixels=False all but its lines, which take
    7.3 kB a frame in memory. Raises ValueError for a file that is not a
    recording this package reads."""
    try:
        import h5py
    except ImportError as missing:
        raise ImportError("reading recordings needs h5py (Debian: python3-h5py)") from missing
    path = os.fspath(path)
    # Following mode reads a file being written, or left by a killed bench, as well as a finished one.
    with h5py.File(path, "r", swmr=True) as file:
        attributes = file.attrs
        if _text(attributes.get("format", "")) != FORMAT:
            raise ValueError(f"{path} is not a vexlo recording (no format attribute \"{FORMAT}\")")
        version = int(attributes["format_version"])
        if version != FORMAT_VERSION:
            raise ValueError(f"{path} has format_version {version}; this package reads {FORMAT_VERSION}")
        channels = {}
        for channel, module, connection in zip(attributes["channels"], attributes["modules"],
                                               attributes["connections"]):
            group = file[f"channel_{channel}"]
            # The numbers are written last: a frame numbered has all its parts.
            count = group["sequence"].shape[0]
            table = group["cells"][:count]
            channels[int(channel)] = ChannelRecording(
                channel=int(channel), module=_text(module), connection=_text(connection),
                cell_ids=group.attrs["cell_ids"][:], cell_start=group.attrs["cell_start"][:],
                cell_stop=group.attrs["cell_stop"][:],
                sequence=group["sequence"][:count], time=group["time"][:count],
                exposure_ms=group["exposure_ms"][:count], cells=table,
                pixels=group["pixels"][:count] if pixels else None)
        started = datetime.datetime.fromisoformat(_text(attributes["start_time"]).replace("Z", "+00:00"))
        return Recording(path=path, start_time=started, configuration_file=_text(attributes["configuration_file"]),
                         configuration=_text(attributes["configuration"]), channels=channels)
