#!/usr/bin/python3
"""The figures of `bench-analysis analyse` computed independently with pandas, on the same file.

usage: /usr/bin/python3 bench/analysis_reference.py FILE

Demand: per meter, 15-minute means of the measured readings (resample('15min').mean() on the
stamps' local clock); an interval counts when its readings stand for 90 % of it, a reading standing
for the time to the next one up to 1.02 s, else 0.51 s. Energy: 230 V x |I| x that time. Starts:
readings of 6 A or more (or an overload) after one below, with no gap between them.
"""
import resource
import sys
import time

import numpy as np
import pandas as pd

started = time.monotonic()
frame = pd.read_csv(sys.argv[1], usecols=["time", "amperes", "overload", "meter"],
                    dtype={"amperes": "float64", "overload": "int8", "meter": "category"})
# The stamps' local clock (+01:00 throughout the generated month) for the alignment.
local = pd.to_datetime(frame["time"].str.slice(0, 23), format="%Y-%m-%dT%H:%M:%S.%f")
frame = frame.drop(columns=["time"])
frame["local"] = local
read_s = time.monotonic() - started

started = time.monotonic()
for name, meter in frame.groupby("meter", observed=True, sort=True):
    ms = meter["local"].astype("int64").to_numpy() // 1_000_000
    amperes = meter["amperes"].to_numpy()
    overload = meter["overload"].to_numpy() == 1
    step = np.diff(ms, append=ms[-1] + 510)
    step[-1] = 510
    covered = np.where(step <= 1020, step, 510)
    series = pd.DataFrame({"amperes": amperes, "covered": covered}, index=meter["local"].values)
    means = series["amperes"].resample("15min").mean()
    coverage = series["covered"].resample("15min").sum() / 900_000
    values = series["amperes"].resample("15min").count()
    complete = (coverage >= 0.9) & (values > 0)
    peak = means[complete].max()
    left_out = int(((~complete) & (series["covered"].resample("15min").count() > 0)).sum())
    measured = ~np.isnan(amperes)
    kvah = float(np.sum(230 * np.abs(amperes[measured]) * covered[measured]) / 3.6e9)
    on = overload | (np.nan_to_num(amperes, nan=0) >= 6)
    starts = int(np.sum(on[1:] & ~on[:-1] & (np.diff(ms) <= 1020)))
    print(f"{name}_peak_a {peak:.6f}")
    print(f"{name}_left_out {left_out}")
    print(f"{name}_kvah {kvah:.6f}")
    print(f"{name}_starts {starts}")
print(f"read_s {read_s:.1f}")
print(f"analyse_s {time.monotonic() - started:.1f}")
print(f"peak_rss_mib {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024:.0f}")
