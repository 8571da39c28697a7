"""tarvoss-dask on one machine against tarvoss-cli -j K: see bench_dask.sh, which runs this."""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1])
cli = os.path.join(build, "TARVOSS", "tarvoss-cli")
demo = os.path.join(build, "TARVOSS", "make-demo-recording")
dask_driver = os.path.join(build, "python", "tarvoss-dask")
files = int(os.environ.get("FILES", "200"))
seconds = int(os.environ.get("LENGTH", "60"))
workers = int(os.environ.get("WORKERS", "4"))
rounds = int(os.environ.get("ROUNDS", "5"))
bytes_files = int(os.environ.get("BYTES_FILES", "40"))
work = os.environ.get("WORK_DIR") or tempfile.mkdtemp(prefix="tarvoss-dask-bench-",
                                                    dir=os.environ.get("TMPDIR", "/tmp"))
os.environ["PYTHONPATH"] = os.path.join(build, "python")
sys.path.insert(0, os.environ["PYTHONPATH"])

import distributed  # noqa: E402

VARIANTS = {"defaults": [], "measure": ["--measure"], "speech": ["--preset", "speech"]}
chosen = os.environ.get("CASES", "array,defaults,measure,speech,bytes").split(",")


def run(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs)


def remove(path):
    """A report of an earlier round is removed first: renaming a new one over it makes the
    file system write the new one out at once (ext4's auto_da_alloc), tens of milliseconds
    behind the outputs' write-back."""
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass


def outputs_equal(first, second):
    return subprocess.run(["diff", "-rq", first, second], capture_output=True).returncode == 0


class Cluster:
    def __init__(self, folder, count):
        self.processes = []
        self.file = os.path.join(folder, "scheduler.json")
        started = time.monotonic()
        self._start(["-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port",
                     "0", "--dashboard-address", "127.0.0.1:0", "--scheduler-file", self.file],
                    folder)
        while not os.path.exists(self.file):
            time.sleep(0.01)
        self.scheduler_seconds = time.monotonic() - started
        self.client = distributed.Client(scheduler_file=self.file, timeout=30)
        started = time.monotonic()
        for index in range(count):
            self._start(["-m", "distributed.cli.dask_worker", "--scheduler-file", self.file,
                         "--host", "127.0.0.1", "--dashboard-address", "127.0.0.1:0",
                         "--nthreads", "1", "--local-directory",
                         os.path.join(folder, f"w{index}")], folder)
        self.client.wait_for_workers(count, timeout=60)
        self.worker_seconds = time.monotonic() - started
        self.pids = list(self.client.run(os.getpid).values())

    def _start(self, arguments, folder):
        log = open(os.path.join(folder, "cluster.log"), "ab")
        self.processes.append(subprocess.Popen([sys.executable, *arguments], stdout=log,
                                               stderr=subprocess.STDOUT))
        log.close()

    def empty_task_ms(self, count=4000):
        """The cluster's cost of a task that does nothing, from the throughput of many."""
        started = time.monotonic()
        futures = self.client.map(lambda x: x, range(count), pure=False)
        self.client.gather(futures)
        return (time.monotonic() - started) / count * 1000 * len(self.pids)

    def stop(self):
        self.client.close()
        for process in self.processes[1:]:
            process.kill()
        for pid in self.pids:
            try:
                os.kill(pid, 9)
            except ProcessLookupError:
                pass
        self.processes[0].terminate()
        for process in self.processes:
            process.wait()


def make_inputs():
    folder = os.path.join(work, "in")
    os.makedirs(folder, exist_ok=True)
    for index in range(files):
        path = os.path.join(folder, f"rec-{index:03}.wav")
        if not os.path.exists(path):
            run([demo, path, "--seconds", str(seconds), "--seed", str(index)])
    small = os.path.join(work, "in-bytes")
    os.makedirs(small, exist_ok=True)
    for index in range(min(bytes_files, files)):
        name = f"rec-{index:03}.wav"
        if not os.path.exists(os.path.join(small, name)):
            os.link(os.path.join(folder, name), os.path.join(small, name))
    return folder, small


def cli_seconds(source, out, options):
    """(wall, the engine's seconds summed over the files)."""
    shutil.rmtree(out, ignore_errors=True)
    report = out + ".json"
    remove(report)
    started = time.monotonic()
    run([cli, "level", "-q", "-j", str(workers), source, "-o", out, "--report", report,
         *options])
    wall = time.monotonic() - started
    with open(report) as file:
        return wall, sum(r["seconds_taken"] or 0 for r in json.load(file)["files"])


def dask_seconds(cluster, source, out, options, transfer):
    """(wall, the driver's fixed start, the batch after it, report)."""
    shutil.rmtree(out, ignore_errors=True)
    report = out + ".json"
    remove(report)
    started = time.monotonic()
    run([dask_driver, "level", "-q", source, "-o", out, "--scheduler-file", cluster.file,
         "--transfer", transfer, "--report", report, *options])
    wall = time.monotonic() - started
    with open(report) as file:
        outcome = json.load(file)
    fixed = outcome["timing"]["start_seconds"]
    return wall, fixed, wall - fixed, outcome


