"""The stepper plug-in as a Python host drives it."""

import math
import sys
import threading
import time

from . import _vexlo
from ._config import camera_search_path, find_config
from ._errors import StartError, unknown

# How often a waiting move looks at its motor.
_POLL_SECONDS = 0.02
# A motor that reports no motion for this long has stopped, even away from
# its target (a limit, a board that lost power).
_SETTLED_SECONDS = 0.2
_AT_TARGET = 1e-3  # revolutions
_MOVE_TIMEOUT_SECONDS = 60.0
# A value read back this close to the one set was kept (relative, at least 1).
_KEPT = 1e-3

# The plug-in's facades live until the process ends, and two must not name
# the same controllers: one started facade per configuration file.
_started = {}
_starting = threading.Lock()


class Motor:
    """One motor, in revolutions, rpm and rpm².

    Reading a property asks the plug-in (and may ask the device); a value the
    plug-in refuses raises ValueError and leaves the motor as it was.
    """

    def __init__(self, facade, identifier: int) -> None:
        self._facade = facade
        self.id = identifier

    def __repr__(self) -> str:
        return f"<vexlo.Motor {self.id}>"

    @property
    def position(self) -> float:
        """Where the motor is, in revolutions."""
        return self._facade.position(self.id)

    @property
    def target(self) -> float:
        """Where the motor was sent, in revolutions."""
        return self._facade.target(self.id)

    @property
    def limits(self) -> tuple:
        """(lowest, highest) position it can be sent to, in revolutions; equal
        for a motor that moves by velocity only."""
        return self._facade.position_min(self.id), self._facade.position_max(self.id)

    @property
    def velocity(self) -> float:
        """Its velocity now, in rpm."""
        return self._facade.velocity(self.id)

    @property
    def velocity_limit(self) -> float:
        """The velocity it moves at, in rpm; 0 holds it."""
        return self._facade.velocity_limit(self.id)

    @velocity_limit.setter
    def velocity_limit(self, rpm: float) -> None:
        # A motor with a position range runs towards its target at the limit's
        # magnitude: the plug-in keeps the absolute value.
        low, high = self.limits
        self._set(self._facade.set_velocity_limit, self._facade.velocity_limit, rpm, "a velocity limit", "rpm",
                  kept_as=abs if high > low else None)

    @property
    def velocity_max(self) -> float:
        """The highest velocity limit it takes, in rpm."""
        return self._facade.velocity_max(self.id)

    @property
    def acceleration(self) -> float:
        """Its acceleration, in rpm² (3600 is one revolution per second squared)."""
        return self._facade.acceleration(self.id)

    @acceleration.setter
    def acceleration(self, rpm2: float) -> None:
        self._set(self._facade.set_acceleration, self._facade.acceleration, rpm2, "an acceleration", "rpm²")

    @property
    def moving(self) -> bool:
        """Whether it is moving."""
        return self._facade.moving(self.id)

    def engage(self) -> None:
        """Powers the motor, so that it holds and moves."""
        self._facade.engage(self.id)

    def disengage(self) -> None:
        """Lets the motor go."""
        self._facade.disengage(self.id)

    def stop(self) -> float:
        """Brings the motor to rest and answers where it stands.

        Gives it a velocity limit of 0, waits until it has stood still for
        0.2 s (60 s at most) and then sends it where it stands."""
        self._facade.set_velocity_limit(self.id, 0.0)
        deadline = time.monotonic() + _MOVE_TIMEOUT_SECONDS
        position, still_since = self.position, time.monotonic()
        # The velocity the board reports lags behind it; the position tells.
        while time.monotonic() < deadline:
            time.sleep(_POLL_SECONDS)
            now = self.position
            if now != position or self.velocity != 0.0:
                position, still_since = now, time.monotonic()
            elif time.monotonic() - still_since >= _SETTLED_SECONDS:
                break
        low, high = self.limits
        if high > low:
            # So that a later velocity limit does not resume the move.
            self._facade.set_target(self.id, position)
        return position

    def move_to(self, rev: float, velocity: float = None, acceleration: float = None,
                timeout: float = None) -> float:
        """Engages the motor, sends it to ``rev`` and waits until it stops there.

        ``velocity`` (rpm) and ``acceleration`` (rpm²) are set first when
        given; without a velocity the motor's velocity limit has to be above
        0. Waits at most ``timeout`` seconds (60 by default), then stops the
        motor (see stop()) and raises TimeoutError; a KeyboardInterrupt stops
        it too. A target outside its limits, or a motor that moves by velocity
        only, raises ValueError. Answers the position where it stopped.
        """
        rev = float(rev)
        low, high = self.limits
        if not high > low:
            raise ValueError(f"motor {self.id} moves by velocity only: it has no position range; use jog()")
        if not low <= rev <= high:
            raise ValueError(f"motor {self.id} cannot reach {rev:g} rev: its range is {low:g} to {high:g} rev")
        self._prepare(velocity, acceleration)
        limit = _MOVE_TIMEOUT_SECONDS if timeout is None else float(timeout)
        self._set(self._facade.set_target, self._facade.target, rev, "a target of", "rev")
        deadline = time.monotonic() + limit
        resting_since = None
        try:
            while True:
                time.sleep(_POLL_SECONDS)
                now = time.monotonic()
                position = self.position
                if self.moving:
                    resting_since = None
                else:
                    resting_since = resting_since or now
                    if abs(position - rev) < _AT_TARGET or now - resting_since >= _SETTLED_SECONDS:
                        return position
                if now >= deadline:
                    raise TimeoutError(f"motor {self.id} did not reach {rev:g} rev within {limit:g} s; "
                                       f"stopped at {self.stop():g} rev")
        except KeyboardInterrupt:
            self.stop()
            raise

    def jog(self, rpm: float, seconds: float) -> float:
        """Engages the motor and runs it at ``rpm`` (the sign gives the
        direction) for ``seconds``, then stops it; a KeyboardInterrupt stops
        it at once. Answers where it stands then."""
        rpm, seconds = float(rpm), float(seconds)
        if not math.isfinite(seconds) or seconds < 0:
            raise ValueError("the time to jog must be a number of seconds, 0 or more")
        low, high = self.limits
        positional = high > low
        self.engage()
        try:
            if positional:
                self._set(self._facade.set_target, self._facade.target, high if rpm > 0 else low, "a target of", "rev")
            self._set(self._facade.set_velocity_limit, self._facade.velocity_limit, abs(rpm) if positional else rpm,
                      "a velocity limit", "rpm")
            time.sleep(seconds)
        finally:
            position = self.stop()
        return position

    def _prepare(self, velocity, acceleration) -> None:
        if velocity is not None:
            velocity = float(velocity)
            top = self.velocity_max
            if top > 0 and velocity > top:
                raise ValueError(f"motor {self.id} runs at most {top:g} rpm; {velocity:g} rpm was asked for")
        elif not self.velocity_limit > 0:
            raise ValueError(f"motor {self.id} has a velocity limit of 0 rpm: give a velocity")
        self.engage()
        if acceleration is not None:
            self.acceleration = acceleration
        if velocity is not None:
            self.velocity_limit = velocity

    def _set(self, setter, getter, value, what: str, unit: str, kept_as=None) -> None:
        # The plug-in keeps its last value for one it refuses; whether it
        # answers 1 or 0 then, the value read back tells: the value itself,
        # or kept_as(value) where the plug-in keeps that.
        value = float(value)
        refused = not math.isfinite(value) or setter(self.id, value) != 0
        kept = getter(self.id)
        taken = value if kept_as is None else kept_as(value)
        if refused or abs(kept - taken) > _KEPT * max(1.0, abs(taken)):
            raise ValueError(f"motor {self.id} refused {what} {value:g} {unit}; it keeps {kept:g} {unit}")


