"""Levelling many recordings on a Dask cluster.

    tarvoss-dask level IN... (-o DIR | --suffix TEXT) --scheduler ADDR [--report FILE]
                 [-r] [-f] [-n] [-q] [--retries N] [--transfer shared|bytes]
                 [--task-timeout S] [every setting of tarvoss-cli level]

The files are planned on the client exactly as ``tarvoss-cli level`` plans them; every worker
is checked (the same version of Tarvoss, the inputs and the output folder visible) before it
gets work; each file is one task that levels it in the worker's process with ``tarvoss.level``
(files are never split: the engine's state runs through the whole file), largest first, through
a bounded window of submitted tasks. Every task writes its output under a temporary name and
renames it when whole, so a task run twice (after a worker died, or a hung one was overtaken)
writes the same bytes. Exit status: 0 every file levelled, 1 a file failed or was skipped,
2 the command line, the settings or the workers could not be used, 3 the scheduler was lost.
"""

import time

_STARTED = time.monotonic()

import argparse  # noqa: E402
import concurrent.futures  # noqa: E402
import json  # noqa: E402
import logging  # noqa: E402
import os  # noqa: E402
import secrets  # noqa: E402
import socket  # noqa: E402
import sys  # noqa: E402
import tempfile  # noqa: E402
import threading  # noqa: E402
from collections import namedtuple  # noqa: E402

import tarvoss  # noqa: E402
from tarvoss.distributed_timing import BatchClock  # noqa: E402

PROGRAM = "tarvoss-dask"
EXIT_OK, EXIT_FAILURE, EXIT_USAGE, EXIT_SCHEDULER_LOST = 0, 1, 2, 3
# The keys of a file's record, in the command line's report order.
RECORD_KEYS = ("input", "output", "status", "message", "seconds_taken", "format",
               "duration_seconds", "frames", "multiplier_changes", "clips", "silent_frames",
               "loudness")
# Files are grouped into one task up to this many bytes and this many files: a task costs
# the cluster about a millisecond of each worker's time and a few of the driver's, and a
# worker levels 256 MB (25 minutes of 16-bit stereo) in about 0.1 s at the defaults.
GROUP_BYTES = 256 << 20
GROUP_FILES = 256
# Towards the end of a batch the groups shrink: each holds at most the bytes still to be
# grouped over this many times the worker threads, so that the last tasks are single files
# and the workers run out of work together.
GROUP_SHARE = 4


class UsageError(tarvoss.Error, ValueError):
    """A command that cannot be used (exit status 2): no scheduler, no worker that can level
    the files."""


def _process_seconds():
    """Seconds since this process started (Linux), for the driver's fixed start."""
    try:
        with open("/proc/self/stat", "rb") as stat:
            fields = stat.read().rsplit(b")", 1)[1].split()
        ticks = int(fields[19])
        with open("/proc/uptime", "rb") as uptime:
            up = float(uptime.read().split()[0])
        return max(0.0, up - ticks / os.sysconf("SC_CLK_TCK"))
    except (OSError, ValueError, IndexError):
        return time.monotonic() - _STARTED


# --- What runs on the workers ----------------------------------------------------------------

_allocator_settled = False


def _settle_allocator():
    """Once in a worker's process: Dask's nanny starts its workers with MALLOC_TRIM_THRESHOLD_
    at 64 kB, with which every file's buffers come back from the system page by page (78,000
    page faults for 20 one-minute files with --measure instead of 1,500, and twice the time);
    the allocator is let keep up to 64 MB freed, as it would by itself. A larger threshold of
    the worker's own is left alone."""
    global _allocator_settled
    if _allocator_settled:
        return
    _allocator_settled = True
    given = os.environ.get("MALLOC_TRIM_THRESHOLD_")
    if given is None and "MALLOC_MMAP_THRESHOLD_" not in os.environ:
        return
    try:
        if given is not None and int(given) >= 64 << 20:
            return
    except ValueError:
        pass
    tarvoss._core.keep_freed_memory()


def _where():
    try:
        from distributed import get_worker
        worker = get_worker().address
    except (ImportError, ValueError):
        worker = None
    return worker, socket.gethostname()


def check_worker(version, probe, marker):
    """Pre-flight on a worker: (ok, reason, host). probe is an input it must see, marker a
    file that the client has just made in the output folder (None for --transfer bytes)."""
    host = socket.gethostname()
    if tarvoss.__version__ != version:
        return False, f"Tarvoss {tarvoss.__version__} is installed, not {version}", host
    if marker is not None:
        if probe is not None and not os.path.exists(probe):
            return False, f"it does not see the input {probe}", host
        if not os.path.exists(marker):
            return False, f"it does not see the output folder {os.path.dirname(marker)}", host
        if not os.access(os.path.dirname(marker), os.W_OK):
            return False, f"it cannot write into {os.path.dirname(marker)}", host
    return True, "", host