def array_versus_cli():
    """level_array on ten minutes of 16-bit stereo against tarvoss-cli on the same frames in a
    WAVE file in the page cache: medians of interleaved rounds."""
    import numpy
    import tarvoss
    path = os.path.join(work, "ten-minutes.wav")
    if not os.path.exists(path):
        run([demo, path, "--seconds", "600"])
    with open(path, "rb") as file:
        data = file.read()
    at = data.index(b"data")
    size = int.from_bytes(data[at + 4:at + 8], "little")
    samples = numpy.frombuffer(data[at + 8:at + 8 + size], dtype=numpy.int16).reshape(-1, 2)
    samples = samples.copy()
    out = os.path.join(work, "ten-minutes-out.wav")
    array_times, cli_times = [], []
    for _ in range(max(rounds, 7)):
        started = time.monotonic()
        levelled, _ = tarvoss.level_array(samples, 44100)
        array_times.append(time.monotonic() - started)
        started = time.monotonic()
        run([cli, "level", "-q", "-f", path, out])
        cli_times.append(time.monotonic() - started)
    with open(out, "rb") as file:
        written = file.read()
    same = written[at + 8:at + 8 + size] == levelled.tobytes()
    result = {"array_seconds": round(statistics.median(array_times), 4),
              "cli_seconds": round(statistics.median(cli_times), 4),
              "ratio": round(statistics.median(array_times) / statistics.median(cli_times), 3),
              "identical": same}
    print(f"level_array, 10 min of 16-bit stereo: {result['array_seconds']:.3f} s, tarvoss-cli "
          f"on the same frames in a WAVE file {result['cli_seconds']:.3f} s (with its start), "
          f"ratio {result['ratio']:.2f}x, samples {'identical' if same else 'DIFFER'}",
          flush=True)
    return result


def quartiles(ordered):
    """The first and third quartiles of sorted values (the middle of each half)."""
    half = len(ordered) // 2
    return (statistics.median(ordered[:max(1, half)]),
            statistics.median(ordered[-max(1, half):]))


def median_breakdown(breakdowns):
    """The median of each figure of the rounds' timing breakdowns (of each part of the
    spreads, too), and the spread over the rounds of the seconds."""
    merged = {}
    for name in breakdowns[0]:
        values = [b.get(name) for b in breakdowns if b.get(name) is not None]
        if not values:
            merged[name] = None
        elif isinstance(values[0], dict):
            merged[name] = {part: round(statistics.median(v[part] for v in values), 2)
                            for part in values[0]}
        else:
            merged[name] = round(statistics.median(values), 4)
    return merged


def print_breakdown(breakdown):
    def spread(name):
        value = breakdown.get(name)
        return "-" if value is None else f"{value['median']:.1f}/{value['p90']:.1f}/" \
                                         f"{value['max']:.1f}"

    def ms(name):
        value = breakdown.get(name)
        return "-" if value is None else f"{value * 1000:.1f}"

    print(f"    driver (ms): planning {ms('planning_seconds')}, worker checks "
          f"{ms('worker_check_seconds')}, submitting {ms('submission_seconds')}, closing "
          f"{ms('closing_seconds')}, leftovers {ms('leftovers_seconds')}, report and exit "
          f"{ms('report_and_exit_seconds')}", flush=True)
    print(f"    tasks {breakdown.get('tasks')}: first begun {breakdown.get('first_task_wait_ms')}"
          f" ms after the first submission; each worker's first (median/p90/max ms) "
          f"{spread('worker_first_task_wait_ms')}; gaps between tasks {spread('gap_between_tasks_ms')}"
          f" (idle {breakdown.get('idle_between_tasks_seconds')} s in all); task "
          f"{spread('task_ms')}; result to the driver {spread('result_to_driver_ms')}; last "
          f"result {breakdown.get('last_result_after_last_end_ms')} ms after the last end; "
          f"workers busy {breakdown.get('workers_busy_fraction')}, their last tasks ended "
          f"{breakdown.get('workers_end_spread_ms')} ms apart", flush=True)