class Stepper:
    """The stepper plug-in, loaded and started as any host does it.

    ``config`` is a configuration file, a folder holding "stepper.cfg", or
    None to search for "stepper.cfg" as every host of ours does. The start
    raises FileNotFoundError naming the places searched, or StartError with
    the plug-in's own message. The plug-in keeps its motors for the life of
    the process: a later Stepper of the same file takes them over, reset as a
    start leaves them. Leaving the context stops every motor that moves.

    Motors are reached by identifier: ``stepper[2]`` or ``stepper.motors[2]``;
    an unknown one raises KeyError naming those there are. Motors may be
    driven from several threads: the plug-in runs one call at a time, and
    every call lets other threads run.

        with vexlo.Stepper("examples") as stepper:
            stepper[1].move_to(2.5, velocity=120)
    """

    def __init__(self, config=None) -> None:
        plugin = _vexlo.plugin_paths()[1]
        with _starting:
            finder = _started.get(None) or _started.setdefault(None, _vexlo.StepperFacade(plugin))
            self.config_path = find_config(finder, config, "stepper.cfg", "stepper", camera_search_path)
            facade = _started.get(self.config_path)
            if facade is None:
                facade = _vexlo.StepperFacade(plugin)
                facade.find_config_file(self.config_path)
                status, messages = facade.start()
                if status != 0:
                    raise StartError("stepper", self.config_path, messages)
                sys.stdout.write(messages)
                _started[self.config_path] = facade
            else:
                facade.reset()
        self._facade = facade
        self.motors = {identifier: Motor(facade, identifier) for identifier in facade.motors()}

    def __enter__(self) -> "Stepper":
        return self

    def __exit__(self, *exception) -> None:
        for motor in self.motors.values():
            if motor.moving or motor.velocity != 0.0:
                motor.stop()

    def __getitem__(self, motor) -> Motor:
        try:
            return self.motors[int(motor)]
        except KeyError:
            raise unknown("motor", int(motor), self.motors) from None

    def __iter__(self):
        return iter(self.motors.values())