def _blank_record(input, output, status, message):
    record = dict.fromkeys(RECORD_KEYS)
    record.update(input=input, output=output, status=status, message=message,
                  seconds_taken=0.0)
    return record


def _level_one(input, output, settings, make_folder):
    """Levels one file as the command line's job does; a file that cannot be levelled is a
    failed record (it would fail again). OSError and MemoryError go up: the driver retries."""
    if make_folder:
        os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
    try:
        record = tarvoss.level(input, output, force=True, **settings)
    except tarvoss.SettingsError as error:
        # Settings whose times the engine refuses at this file's rate.
        record = _blank_record(input, output, "failed", str(error))
        record["settings_refused"] = True
    except tarvoss.LevelError as error:
        record = error.record or _blank_record(input, output, "failed", error.message)
    record.pop("settings", None)
    return record


def level_task(files, settings, marker, make_folders):
    """One task of the shared transfer: levels each (input, output) of files. Returns, as
    JSON text, the records with the worker and host that levelled them and when the task
    began and ended: one object of bytes, which the worker measures and sends back at once,
    where a list of records would be walked through on each of its ways."""
    began = time.time()
    _settle_allocator()
    worker, host = _where()
    if marker is not None and not os.path.exists(marker):
        return json.dumps({"blind": f"it does not see the output folder "
                                    f"{os.path.dirname(marker)}",
                           "worker": worker, "host": host}).encode()
    records = []
    for input, output in files:
        record = _level_one(input, output, settings, make_folders)
        record.update(worker=worker, host=host)
        records.append(record)
    return json.dumps({"records": records, "began": began, "ended": time.time()}).encode()


def level_bytes_task(data, input, output, settings):
    """One task of the bytes transfer: levels the input's bytes in a folder of the worker's
    own and returns (record, the output's bytes or None, (when it began, when it ended))."""
    began = time.time()
    _settle_allocator()
    worker, host = _where()
    with tempfile.TemporaryDirectory(prefix="tarvoss-dask-") as folder:
        local_in = os.path.join(folder, "in", os.path.basename(input))
        local_out = os.path.join(folder, "out", os.path.basename(output))
        os.makedirs(os.path.dirname(local_in))
        os.makedirs(os.path.dirname(local_out))
        with open(local_in, "wb") as file:
            file.write(data)
        record = _level_one(local_in, local_out, settings, False)
        levelled = None
        if record["status"] == "levelled":
            with open(local_out, "rb") as file:
                levelled = file.read()
    # The record names the client's files, not the worker's copies.
    record["input"], record["output"] = input, output
    if record.get("message"):
        record["message"] = record["message"].replace(local_in, input).replace(local_out, output)
    record.update(worker=worker, host=host)
    return record, levelled, (began, time.time())


# --- The client ------------------------------------------------------------------------------

def _say(quiet, text, stream=sys.stderr):
    if not quiet or stream is sys.stderr:
        print(text, file=stream, flush=True)


def _write_whole(path, data):
    """Writes data to path under a temporary name beside it, renamed when whole."""
    folder = os.path.dirname(os.path.abspath(path))
    descriptor, partial = tempfile.mkstemp(prefix=os.path.basename(path) + ".partial-",
                                           dir=folder)
    try:
        with os.fdopen(descriptor, "wb") as file:
            file.write(data)
        os.replace(partial, path)
    except BaseException:
        try:
            os.unlink(partial)
        except OSError:
            pass
        raise


def _remove_leftovers(entries, records):
    """Removes the temporary files that tasks of a worker that died left beside the outputs
    (output + ".partial-" + six characters, as every output is written). Only for files that
    are done with: after a lost scheduler, a worker may still be writing the others. Each
    output folder is read once."""
    done = {}
    for entry in entries:
        record = records[entry.slot]
        if record is not None and record["status"] in ("levelled", "failed"):
            folder, name = os.path.split(entry.output)
            done.setdefault(folder, set()).add(name)
    for folder, names in done.items():
        try:
            listing = list(os.scandir(folder))
        except OSError:
            continue
        for item in listing:
            stem, mark, tail = item.name.rpartition(".partial-")
            if mark and len(tail) == 6 and stem in names:
                try:
                    os.unlink(item.path)
                except OSError:
                    pass


def _connect(client, address, scheduler_file, timeout):
    from distributed import Client
    if client is not None:
        return client, False
    address = address or os.environ.get("DASK_SCHEDULER_ADDRESS")
    if not address and not scheduler_file:
        raise UsageError("give --scheduler ADDR (tcp://host:port), --scheduler-file FILE or "
                         "DASK_SCHEDULER_ADDRESS")
    try:
        if scheduler_file:
            return Client(scheduler_file=scheduler_file, timeout=timeout), True
        return Client(address, timeout=timeout), True
    except (OSError, TimeoutError) as error:
        raise UsageError(f"no scheduler answers at {address or scheduler_file}: {error}") \
            from None


