"""How a plug-in is pointed at its configuration file."""

import os

from . import _vexlo
from ._statistics import Statistics


def path_text(path) -> str:
    """A path argument as the text the plug-ins get. A NUL in it would cut
    the path short there, so it raises ValueError."""
    text = os.fsdecode(path)
    if "\0" in text:
        raise ValueError(f"the path {text!r} holds a NUL character")
    return text


def find_config(facade, config, default_name: str, what: str, search_path) -> str:
    """Has the facade find its file and answers the file it found.

    ``config`` is a file, a folder holding the default name, or None for the
    default name, searched as every host of ours searches it.
    """
    given = "" if config is None else path_text(config)
    name = _vexlo.config_name(given, default_name)
    places = _vexlo.searched_places(name, search_path())
    found = _vexlo.first_found(places) if facade.find_config_file(name) else ""
    if not found:
        raise FileNotFoundError(f"no {what} configuration found; looked for {', '.join(places)}")
    return found


def camera_search_path() -> str:
    """The folders the device-access library searches after the name itself."""
    facade = _vexlo.CameraFacade(_vexlo.plugin_paths()[0], Statistics)
    try:
        return facade.search_path()
    finally:
        facade.close()