def main():
    array = array_versus_cli() if "array" in chosen else {"identical": True}
    source, small = make_inputs()
    input_mb = sum(os.path.getsize(os.path.join(source, n)) for n in os.listdir(source)) / 1e6
    small_mb = sum(os.path.getsize(os.path.join(small, n)) for n in os.listdir(small)) / 1e6
    cluster_folder = tempfile.mkdtemp(prefix="cluster-", dir=work)
    cluster = Cluster(cluster_folder, workers)
    results = {"files": files, "seconds_per_file": seconds, "workers": workers,
               "cores": os.cpu_count(), "rounds": rounds,
               "scheduler_start_seconds": round(cluster.scheduler_seconds, 3),
               "workers_start_seconds": round(cluster.worker_seconds, 3),
               "empty_task_ms_per_worker": round(cluster.empty_task_ms(), 3), "runs": [],
               "level_array": array}
    identical = array["identical"]
    try:
        cases = [(name, options, "shared", source, input_mb, files)
                 for name, options in VARIANTS.items()]
        cases.append(("defaults", [], "bytes", small, small_mb, min(bytes_files, files)))
        cases = [case for case in cases
                 if (case[0] if case[2] == "shared" else case[2]) in chosen]
        for name, options, transfer, folder, megabytes, count in cases:
            cli_times, dask_times, fixed_times, walls, overheads = [], [], [], [], []
            breakdowns, task_overheads, engine_ratios, same_every_time = [], [], [], True
            for _ in range(rounds):
                cli_out = os.path.join(work, "out-cli")
                dask_out = os.path.join(work, "out-dask")
                cli_wall, cli_engine = cli_seconds(folder, cli_out, options)
                cli_times.append(cli_wall)
                wall, fixed, batch, outcome = dask_seconds(cluster, folder, dask_out, options,
                                                           transfer)
                walls.append(wall)
                fixed_times.append(fixed)
                dask_times.append(batch)
                engine = sum(r["seconds_taken"] or 0 for r in outcome["files"])
                # The workers' time that went to no file's levelling, a file and a task.
                spare = outcome["timing"]["levelling_seconds"] * workers - engine
                overheads.append(spare / count * 1000)
                breakdown = dict(outcome["timing"]["breakdown"])
                task_overheads.append(spare / (breakdown.get("tasks") or count) * 1000)
                # The engine's own time in the workers against in the command line's threads.
                engine_ratios.append(engine / cli_engine if cli_engine else 1.0)
                # What the report cannot hold: writing it, and the end of the process.
                breakdown["report_and_exit_seconds"] = (
                    wall - outcome["timing"]["start_seconds"]
                    - outcome["timing"]["levelling_seconds"])
                breakdowns.append(breakdown)
                same = outputs_equal(cli_out, dask_out)
                same_every_time = same_every_time and same
            identical = identical and same_every_time
            same = same_every_time
            ratios = sorted(d / c for d, c in zip(dask_times, cli_times))
            run_result = {
                "variant": name, "transfer": transfer, "files": count,
                "megabytes": round(megabytes, 1),
                "cli_seconds": round(statistics.median(cli_times), 3),
                "dask_seconds": round(statistics.median(dask_times), 3),
                "dask_wall_seconds": round(statistics.median(walls), 3),
                "driver_start_seconds": round(statistics.median(fixed_times), 3),
                "ratio": round(statistics.median(ratios), 3),
                "ratio_quartiles": [round(q, 3) for q in quartiles(ratios)],
                "ratio_range": [round(ratios[0], 3), round(ratios[-1], 3)],
                "engine_ratio": round(statistics.median(engine_ratios), 3),
                "file_overhead_ms": round(statistics.median(overheads), 2),
                "task_overhead_ms": round(statistics.median(task_overheads), 2),
                "identical": same,
                "breakdown": median_breakdown(breakdowns),
            }
            results["runs"].append(run_result)
            print(f"{name:9} {transfer:6} {count:4} files: cli -j {workers} "
                  f"{run_result['cli_seconds']:.3f} s ({count / run_result['cli_seconds']:.0f} "
                  f"files/s, {megabytes / run_result['cli_seconds']:.0f} MB/s), dask "
                  f"{run_result['dask_seconds']:.3f} s ({count / run_result['dask_seconds']:.0f}"
                  f" files/s, {megabytes / run_result['dask_seconds']:.0f} MB/s), ratio "
                  f"{run_result['ratio']:.2f}x (quartiles {run_result['ratio_quartiles'][0]:.2f}-"
                  f"{run_result['ratio_quartiles'][1]:.2f}, range {ratios[0]:.2f}-"
                  f"{ratios[-1]:.2f}), outputs {'identical' if same else 'DIFFER'}", flush=True)
            print(f"    workers' time over the engine's: {run_result['file_overhead_ms']:.2f} ms a "
                  f"file, {run_result['task_overhead_ms']:.2f} ms a task; the engine in the "
                  f"workers {run_result['engine_ratio']:.2f}x its time in the command line",
                  flush=True)
            print_breakdown(run_result["breakdown"])
    finally:
        cluster.stop()
    print(f"driver's fixed start (Python, imports, connecting): "
          f"{statistics.median(r['driver_start_seconds'] for r in results['runs']):.3f} s")
    print(f"cluster start: scheduler {results['scheduler_start_seconds']:.2f} s, "
          f"{workers} workers {results['workers_start_seconds']:.2f} s; empty task "
          f"{results['empty_task_ms_per_worker']:.2f} ms of a worker; "
          f"{results['cores']} cores, {rounds} interleaved rounds, medians")
    with open(os.path.join(work, "bench_dask.json"), "w") as file:
        json.dump(results, file, indent=2)
    print(f"JSON: {os.path.join(work, 'bench_dask.json')}")
    return 0 if identical else 1


if __name__ == "__main__":
    sys.exit(main())
