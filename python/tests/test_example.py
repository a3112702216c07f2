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
