"""A cell's statistics, as every camera facade answers them."""

import collections

Statistics = collections.namedtuple(
    "Statistics", ["minimum", "minimum_at", "maximum", "maximum_at", "average"], module="vexlo")
Statistics.__doc__ = """A cell's results for the latest frame of its channel.

minimum, maximum: pixel values; minimum_at, maximum_at: their line indices
(the first of equal values); average: the mean of the cell's pixels,
rounded down. Every field is -1 before the channel's first frame and for a
cell without pixels."""