_Entry = namedtuple("_Entry", "input output size slot given_input given_output")


# Each submission its own generation: the scheduler runs the tasks of an older one first. With
# its default, submissions less than 100 ms apart share a generation, and a task submitted later
# could overtake a larger file that still waits from an earlier one.
_IN_ORDER = {"fifo_timeout": 0}


class _Job:
    """One task's files and how its submissions went."""

    def __init__(self, indices, size):
        self.indices = indices
        self.size = size
        self.attempts = 0
        self.futures = {}  # future key -> future, every live submission
        self.started = {}  # future key -> when the scheduler first showed it processing
        self.done = False


def _groups(entries, group_bytes, group_files, share=0):
    """Jobs of planned files, largest first: files together up to group_bytes (0: no limit)
    and group_files; with share, each group also closes once it holds the bytes not yet
    grouped when it began over share, so that the groups shrink to single files towards the
    end of the batch (a file is never split)."""
    order = sorted(range(len(entries)), key=lambda i: -entries[i].size)
    remaining = sum(entries[i].size for i in order)
    jobs, group, group_size, most = [], [], 0, 0
    for index in order:
        size = entries[index].size
        if not group:
            most = group_bytes or remaining
            if share:
                most = min(most, remaining / share)
        group.append(index)
        group_size += size
        remaining -= size
        if group_size >= most or len(group) >= group_files:
            jobs.append(_Job(group, group_size))
            group, group_size = [], 0
    if group:
        jobs.append(_Job(group, group_size))
    return jobs


def _expected_seconds(size):
    """A generous guess of a task's time from its bytes: 60 s plus ten times what levelling
    at 20 MB a second would take."""
    return 60.0 + 10.0 * size / 20e6


def _report_folder_refusal(report, out_dir, makes_folders):
    """Why the folder of the report, written when the batch is done, cannot take it, found
    before any work as tarvoss-cli finds it; empty when it can (a folder that exists, or the
    outputs' folder that the batch makes, or one inside it)."""
    folder = os.path.dirname(report)
    if not folder or os.path.isdir(folder):
        return ""
    if makes_folders and out_dir:
        root = os.path.realpath(out_dir)
        inside = os.path.realpath(folder)
        if os.path.commonpath([root, inside]) == root:
            return ""
    named = f"option '--report' names '{report}', whose folder '{folder}'"
    if os.path.exists(folder):
        return named + " is a file, not a folder; give a file in a folder that exists"
    return named + (" does not exist; make the folder first, or give a file in a folder that "
                    "exists")


