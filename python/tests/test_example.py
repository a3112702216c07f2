import subprocess
import sys

from conftest import EXAMPLES


def test_the_exposure_sweep_writes_its_plot(tmp_path):
    plot = tmp_path / "sweep.png"
    run = subprocess.run([sys.executable, str(EXAMPLES / "python" / "exposure_sweep.py"), str(plot)], cwd=tmp_path,
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    lines = [line for line in run.stdout.splitlines() if " ms: cell 1 average " in line]
    assert [line.split()[0] for line in lines] == ["10", "20", "40", "80", "160"]
    assert lines[0].endswith(" 0 pixels clipped") and not lines[-1].endswith(" 0 pixels clipped")
    assert plot.read_bytes().startswith(b"\x89PNG\r\n\x1a\n")


def test_an_interpreter_without_debians_numpy_is_told_which_to_run():
    # -S leaves out the site folders, Debian's numpy among them, as a pyenv or
    # venv interpreter first on PATH does.
    run = subprocess.run([sys.executable, "-S", "-c", "import vexlo"], capture_output=True, text=True, timeout=60)
    assert run.returncode == 1
    message = run.stderr.strip().splitlines()[-1]
    assert message.startswith("ImportError: the vexlo package is built for /usr/bin/python3 (Python 3."), message
    assert "No module named 'numpy'" in message and message.endswith("--system-site-packages"), message
