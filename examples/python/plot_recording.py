"""One cell's average against time in a recording of vexlo-bench camera record, with its
minimum and maximum as a band, plotted to a PNG:

    python3 plot_recording.py RECORDING.h5 [CELL] [PLOT.png]
"""
import sys

import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
import vexlo

path = sys.argv[1]
cell = int(sys.argv[2]) if len(sys.argv) > 2 else 1
recording = vexlo.read_recording(path, pixels=False)
channel = next(ch for ch in recording.channels.values() if cell in ch.cell_ids)
results = channel.cell(cell)
fig, ax = plt.subplots(figsize=(10, 4))
ax.fill_between(channel.time, results["minimum"], results["maximum"], alpha=0.3, label="minimum to maximum")
ax.plot(channel.time, results["average"], linewidth=0.8, label="average")
ax.set(xlabel="seconds since " + recording.start_time.isoformat(timespec="seconds"), ylabel="counts",
       title=f"cell {cell} on channel {channel.channel} ({channel.module} {channel.connection})")
ax.legend()
fig.savefig(sys.argv[3] if len(sys.argv) > 3 else f"cell-{cell}.png", dpi=100)
print(f"cell {cell}: {len(channel.sequence)} frames over {channel.time[-1]:.1f} s, "
      f"average {results['average'].min()} to {results['average'].max()}")