def run(inputs, out_dir=None, client=None, address=None, *, suffix=None, recursive=False,
        force=False, dry_run=False, quiet=True, report=None, retries=2, transfer="shared",
        task_timeout=None, scheduler_file=None, window=None, group_bytes=GROUP_BYTES,
        group_files=GROUP_FILES, connect_timeout=10.0, check_timeout=15.0, _process_ends=False,
        **settings):
    """Levels inputs on the cluster of client (or of the scheduler at address, or in
    scheduler_file, or $DASK_SCHEDULER_ADDRESS) into out_dir (or beside them with suffix) and
    returns the report, also written to report when given; its "exit_status" says how it went
    (0, 1, 2 or 3, as the command's). Settings are tarvoss.level's. A command that cannot be
    used raises tarvoss.SettingsError, tarvoss.PlanError or UsageError, before any work."""
    # _process_ends: the command ends its process as soon as this returns, which closes the
    # connection of a client made here; the scheduler forgets such a client as it forgets one
    # that says goodbye, which would only take the command 5-10 ms longer.
    started = time.monotonic()
    # The driver's fixed start: the process until now, and connecting below.
    before_run = _process_seconds()
    clock = BatchClock()
    if transfer not in ("shared", "bytes"):
        raise UsageError(f"--transfer is shared or bytes, not {transfer!r}")
    settings_record = tarvoss.check_settings(**settings)
    planned = tarvoss.plan(inputs, out_dir, suffix=suffix, recursive=recursive, force=force)
    for folder in planned.empty_folders:
        _say(False, f"{PROGRAM}: '{folder}' holds no recording"
                    + ("" if recursive else " (give -r to look in its subfolders too)"))
    if not planned:
        _say(False, f"{PROGRAM}: nothing to level")
        return {"exit_status": EXIT_FAILURE}
    if dry_run:
        for line in planned.dry_run_lines:
            print(line)
        return {"exit_status": EXIT_OK}
    if report:
        refusal = _report_folder_refusal(os.fspath(report), out_dir, planned.makes_folders)
        if refusal:
            raise UsageError(refusal)

    records = []
    entries = []  # (absolute input, absolute output, bytes) of the files to level
    for file in planned:
        if file.action in ("level", "replace"):
            records.append(None)
            absolute_in = os.path.abspath(file.input)
            try:
                size = os.stat(absolute_in).st_size
            except OSError:
                size = 0
            entries.append(_Entry(absolute_in, os.path.abspath(file.output), size,
                                  len(records) - 1, file.input, file.output))
        else:
            status = "skipped" if file.action == "skip" else "failed"
            records.append(_blank_record(file.input, file.output, status, file.message))
            _say(quiet, f"{PROGRAM}: {'skipped ' if status == 'skipped' else ''}"
                        f"'{file.input}': {file.message}")

    clock.add("planning_seconds", time.monotonic() - started)
    outcome = {
        "schema": tarvoss._core.report_schema,
        "tool": {"name": PROGRAM, "version": tarvoss.__version__},
        "command": "level",
        "settings": settings_record,
        "summary": None,
        "files": None,
        "scheduler": None,
        "transfer": transfer,
        "workers": [],
        "blind_workers": [],
        "timing": None,
    }
    lost = False
    settings_refused = False
    resubmitted = 0
    marker = None
    own_client = False
    connect_seconds = 0.0
    start_seconds = before_run
    try:
        if entries:
            connecting = time.monotonic()
            client, own_client = _connect(client, address, scheduler_file, connect_timeout)
            outcome["scheduler"] = client.scheduler.address
            connect_seconds = time.monotonic() - connecting
            start_seconds = before_run + connect_seconds
            if transfer == "shared":
                folder = os.path.dirname(entries[0][1])
                if planned.makes_folders:
                    os.makedirs(folder, exist_ok=True)
                marker = os.path.join(folder, f".tarvoss-run-{secrets.token_hex(8)}")
                with open(marker, "wb"):
                    pass
            cluster_run = _ClusterRun(client, entries, records, settings, marker,
                                      planned.makes_folders, transfer, retries, task_timeout,
                                      quiet, outcome, check_timeout, clock)
            cluster_run.level(window, group_bytes, group_files)
            lost = cluster_run.lost
            settings_refused = cluster_run.settings_refused
            resubmitted = cluster_run.resubmitted
    finally:
        if marker is not None:
            try:
                os.unlink(marker)
            except OSError:
                pass
        if own_client and not _process_ends:
            try:
                with clock.phase("closing_seconds"):
                    client.close(timeout=2 if not lost else 0.5)
            except Exception:  # noqa: BLE001 - a lost scheduler cannot be said goodbye to
                pass

    with clock.phase("leftovers_seconds"):
        _remove_leftovers(entries, records)
    counts = {"levelled": 0, "skipped": 0, "failed": 0, "not_started": 0}
    for index, record in enumerate(records):
        if record is None:
            file = planned[index]
            record = records[index] = _blank_record(file.input, file.output, "not_started",
                                                    None)
        counts[record["status"]] += 1
        record.setdefault("worker", None)
        record.setdefault("host", None)
        record.setdefault("attempts", 0)
    seconds = time.monotonic() - started
    outcome["summary"] = dict(counts, seconds_taken=round(seconds, 3), resubmitted=resubmitted)
    outcome["files"] = records
    outcome["timing"] = {"start_seconds": round(start_seconds, 3),
                         "connect_seconds": round(connect_seconds, 3),
                         "levelling_seconds": round(seconds - connect_seconds, 3),
                         "breakdown": clock.summary()}
    # start_seconds: Python, its imports and connecting, which the batch's size does not
    # change; levelling_seconds: everything else of run(), planning included.
    if lost:
        status = EXIT_SCHEDULER_LOST
    elif settings_refused:
        status = EXIT_USAGE
    elif counts["levelled"] == len(records) and records:
        status = EXIT_OK
    else:
        status = EXIT_FAILURE
    outcome["exit_status"] = status
    if report:
        _write_whole(report, (json.dumps(outcome, indent=2) + "\n").encode())
    parts = [f"{counts['levelled']} levelled", f"{counts['skipped']} skipped",
             f"{counts['failed']} failed"]
    if counts["not_started"]:
        parts.append(f"{counts['not_started']} not started")
    _say(quiet, ", ".join(parts), sys.stdout)
    return outcome


def _preflight(client, entries, marker, outcome, seconds):
    """Checks every worker, each on its own, so that one that does not answer (a stopped
    process) holds up no other; the addresses of those that passed."""
    probe = entries[0].input if marker is not None else None
    answers = {}

    def ask(address):
        try:
            answers[address] = client.run(check_worker, tarvoss.__version__, probe, marker,
                                          workers=[address])[address]
        except Exception as error:  # noqa: BLE001 - told in the report as the reason
            answers[address] = (False, f"the check failed: {error}", None)

    # Daemon threads: one stuck with a worker that never answers does not hold the exit.
    addresses = sorted(client.scheduler_info()["workers"])
    askers = [threading.Thread(target=ask, args=(address,), daemon=True)
              for address in addresses]
    deadline = time.monotonic() + seconds
    for asker in askers:
        asker.start()
    for asker in askers:
        asker.join(max(0.0, deadline - time.monotonic()))
    good = []
    for address in addresses:
        ok, reason, host = answers.get(
            address, (False, f"it did not answer the check within {seconds:g} s", None))
        if ok:
            good.append(address)
            outcome["workers"].append({"worker": address, "host": host})
        else:
            outcome["blind_workers"].append({"worker": address, "host": host,
                                             "reason": reason})
    return good


