#!/usr/bin/env python3
"""Prints a short table from one Google Benchmark JSON file."""
import json
import sys


def human(rate):
    for unit in ("", "k", "M", "G"):
        if abs(rate) < 1000:
            return f"{rate:8.1f}{unit}"
        rate /= 1000.0
    return f"{rate:8.1f}T"


def main(path):
    try:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
    except (OSError, ValueError):
        print(f"== {path}: no results")
        return
    print(f"== {path}")
    # ratio: against the store-only loop that never waits for the disk;
    # durable: against the same loop waiting for one WAL sync per burst;
    # syncs/10k: the intake's WAL syncs per 10,000 messages (the durable
    # loop's in brackets).
    print(f"{'benchmark':58} {'time/iter':>14} {'items/s':>10} {'bytes/s':>10} {'ratio':>7} {'durable':>7}"
          f" {'syncs/10k':>14}")
    for b in data.get("benchmarks", []):
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "mean":
            continue
        t = f"{b.get('real_time', 0):.3f} {b.get('time_unit', '')}"
        items = human(b["items_per_second"]) if "items_per_second" in b else ""
        rate = human(b["bytes_per_second"]) + "B" if "bytes_per_second" in b else ""
        ratio = f"{b['ratio_to_floor']:.2f}" if "ratio_to_floor" in b else ""
        durable = f"{b['ratio_to_durable_floor']:.2f}" if "ratio_to_durable_floor" in b else ""
        syncs = f"{b['wal_syncs_per_10k']:.1f}" if "wal_syncs_per_10k" in b else ""
        if "durable_syncs_per_10k" in b:
            syncs += f" ({b['durable_syncs_per_10k']:.1f})"
        print(f"{b['name'][:58]:58} {t:>14} {items:>10} {rate:>10} {ratio:>7} {durable:>7} {syncs:>14}")
        # The GUI thread's stalls, and for the screen benchmarks the resident
        # memory and the times of their steps.
        gaps = [f"{k}={b[k]:.1f}" for k in ("max_gap_ms", "p99_gap_ms", "rss_mb", "rss_above_mb", "open_ms",
                                             "search_ms", "trim_ms") if k in b]
        if gaps:
            print(f"{'':58} {' '.join(gaps)}")
        # The repair benchmark: the longest the GUI thread stalled while a
        # damaged store was repaired under open screens.
        if "repair_ms" in b and "max_gap_ms" in b:
            print(f"{'':58} repair's longest GUI gap: {b['max_gap_ms']:.1f} ms"
                  f" (store {b.get('store_mb', 0):.0f} MB, repair {b['repair_ms'] / 1000:.1f} s,"
                  f" {b.get('gui_calls_in_repair', 0):.0f} GUI store calls meanwhile)")


if __name__ == "__main__":
    for p in sys.argv[1:]:
        main(p)
