"""Timing shared by the benchmarks: the median wall time of several runs of a call."""
import statistics
import time


def timed_runs(fn, repeat, warmup=False):
    """Median seconds of `repeat` calls of fn (after one uncounted call when `warmup`), and
    what the last call returned."""
    out = fn() if warmup else None
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        out = fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times), out


def median_time(fn, repeat=7, warmup=False):
    return timed_runs(fn, repeat, warmup)[0]


def rss_kib(field):
    """A size field of this process's /proc status (VmRSS, VmHWM, ...) in KiB, 0 when absent."""
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0