class _ClusterRun:
    """The tasks of one run: submitted through a window, their results taken as they come,
    failures retried, hung tasks overtaken, the scheduler watched."""

    # How long the driver waits for a result before it looks at the scheduler again, and how
    # often it looks for hung tasks.
    WAIT_SECONDS = 0.05
    POLL_SECONDS = 0.5

    def __init__(self, client, entries, records, settings, marker, make_folders, transfer,
                 retries, task_timeout, quiet, outcome, check_timeout, clock):
        self.client = client
        self.clock = clock
        self.entries = entries
        self.records = records
        self.settings = settings
        self.marker = marker
        self.make_folders = make_folders
        self.transfer = transfer
        self.retries = retries
        self.task_timeout = task_timeout
        self.check_timeout = check_timeout
        self.quiet = quiet
        self.outcome = outcome
        self.blind = set()
        self.token = secrets.token_hex(4)
        self.completed = None  # as_completed of every submitted future, made in level()
        self.io = None  # the bytes transfer's reading and sending
        self.writer = None  # and its writing
        self.sending = {}  # future key -> (job, its input being read and sent)
        self.writes = []  # (record slot, output as given, its writing)
        self.live = {}  # future key -> job
        self.submitted_at = {}  # future key -> when it was submitted (wall clock)
        self.lost = False
        self.settings_refused = False
        self.resubmitted = 0

    def level(self, window, group_bytes, group_files):
        from distributed import KilledWorker

        with self.clock.phase("worker_check_seconds"):
            good = _preflight(self.client, self.entries, self.marker, self.outcome,
                              self.check_timeout)
        if not good:
            reasons = "; ".join(f"{blind['worker']}: {blind['reason']}"
                                for blind in self.outcome["blind_workers"])
            hint = (" (without storage shared at the same path, give --transfer bytes)"
                    if self.transfer == "shared" else "")
            raise UsageError(f"no worker can level the files: {reasons or 'none joined'}{hint}")
        self.blind = {entry["worker"] for entry in self.outcome["blind_workers"]}
        # The scheduler's last word on its workers, which the client keeps: no round trip.
        known = self.client.scheduler_info()["workers"]
        threads = sum(known[address].get("nthreads", 1) for address in good
                      if address in known) or len(good)
        if self.transfer == "bytes":
            jobs = _groups(self.entries, 0, 1)
            window = window or max(4, 4 * threads)
        else:
            jobs = _groups(self.entries, group_bytes, group_files, GROUP_SHARE * threads)
            window = window or max(1000, 4 * threads)
        from distributed import as_completed
        self.completed = as_completed(with_results=True, raise_errors=False)
        # Woken when a result comes (or an input has been sent), rather than looking again
        # and again; as_completed tells its own waiters through this condition.
        self.wake = getattr(self.completed, "thread_condition", None)
        # Without it (another version of Dask), the driver looks again every 5 ms.
        self.wait_seconds = self.WAIT_SECONDS if self.wake is not None else 0.005
        self.wake = self.wake or threading.Condition()
        waiting = list(reversed(jobs))  # taken from the end: largest first
        if self.transfer == "bytes":
            # The inputs read and sent, and the outputs written, beside the driver's loop.
            self.io = concurrent.futures.ThreadPoolExecutor(max_workers=4)
            self.writer = concurrent.futures.ThreadPoolExecutor(max_workers=2)
        import dask
        # With each submission the client would send the source of the code that made it, for
        # the dashboard's list of computations; finding it walks every module loaded (about
        # 10 ms before the first task). Nothing of that code is worth showing there.
        try:
            with dask.config.set({"distributed.diagnostics.computations.ignore-modules":
                                  [".*"]}):
                self._drive(waiting, window, threads, KilledWorker)
        finally:
            if self.io is not None:
                # Inputs not yet sent are not sent; outputs under way are written whole.
                self.io.shutdown(wait=not self.lost, cancel_futures=True)
                self.writer.shutdown(wait=True)
                self._finish_writes()

    def _drive(self, waiting, window, threads, KilledWorker):
        last_look = time.monotonic()
        # The first submission holds only what fills every worker's threads twice, so that
        # they start while the rest of the window is being sent.
        first = 2 * threads
        while waiting or self.live or self.sending:
            room = window - len(self.live) - len(self.sending)
            if waiting and room > 0:
                count = min(room, len(waiting), first or room)
                self._submit_many([waiting.pop() for _ in range(count)])
                first = 0
                if waiting and len(self.live) + len(self.sending) < window:
                    continue
            self._take_sent()
            # The results come with their futures, fetched by the client's own thread.
            with self.wake:
                self.wake.wait_for(self._ready, self.wait_seconds)
            batch = self.completed.next_batch(block=False) if self.completed.has_ready() else []
            if self.client.status not in ("running", "connecting") or (
                    self.client.status == "connecting" and not self._scheduler_answers()):
                self.lost = True
                # What the client would log of its attempts to connect again says no more.
                logging.getLogger("distributed").setLevel(logging.CRITICAL + 1)
                return
            for future, result in batch:
                self._take(future, result, KilledWorker)
            if self.task_timeout != 0 and time.monotonic() - last_look >= self.POLL_SECONDS:
                last_look = time.monotonic()
                self._overtake_hung()

    def _ready(self):
        return self.completed.has_ready() or any(sent.done() for _, sent in
                                                 self.sending.values())

    def _woken(self, _):
        with self.wake:
            self.wake.notify_all()

    def _scheduler_answers(self):
        # A client that lost its scheduler tries to connect again; the scheduler is lost when
        # it does not come back soon.
        deadline = time.monotonic() + 2.0
        while time.monotonic() < deadline:
            if self.client.status == "running":
                return True
            time.sleep(0.1)
        return False

    def _workers(self, avoid=None):
        return [address for address in self.client.scheduler_info()["workers"]
                if address not in self.blind and address != avoid]

    def _submit(self, job, avoid=None):
        job.attempts += 1
        key = f"tarvoss-level-{self.token}-{job.indices[0]}-{job.attempts}"
        restrict = self._workers(avoid) or None if self.blind or avoid else None
        where = {} if restrict is None else {"workers": restrict, "allow_other_workers": False}
        # A file submitted again is late already: it goes before those still waiting.
        where["priority"] = 1 if job.attempts > 1 else 0
        where.update(_IN_ORDER)
        if self.transfer == "bytes":
            entry = self.entries[job.indices[0]]

            def send():
                with open(entry.input, "rb") as file:
                    data = self.client.scatter(file.read(), hash=False, workers=restrict)
                submitted = self.clock.submitted()
                return self.client.submit(level_bytes_task, data, entry.input, entry.output,
                                          self.settings, key=key, pure=False,
                                          **where), submitted

            sent = self.io.submit(send)
            sent.add_done_callback(self._woken)
            self.sending[key] = (job, sent)
            return
        files = [(self.entries[i].input, self.entries[i].output) for i in job.indices]
        submitted = self.clock.submitted()
        with self.clock.phase("submission_seconds"):
            future = self.client.submit(level_task, files, self.settings, self.marker,
                                        self.make_folders, key=key, pure=False, **where)
        self._register(job, future, submitted)

    def _register(self, job, future, submitted):
        job.futures[future.key] = future
        self.live[future.key] = job
        self.submitted_at[future.key] = submitted
        self.completed.add(future)

    def _submit_many(self, jobs):
        """Submits jobs in one message to the scheduler (shared transfer), each as its own
        task."""
        if self.transfer == "bytes" or len(jobs) == 1:
            for job in jobs:
                self._submit(job)
            return
        restrict = self._workers() or None if self.blind else None
        where = {} if restrict is None else {"workers": restrict, "allow_other_workers": False}
        where.update(_IN_ORDER)
        keys, files = [], []
        for job in jobs:
            job.attempts += 1
            keys.append(f"tarvoss-level-{self.token}-{job.indices[0]}-{job.attempts}")
            files.append([(self.entries[i].input, self.entries[i].output) for i in job.indices])
        submitted = self.clock.submitted()
        with self.clock.phase("submission_seconds"):
            futures = self.client.map(level_task, files, key=keys, pure=False,
                                      settings=self.settings, marker=self.marker,
                                      make_folders=self.make_folders, **where)
        for job, future in zip(jobs, futures):
            self._register(job, future, submitted)

    def _take_sent(self):
        """Registers the tasks whose input has been sent (bytes transfer)."""
        for key, (job, sent) in list(self.sending.items()):
            if not sent.done():
                continue
            del self.sending[key]
            try:
                future, submitted = sent.result()
            except OSError as error:
                self._fail(job, f"the input could not be read: {error.strerror or error}")
                self._retire(job)
                continue
            if job.done:
                future.cancel()
                continue
            self._register(job, future, submitted)

    def _finish_writes(self):
        """Waits for the outputs being written (bytes transfer); one that could not be
        written makes its file failed."""
        for slot, output, written in self.writes:
            try:
                written.result()
            except OSError as error:
                record = self.records[slot]
                record.update(dict.fromkeys(RECORD_KEYS[5:]))
                record["status"] = "failed"
                record["message"] = f"{output} could not be written: {error.strerror or error}"
                _say(self.quiet, f"{PROGRAM}: {record['message']}")
        self.writes.clear()

    def _retire(self, job):
        job.done = True
        for key, other in job.futures.items():
            self.live.pop(key, None)
            self.submitted_at.pop(key, None)
            if other.status == "pending":
                other.cancel()
        job.futures.clear()

    def _take(self, future, results, killed_worker):
        """Takes a finished, failed or cancelled future's outcome (results: its value, or the
        exception it raised)."""
        job = self.live.get(future.key)
        if job is None or job.done:
            return
        if future.status == "finished":
            if isinstance(results, bytes):
                results = json.loads(results)
            if isinstance(results, dict) and "blind" in results:
                self._forget(job, future)
                self._mark_blind(results)
                if not self._workers():
                    self._fail(job, "no worker that can level the files is left")
                    self._retire(job)
                elif not job.futures:
                    self._submit(job)
                return
            self._settle(job, future, results)
            self._retire(job)
            return
        if future.status == "cancelled":
            self._forget(job, future)
            if not job.futures:
                self._submit(job)
            return
        error = results
        self._forget(job, future)
        if job.futures:
            return  # a duplicate of a hung task is still on its way
        if isinstance(error, killed_worker):
            self._fail(job, f"it ended every worker that levelled it ({error})")
            self._retire(job)
        elif job.attempts <= self.retries:
            self.resubmitted += 1
            self._submit(job)
        else:
            self._fail(job, f"{type(error).__name__}: {error}")
            self._retire(job)

    def _forget(self, job, future):
        job.futures.pop(future.key, None)
        job.started.pop(future.key, None)
        self.live.pop(future.key, None)
        self.submitted_at.pop(future.key, None)

    def _mark_blind(self, results):
        if results["worker"] not in self.blind:
            self.blind.add(results["worker"])
            self.outcome["blind_workers"].append({"worker": results["worker"],
                                                  "host": results["host"],
                                                  "reason": results["blind"]})

    def _settle(self, job, future, results):
        submitted = self.submitted_at.pop(future.key, None)
        if self.transfer == "bytes":
            record, data, (began, ended) = results
            if data is not None:
                entry = self.entries[job.indices[0]]

                def write(output=entry.output):
                    if self.make_folders:
                        os.makedirs(os.path.dirname(output), exist_ok=True)
                    _write_whole(output, data)

                self.writes.append((entry.slot, entry.given_output, self.writer.submit(write)))
            results = [record]
        else:
            began, ended = results["began"], results["ended"]
            results = results["records"]
        if submitted is not None:
            self.clock.task(results[0]["worker"], submitted, began, ended)
        for index, record in zip(job.indices, results):
            entry = self.entries[index]
            if record.pop("settings_refused", False):
                self.settings_refused = True
            record["input"], record["output"] = entry.given_input, entry.given_output
            if record.get("message"):
                record["message"] = record["message"].replace(entry.input, entry.given_input)
            record["attempts"] = job.attempts
            self.records[entry.slot] = record
            if record["status"] != "levelled":
                _say(self.quiet, f"{PROGRAM}: '{entry.given_input}': {record['message']}")
            else:
                _say(self.quiet, f"'{entry.given_input}' -> '{entry.given_output}': levelled "
                                 f"on {record['worker']}", sys.stdout)

    def _fail(self, job, message):
        for index in job.indices:
            entry = self.entries[index]
            record = _blank_record(entry.given_input, entry.given_output, "failed", message)
            record["attempts"] = job.attempts
            self.records[entry.slot] = record
            _say(self.quiet, f"{PROGRAM}: '{entry.given_input}': {message}")

    def _overtake_hung(self):
        """Submits a duplicate, elsewhere, of each task that has been processing for longer
        than its time-out; whichever copy finishes first counts."""
        now = time.monotonic()
        try:
            processing = self.client.processing()
        except Exception:  # noqa: BLE001 - the scheduler's state is looked at again soon
            return
        where = {key: worker for worker, keys in processing.items() for key in keys}
        for key, job in list(self.live.items()):
            if job.done or key not in where:
                continue
            started = job.started.setdefault(key, now)
            limit = self.task_timeout if self.task_timeout else _expected_seconds(job.size)
            if now - started > limit and len(job.futures) == 1:
                self.resubmitted += 1
                self._submit(job, avoid=where[key])


