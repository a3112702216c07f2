import signal
import threading
import time

import pytest
import vexlo
from conftest import copy_configuration

# Hang bound for waits on a motor; the moves themselves take well under a second.
BOUND = 30.0
VELOCITY_ONLY, PHIDGETS = 1, (2, 3, 4, 5)
AT = 1e-3  # revolutions: a few microsteps, which the position the board reports may lag by


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    # One folder for the module: the plug-in keeps its motors for the life of
    # the process, so every test here takes over the same ones.
    return copy_configuration(tmp_path_factory.mktemp("stepper"))


@pytest.fixture
def stepper(folder):
    with vexlo.Stepper(folder) as started:
        yield started


def wait_until(condition):
    deadline = time.monotonic() + BOUND
    while not condition():
        assert time.monotonic() < deadline, "hang bound passed"
        time.sleep(0.01)


def test_start_gives_every_motor_reset(stepper, folder):
    assert stepper.config_path == str(folder / "stepper.cfg")
    assert sorted(stepper.motors) == [VELOCITY_ONLY, *PHIDGETS]
    for motor in stepper:
        assert (motor.position, motor.target, motor.velocity_limit, motor.moving) == (0.0, 0.0, 0.0, False)
    assert stepper[2].limits == (-625.0, 625.0)
    assert stepper[VELOCITY_ONLY].limits[0] == stepper[VELOCITY_ONLY].limits[1]


def test_a_motor_moved_arrives(stepper):
    motor = stepper[2]
    assert motor.move_to(1.5, velocity=600.0, acceleration=36000.0) == pytest.approx(1.5, abs=AT)
    assert (motor.position, motor.moving) == (pytest.approx(1.5, abs=1e-3), False)
    assert motor.acceleration == pytest.approx(36000.0)
    assert motor.move_to(-0.5) == pytest.approx(-0.5, abs=1e-3), "keeps the velocity it was given"


def test_a_later_stepper_of_the_same_file_takes_the_motors_over_reset(folder):
    with vexlo.Stepper(folder) as first:
        first[3].move_to(0.25, velocity=600.0)
    with vexlo.Stepper(folder) as second:
        assert (second[3].position, second[3].velocity_limit) == (0.0, 0.0)


def test_a_keyboard_interrupt_during_a_move_stops_the_motor(stepper):
    motor = stepper[4]
    main = threading.main_thread().ident

    def interrupt_once_moving():
        wait_until(lambda: motor.position > 0.05)
        signal.pthread_kill(main, signal.SIGINT)

    interrupter = threading.Thread(target=interrupt_once_moving)
    interrupter.start()
    with pytest.raises(KeyboardInterrupt):
        motor.move_to(600.0, velocity=60.0)
    interrupter.join()
    assert (motor.velocity_limit, motor.velocity, motor.target) == (0.0, 0.0, pytest.approx(motor.position, abs=AT))
    assert 0.05 < motor.position < 5.0


def test_a_move_past_its_timeout_stops_the_motor(stepper):
    motor = stepper[5]
    with pytest.raises(TimeoutError, match="motor 5 did not reach 600 rev within 0.1 s; stopped at [-0-9.e]+ rev"):
        motor.move_to(600.0, velocity=60.0, timeout=0.1)
    assert (motor.velocity_limit, motor.velocity, motor.target) == (0.0, 0.0, pytest.approx(motor.position, abs=AT))


def test_a_jog_runs_for_its_time_and_stops(stepper):
    motor = stepper[3]
    assert motor.jog(-60.0, 0.2) < 0.0
    assert (motor.velocity_limit, motor.velocity, motor.target) == (0.0, 0.0, pytest.approx(motor.position, abs=AT))


@pytest.mark.parametrize("call, error, message", [
    (lambda st: st[99], KeyError, "no motor 99; the motors are 1, 2, 3, 4, 5"),
    (lambda st: st[2].move_to(626.0, velocity=60.0), ValueError,
     "motor 2 cannot reach 626 rev: its range is -625 to 625"),
    (lambda st: st[2].move_to(1.0, velocity=5000.0), ValueError, "motor 2 runs at most 4687.5 rpm"),
    (lambda st: st[2].move_to(1.0), ValueError, "motor 2 has a velocity limit of 0 rpm: give a velocity"),
    (lambda st: st[VELOCITY_ONLY].move_to(1.0), ValueError, "motor 1 moves by velocity only"),
    (lambda st: setattr(st[2], "velocity_limit", float("nan")), ValueError, "motor 2 refused a velocity limit nan rpm"),
    (lambda st: setattr(st[2], "acceleration", 1e300), ValueError, "motor 2 refused an acceleration 1e\\+300"),
    (lambda st: st[2].jog(60.0, -1.0), ValueError, "0 or more"),
])
def test_refused_requests_raise_and_change_nothing(stepper, call, error, message):
    before = [(motor.target, motor.velocity_limit, motor.acceleration) for motor in stepper]
    with pytest.raises(error, match=message):
        call(stepper)
    assert [(motor.target, motor.velocity_limit, motor.acceleration) for motor in stepper] == before


def test_two_threads_drive_two_motors(stepper):
    results = {}

    def move(motor, to):
        results[motor] = stepper[motor].move_to(to, velocity=600.0)

    workers = [threading.Thread(target=move, args=(motor, to)) for motor, to in ((2, 0.75), (3, -0.75))]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join(timeout=BOUND)
    assert results == {2: pytest.approx(0.75, abs=1e-3), 3: pytest.approx(-0.75, abs=1e-3)}


@pytest.mark.parametrize("motor, rpm, kept", [(2, -5.0, 5.0), (2, 5.0, 5.0), (VELOCITY_ONLY, -60.0, -60.0)])
def test_a_velocity_limit_is_kept_as_the_motor_takes_it(stepper, motor, rpm, kept):
    # A motor with a position range takes the limit's magnitude; one that
    # moves by velocity only, its sign too.
    stepper[motor].velocity_limit = rpm
    assert stepper[motor].velocity_limit == kept
    stepper[motor].velocity_limit = 0.0
