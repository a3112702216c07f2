"""An exposure sweep on channel 1 of the bundled simulated instrument, plotted to a PNG."""
import os
import sys

import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
import vexlo

examples = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if "VEXLO_SIMULATION" not in os.environ:
    vexlo.simulate(os.path.join(examples, "instrument.json"))
with vexlo.Camera(examples) as cam:
    fig, ax = plt.subplots(figsize=(10, 4))
    for ms in (10, 20, 40, 80, 160):
        cam.set_exposure(1, ms)
        line = cam.capture(1)
        ax.plot(line, linewidth=0.6, label=f"{ms} ms")
        print(f"{ms:4d} ms: cell 1 average {cam.statistics(1).average}, {(line == 65535).sum()} pixels clipped")
    ax.set(xlabel="pixel", ylabel="counts", title="channel 1")
    ax.legend()
    fig.savefig(sys.argv[1] if len(sys.argv) > 1 else "exposure-sweep.png", dpi=100)