def _parser():
    parser = argparse.ArgumentParser(
        prog=PROGRAM, description="Level recordings on a Dask cluster, as tarvoss-cli level "
        "levels them on one machine.")
    commands = parser.add_subparsers(dest="command", required=True, metavar="level")
    level = commands.add_parser("level", help="level INPUT... into -o DIR or beside them")
    level.add_argument("inputs", nargs="+", metavar="INPUT")
    where = level.add_mutually_exclusive_group(required=True)
    where.add_argument("-o", "--output", metavar="DIR", help="the folder for the levelled files")
    where.add_argument("--suffix", metavar="TEXT", help="write each output beside its input, "
                       "named with TEXT before the extension")
    level.add_argument("--scheduler", metavar="ADDR", help="the scheduler, tcp://host:port "
                       "(default: $DASK_SCHEDULER_ADDRESS)")
    level.add_argument("--scheduler-file", metavar="FILE", help="the scheduler's file")
    level.add_argument("--report", metavar="FILE", help="write the JSON report to FILE")
    level.add_argument("-r", "--recursive", action="store_true")
    level.add_argument("-f", "--force", action="store_true", help="replace outputs that exist")
    level.add_argument("-n", "--dry-run", action="store_true")
    level.add_argument("-q", "--quiet", action="store_true")
    level.add_argument("--retries", type=int, default=2, metavar="N",
                       help="resubmissions of a task that raised an error (default 2)")
    level.add_argument("--transfer", choices=("shared", "bytes"), default="shared",
                       help="shared: the workers see the paths (default); bytes: each input "
                       "is sent to a worker and its output back")
    level.add_argument("--task-timeout", type=float, default=None, metavar="S",
                       help="a task processing for longer is submitted again elsewhere "
                       "(default: 60 s plus ten times its expected time; 0: never)")
    level.add_argument("--window", type=int, default=None, metavar="N",
                       help="tasks submitted at a time (default: 1000, or 4 per thread "
                       "with --transfer bytes)")
    level.add_argument("--connect-timeout", type=float, default=10.0, metavar="S",
                       help="how long the scheduler may take to answer (default 10 s)")
    level.add_argument("--check-timeout", type=float, default=15.0, metavar="S",
                       help="how long a worker may take to answer the check before the batch "
                       "(default 15 s); one that does not gets no work")
    level.add_argument("--files-per-task", default="auto", metavar="auto|N",
                       help="files levelled by one task at most (auto: files together up to "
                       "256 MB a task; 1: a task for every file); the last tasks of a batch "
                       "hold fewer")
    settings = level.add_argument_group("settings of tarvoss-cli level")
    for name, (option, takes_value) in tarvoss._SETTINGS.items():
        if takes_value:
            settings.add_argument(option, dest="setting_" + name, metavar="VALUE")
        else:
            settings.add_argument(option, dest="setting_" + name, action="store_true",
                                  default=None)
    return parser


def main(argv=None, process_ends=False):
    """The command; process_ends: the caller ends the process when it returns (exit_now)."""
    arguments = _parser().parse_args(argv)
    settings = {name[len("setting_"):]: value for name, value in vars(arguments).items()
                if name.startswith("setting_") and value is not None}
    if arguments.files_per_task == "auto":
        group_files = GROUP_FILES
    else:
        try:
            group_files = int(arguments.files_per_task)
        except ValueError:
            group_files = 0
        if group_files < 1:
            print(f"{PROGRAM}: --files-per-task is auto or a number from 1, not "
                  f"{arguments.files_per_task!r}", file=sys.stderr)
            return EXIT_USAGE
    try:
        outcome = run(arguments.inputs, arguments.output, address=arguments.scheduler,
                      scheduler_file=arguments.scheduler_file, suffix=arguments.suffix,
                      recursive=arguments.recursive, force=arguments.force,
                      dry_run=arguments.dry_run, quiet=arguments.quiet,
                      report=arguments.report, retries=arguments.retries,
                      transfer=arguments.transfer, task_timeout=arguments.task_timeout,
                      window=arguments.window,
                      group_bytes=GROUP_BYTES if arguments.files_per_task == "auto" else 0,
                      group_files=group_files, connect_timeout=arguments.connect_timeout,
                      check_timeout=arguments.check_timeout, _process_ends=process_ends,
                      **settings)
    except (UsageError, tarvoss.SettingsError, tarvoss.PlanError) as error:
        print(f"{PROGRAM}: {error}", file=sys.stderr)
        return EXIT_USAGE
    if outcome["exit_status"] == EXIT_SCHEDULER_LOST:
        print(f"{PROGRAM}: the scheduler was lost; the report holds the files that finished, "
              f"and the same command again levels the rest", file=sys.stderr)
    return outcome["exit_status"]


def exit_now(status):
    """Ends the command with status once everything printed is out: the report is written
    and the client closed, and the interpreter's own teardown of Dask's threads and loops
    (50-100 ms) would only delay the end."""
    try:
        sys.stdout.flush()
        sys.stderr.flush()
    except (OSError, ValueError):
        status = status or EXIT_FAILURE
    os._exit(status)


if __name__ == "__main__":
    exit_now(main(process_ends=True))
