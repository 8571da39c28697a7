"""tarvoss-dask on a real Dask scheduler and real worker processes on 127.0.0.1: the outputs and
the report of tarvoss-cli, also when a worker dies, hangs or cannot see the files, or the
scheduler is lost."""

import json
import os
import signal
import subprocess
import sys
import time

import pytest

distributed = pytest.importorskip(
    "distributed", reason="python3-distributed is not installed: the Dask tests are skipped")

from conftest import convert, make_recording, report_of  # noqa: E402

DASK = os.environ.get("TARVOSS_DASK", "")
PYTHON = sys.executable
COMPARED = ("status", "message", "format", "duration_seconds", "frames", "multiplier_changes",
            "clips", "silent_frames", "loudness")


def kill(process_id, sig=signal.SIGKILL):
    try:
        os.kill(process_id, sig)
    except ProcessLookupError:
        pass


class Cluster:
    """A scheduler and workers, each a process of its own, listening on 127.0.0.1 only."""

    def __init__(self, folder, workers):
        self.folder = folder
        self.scheduler_file = str(folder / "scheduler.json")
        self.processes = []
        self.scheduler = self._start([
            "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0",
            "--dashboard-address", "127.0.0.1:0", "--scheduler-file", self.scheduler_file],
            "scheduler")
        deadline = time.monotonic() + 30
        while not os.path.exists(self.scheduler_file):
            if time.monotonic() > deadline or self.scheduler.poll() is not None:
                raise RuntimeError("the scheduler did not start: " + self._log("scheduler"))
            time.sleep(0.05)
        self.client = distributed.Client(scheduler_file=self.scheduler_file, timeout=30)
        self.nannies = []
        self.started_workers = 0
        self.worker_processes = set()
        for _ in range(workers):
            self.add_worker()
        self.wait(workers)

    def _start(self, arguments, name, prefix=()):
        log = open(self.folder / f"{name}.log", "ab")
        process = subprocess.Popen([*prefix, PYTHON, *arguments], stdout=log,
                                   stderr=subprocess.STDOUT, cwd=self.folder)
        log.close()
        self.processes.append(process)
        return process

    def _log(self, name):
        with open(self.folder / f"{name}.log", "rb") as log:
            return log.read().decode(errors="replace")[-2000:]

    def add_worker(self, prefix=(), name=None):
        self.started_workers += 1
        name = name or f"worker{self.started_workers}"
        nanny = self._start([
            "-m", "distributed.cli.dask_worker", "--scheduler-file", self.scheduler_file,
            "--host", "127.0.0.1", "--dashboard-address", "127.0.0.1:0", "--nthreads", "1",
            "--name", name, "--local-directory", str(self.folder / name)], name, prefix)
        self.nannies.append(nanny)
        return nanny

    def wait(self, workers):
        self.client.wait_for_workers(workers, timeout=60)
        # A worker that is being replaced may still be listed: wait until it is gone.
        deadline = time.monotonic() + 30
        while len(self.client.scheduler_info()["workers"]) != workers:
            if time.monotonic() > deadline:
                raise RuntimeError(f"the cluster did not settle at {workers} workers")
            time.sleep(0.1)
        # Known now, so that the cluster can be stopped without its scheduler.
        self.worker_processes.update(self.worker_pids().values())

    def worker_pids(self):
        """Each worker's address and the process id of the worker (the nanny's child)."""
        return self.client.run(os.getpid)

    def busy_worker(self):
        """The address of a worker with a task processing, once there is one."""
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            busy = [w for w, keys in self.client.processing().items()
                    if any(str(key).startswith("tarvoss-level-") for key in keys)]
            if busy:
                return sorted(busy)[0]
            time.sleep(0.005)
        raise RuntimeError("no worker took a task")

    def stop(self):
        """Ends every process by its id: the workers and their nannies at once (nothing of
        theirs is kept), the scheduler after them."""
        for process in self.nannies:
            kill(process.pid)
        for pid in self.worker_processes:
            kill(pid)
        kill(self.scheduler.pid, signal.SIGTERM)
        for process in self.processes:
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                kill(process.pid)
                process.wait()
        try:
            self.client.close(timeout=1)
        except Exception:  # noqa: BLE001 - its scheduler is gone
            pass


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    if not DASK or not os.access(DASK, os.X_OK):
        pytest.fail("TARVOSS_DASK must name the build's tarvoss-dask (ctest sets it)")
    started = Cluster(tmp_path_factory.mktemp("cluster"), workers=3)
    yield started
    started.stop()


def dask(cluster, *arguments, background=False, scheduler_file=None):
    command = [DASK, "level", *map(str, arguments), "--scheduler-file",
               scheduler_file or cluster.scheduler_file]
    if background:
        return subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True)
    return subprocess.run(command, capture_output=True, text=True, timeout=120)


def outputs(folder):
    """Relative path -> bytes of every file under folder."""
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as file:
                found[os.path.relpath(path, folder)] = file.read()
    return found


def assert_like_the_command_line(ours, theirs, our_report, their_report):
    assert outputs(ours) == outputs(theirs)
    assert [(f["input"].replace(str(ours), ""), f["output"].replace(str(ours), ""))
            for f in our_report["files"]] == \
           [(f["input"].replace(str(theirs), ""), f["output"].replace(str(theirs), ""))
            for f in their_report["files"]]
    for mine, reference in zip(our_report["files"], their_report["files"]):
        # Messages name the outputs, which are in folders of their own.
        assert json.dumps({key: mine[key] for key in COMPARED}).replace(str(ours), "OUT") == \
            json.dumps({key: reference[key] for key in COMPARED}).replace(str(theirs), "OUT")
    assert our_report["settings"] == their_report["settings"]
    for key in ("levelled", "skipped", "failed", "not_started"):
        assert our_report["summary"][key] == their_report["summary"][key]


@pytest.fixture(scope="module")
def mixed_tree(tmp_path_factory):
    """Recordings of several forms in subfolders, a text file named as a recording, and an
    input whose output exists already."""
    tree = tmp_path_factory.mktemp("mixed") / "tree"
    (tree / "week1").mkdir(parents=True)
    (tree / "week2" / "deep").mkdir(parents=True)
    stereo = make_recording(tree / "week1" / "talk.wav", seconds=5)
    make_recording(tree / "week1" / "mono.wav", seconds=2, channels=1, seed=4)
    make_recording(tree / "week1" / "kept.wav", seconds=1, seed=5)
    convert(stereo, tree / "week2" / "talk.flac")
    convert(stereo, tree / "week2" / "deep" / "talk24.wav", "24")
    (tree / "week2" / "notes.wav").write_text("not a recording\n")
    return tree


def prepare_outputs(folder):
    (folder / "week1").mkdir(parents=True)
    (folder / "week1" / "kept.wav").write_bytes(b"made earlier")


@pytest.mark.parametrize("transfer", ["shared", "bytes"])
def test_a_mixed_tree_is_levelled_as_the_command_line_levels_it(cluster, mixed_tree, tmp_path,
                                                                transfer):
    ours, theirs = tmp_path / "ours", tmp_path / "theirs"
    prepare_outputs(ours)
    prepare_outputs(theirs)
    settings = ["--curve", "2", "--measure"]
    their_report, done = report_of("level", "-r", mixed_tree, "-o", theirs, "-q", *settings)
    ran = dask(cluster, "-r", mixed_tree, "-o", ours, "-q", "--transfer", transfer,
               "--report", tmp_path / "report.json", *settings)
    assert ran.returncode == done.returncode == 1, ran.stderr
    with open(tmp_path / "report.json") as file:
        our_report = json.load(file)
    assert_like_the_command_line(ours, theirs, our_report, their_report)
    workers = set(cluster.client.scheduler_info()["workers"])
    assert our_report["scheduler"] == cluster.client.scheduler.address
    assert our_report["transfer"] == transfer
    for record in our_report["files"]:
        if record["status"] in ("levelled", "failed"):
            assert record["worker"] in workers and record["attempts"] == 1, record
        else:
            assert record["attempts"] == 0
    # The bad file is a failed record, said once, not retried.
    failed = [r for r in our_report["files"] if r["status"] == "failed"]
    assert [os.path.basename(r["input"]) for r in failed] == ["notes.wav"]
    assert "not a sound file" in ran.stderr
    assert our_report["summary"]["resubmitted"] == 0


def test_many_small_files_levelled_a_few_to_a_task_keep_their_own_records(cluster, tmp_path):
    tree = tmp_path / "tree"
    tree.mkdir()
    for index in range(30):
        make_recording(tree / f"short{index:02}.wav", seconds=1 + index % 3, seed=index + 40)
    ours, theirs = tmp_path / "ours", tmp_path / "theirs"
    their_report, done = report_of("level", tree, "-o", theirs, "-q")
    ran = dask(cluster, tree, "-o", ours, "-q", "--report", tmp_path / "report.json")
    assert ran.returncode == done.returncode == 0, ran.stderr
    with open(tmp_path / "report.json") as file:
        our_report = json.load(file)
    assert_like_the_command_line(ours, theirs, our_report, their_report)
    assert our_report["timing"]["breakdown"]["tasks"] < 30


class _Sized:
    def __init__(self, size):
        self.size = size


MB = 1 << 20
# name: (file sizes, most bytes a group (0: no limit), most files, share, threads)
GROUPINGS = {
    "equal_files_many_threads": ([10 * MB] * 200, 256 * MB, 256, 4, 4),
    "equal_files_one_thread": ([10 * MB] * 50, 256 * MB, 256, 4, 1),
    "tiny_files_capped_by_count": ([100_000] * 1000, 256 * MB, 64, 4, 4),
    "mixed_sizes": ([(i * 7919) % 97 * MB + 1 for i in range(300)], 256 * MB, 256, 4, 3),
    "files_above_the_byte_limit": ([300 * MB, 10 * MB, 500 * MB, 1 * MB] * 5, 256 * MB, 256, 4,
                                   2),
    "given_files_a_task": ([5 * MB] * 40, 0, 6, 4, 2),
    "one_file_a_task": ([5 * MB] * 7, 0, 1, 4, 2),
    "empty_files": ([0] * 9, 256 * MB, 256, 4, 2),
}


@pytest.mark.parametrize("case", list(GROUPINGS.values()), ids=list(GROUPINGS))
def test_files_are_grouped_largest_first_into_tasks_that_shrink_to_single_files(case):
    from tarvoss.distributed import _groups
    sizes, most_bytes, most_files, share, threads = case
    jobs = _groups([_Sized(size) for size in sizes], most_bytes, most_files, share * threads)
    order = [index for job in jobs for index in job.indices]
    # Every file once, and the largest first.
    assert sorted(order) == list(range(len(sizes)))
    assert [sizes[i] for i in order] == sorted(sizes, reverse=True)
    for job in jobs:
        assert job.size == sum(sizes[i] for i in job.indices)
        assert len(job.indices) <= most_files
        if most_bytes and len(job.indices) > 1:
            assert job.size - sizes[job.indices[-1]] < most_bytes
    # Towards the end, no task holds more than the rest of the batch over the share.
    for position, job in enumerate(jobs):
        rest = sum(later.size for later in jobs[position:])
        if len(job.indices) > 1:
            assert job.size - sizes[job.indices[-1]] < rest / (share * threads)
    # So the last tasks hold a file each, and each thread gets several tasks.
    assert len(jobs[-1].indices) == 1
    if len(sizes) >= 4 * share * threads:
        assert len(jobs) >= share * threads
        assert all(len(job.indices) == 1 for job in jobs[-threads:])


_FAULTS = """
import os, resource, sys, threading
from tarvoss import distributed
files = [(sys.argv[1] + "/" + name, sys.argv[2] + "/" + name)
         for name in sorted(os.listdir(sys.argv[1]))]
if sys.argv[3] == "left":
    distributed._allocator_settled = True  # as a process that does not settle it
counted = []

def level():
    distributed.level_task(files[:1], {"measure": True}, None, False)
    before = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
    distributed.level_task(files[1:], {"measure": True}, None, False)
    counted.append(resource.getrusage(resource.RUSAGE_SELF).ru_minflt - before)

worker = threading.Thread(target=level)
worker.start()
worker.join()
print(counted[0])
"""


def test_a_worker_keeps_its_buffers_from_file_to_file_whatever_its_trim_threshold(tmp_path):
    """Dask's nanny gives its workers MALLOC_TRIM_THRESHOLD_=65536, with which the levelling
    buffers went back to the system after every file and were faulted in again page by page:
    the tasks let the allocator keep them."""
    tree = tmp_path / "tree"
    tree.mkdir()
    for index in range(9):
        make_recording(tree / f"rec{index}.wav", seconds=3, seed=index + 80)
    faults = {}
    for how in ("left", "settled"):
        out = tmp_path / how
        out.mkdir()
        done = subprocess.run([PYTHON, "-c", _FAULTS, str(tree), str(out), how],
                              capture_output=True, text=True, timeout=60,
                              env=dict(os.environ, MALLOC_TRIM_THRESHOLD_="65536"))
        assert done.returncode == 0, done.stderr
        faults[how] = int(done.stdout)
    assert faults["settled"] * 4 < faults["left"], faults


def test_one_worker_levels_the_largest_files_first(tmp_path):
    """The long files set the end of a batch: they go first, in the order of their sizes where
    the plan's order (by name) differs, also across the driver's first and later submissions."""
    tree = tmp_path / "tree"
    tree.mkdir()
    lengths = [3, 9, 1, 12, 5, 7, 2, 11, 4, 8, 6, 10]
    for index, seconds in enumerate(lengths):
        make_recording(tree / f"rec{index:02}.wav", seconds=seconds, seed=index + 60)
    (tmp_path / "lone").mkdir()
    lone = Cluster(tmp_path / "lone", workers=1)
    try:
        ran = dask(lone, tree, "-o", tmp_path / "ours", "--files-per-task", "1")
    finally:
        lone.stop()
    assert ran.returncode == 0, ran.stderr
    levelled = [line.split("'")[1] for line in ran.stdout.splitlines() if "levelled on" in line]
    by_length = sorted(range(len(lengths)), key=lambda i: -lengths[i])
    assert levelled == [str(tree / f"rec{i:02}.wav") for i in by_length]


@pytest.fixture(scope="module")
def long_batch(tmp_path_factory):
    """Files whose levelling towards a target takes a while, and the command line's outputs."""
    folder = tmp_path_factory.mktemp("long")
    tree = folder / "tree"
    tree.mkdir()
    for index in range(18):
        make_recording(tree / f"rec{index:02}.wav", seconds=20 + index, seed=index + 1)
    theirs = folder / "theirs"
    report, done = report_of("level", tree, "-o", theirs, "-q", "-j", "2", *LONG_SETTINGS)
    assert done.returncode == 0, done.stderr
    return tree, theirs, report


LONG_SETTINGS = ("--target", "-16", "--measure")


def run_while(cluster, long_batch, tmp_path, act, *extra):
    """Runs tarvoss-dask on the long batch, does act(cluster) once a worker is busy, and
    returns the run and its report."""
    tree, theirs, their_report = long_batch
    ours = tmp_path / "ours"
    running = dask(cluster, tree, "-o", ours, "-q", "--files-per-task", "1", "--report",
                   tmp_path / "report.json", *LONG_SETTINGS, *extra, background=True)
    try:
        act(cluster)
        stdout, stderr = running.communicate(timeout=120)
    finally:
        if running.poll() is None:
            running.kill()
            running.wait()
    with open(tmp_path / "report.json") as file:
        our_report = json.load(file)
    return running.returncode, stderr, ours, our_report


@pytest.mark.parametrize("what", ["worker_process", "nanny_and_worker"])
def test_a_worker_killed_mid_batch_leaves_every_output_whole_and_identical(
        cluster, long_batch, tmp_path, what):
    tree, theirs, their_report = long_batch
    killed = {}

    def kill_busy_worker(cluster):
        address = cluster.busy_worker()
        pid = cluster.worker_pids()[address]
        killed["address"] = address
        kill(pid, signal.SIGSTOP)  # holds its task where it is, then ends it there
        if what == "nanny_and_worker":
            nanny = next(p for p in cluster.nannies
                         if p.poll() is None and _parent_of(pid) == p.pid)
            kill(nanny.pid)
            cluster.nannies.remove(nanny)
        kill(pid)

    status, stderr, ours, our_report = run_while(cluster, long_batch, tmp_path,
                                                 kill_busy_worker)
    assert status == 0, stderr
    assert_like_the_command_line(ours, theirs, our_report, their_report)
    assert not [name for name in outputs(ours) if ".partial-" in name]
    assert killed["address"] in {w["worker"] for w in our_report["workers"]}
    # The cluster as it was, for the tests after this one.
    if what == "nanny_and_worker":
        cluster.add_worker()
    cluster.wait(3)


def _parent_of(pid):
    with open(f"/proc/{pid}/stat") as stat:
        return int(stat.read().rsplit(")", 1)[1].split()[1])


def test_a_hung_worker_is_overtaken_after_the_task_timeout(cluster, long_batch, tmp_path):
    tree, theirs, their_report = long_batch
    stopped = []

    def stop_busy_worker(cluster):
        pid = cluster.worker_pids()[cluster.busy_worker()]
        stopped.append(pid)
        kill(pid, signal.SIGSTOP)

    try:
        status, stderr, ours, our_report = run_while(cluster, long_batch, tmp_path,
                                                     stop_busy_worker, "--task-timeout", "2")
    finally:
        for pid in stopped:
            kill(pid, signal.SIGCONT)
    assert status == 0, stderr
    assert_like_the_command_line(ours, theirs, our_report, their_report)
    assert our_report["summary"]["resubmitted"] >= 1
    assert not [name for name in outputs(ours) if ".partial-" in name]
    cluster.wait(3)


def test_a_worker_stopped_before_the_batch_is_named_and_gets_no_work(cluster, mixed_tree,
                                                                     tmp_path):
    pids = cluster.worker_pids()
    stopped = sorted(pids)[0]
    kill(pids[stopped], signal.SIGSTOP)
    try:
        ours, theirs = tmp_path / "ours", tmp_path / "theirs"
        their_report, done = report_of("level", "-r", mixed_tree, "-o", theirs, "-q")
        ran = dask(cluster, "-r", mixed_tree, "-o", ours, "-q", "--files-per-task", "1",
                   "--check-timeout", "2", "--report", tmp_path / "report.json")
    finally:
        kill(pids[stopped], signal.SIGCONT)
    assert ran.returncode == done.returncode, ran.stderr
    with open(tmp_path / "report.json") as file:
        our_report = json.load(file)
    assert_like_the_command_line(ours, theirs, our_report, their_report)
    assert [(w["worker"], "did not answer" in w["reason"])
            for w in our_report["blind_workers"]] == [(stopped, True)]
    assert stopped not in {r["worker"] for r in our_report["files"]}


def test_a_worker_that_cannot_see_the_files_gets_none(cluster, mixed_tree, tmp_path):
    """A worker in a mount namespace of its own, where an empty folder hides the test's files:
    the pre-flight names it and it gets no task."""
    probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"],
                           capture_output=True)
    if probe.returncode != 0:
        pytest.skip("mount namespaces need root here: " + probe.stderr.decode().strip())
    # The inputs' and the outputs' folders, not the cluster's.
    hide = " && ".join(f'mount -t tmpfs tmpfs "{folder}"'
                       for folder in (os.path.dirname(str(mixed_tree)), str(tmp_path)))
    blind = cluster.add_worker(
        prefix=("unshare", "--mount", "--propagation", "private", "sh", "-c",
                f'{hide} && exec "$0" "$@"'), name="blind")
    try:
        cluster.wait(4)
        ours, theirs = tmp_path / "ours", tmp_path / "theirs"
        their_report, done = report_of("level", "-r", mixed_tree, "-o", theirs, "-q")
        ran = dask(cluster, "-r", mixed_tree, "-o", ours, "-q", "--files-per-task", "1",
                   "--report", tmp_path / "report.json")
        assert ran.returncode == done.returncode, ran.stderr
        with open(tmp_path / "report.json") as file:
            our_report = json.load(file)
        assert_like_the_command_line(ours, theirs, our_report, their_report)
        blind_workers = our_report["blind_workers"]
        assert len(blind_workers) == 1 and "does not see" in blind_workers[0]["reason"]
        assert blind_workers[0]["worker"] not in {r["worker"] for r in our_report["files"]}
    finally:
        kill(blind.pid, signal.SIGTERM)
        blind.wait(timeout=10)
        cluster.nannies.remove(blind)
        cluster.wait(3)


def test_the_scheduler_lost_mid_batch_ends_with_a_report_and_a_rerun_resumes(long_batch,
                                                                             tmp_path):
    tree, theirs, their_report = long_batch
    (tmp_path / "first").mkdir()
    own = Cluster(tmp_path / "first", workers=1)
    try:
        def kill_scheduler(cluster):
            cluster.busy_worker()
            kill(cluster.scheduler.pid)

        status, stderr, ours, our_report = run_while(own, long_batch, tmp_path,
                                                     kill_scheduler)
    finally:
        own.stop()
    assert status == 3, stderr
    assert "scheduler was lost" in stderr
    summary = our_report["summary"]
    assert summary["not_started"] >= 1 and summary["failed"] == 0
    finished = {os.path.basename(r["output"]) for r in our_report["files"]
                if r["status"] == "levelled"}
    # Whatever is there is whole: what finished, and perhaps a file a worker completed after.
    theirs_out = outputs(theirs)
    for name, data in outputs(ours).items():
        assert ".partial-" not in name and data == theirs_out[name], name
    assert finished <= set(outputs(ours))

    (tmp_path / "second").mkdir()
    again = Cluster(tmp_path / "second", workers=2)
    try:
        rerun = dask(again, tree, "-o", ours, "-q", "--report", tmp_path / "rerun.json",
                     *LONG_SETTINGS, scheduler_file=again.scheduler_file)
    finally:
        again.stop()
    with open(tmp_path / "rerun.json") as file:
        rerun_report = json.load(file)
    assert outputs(ours) == theirs_out
    skipped = {os.path.basename(r["output"]) for r in rerun_report["files"]
               if r["status"] == "skipped"}
    assert finished <= skipped
    assert rerun_report["summary"]["failed"] == 0
    assert rerun.returncode == (1 if skipped else 0), rerun.stderr


def test_unusable_commands_end_with_status_2(cluster, mixed_tree, tmp_path):
    refused = dask(cluster, mixed_tree / "week1" / "talk.wav", "-o", tmp_path, "--curve", "9")
    assert refused.returncode == 2 and "option '--curve'" in refused.stderr
    for folder in ("a", "b"):
        (tmp_path / folder).mkdir()
        (tmp_path / folder / "x.wav").write_bytes(b"RIFF")
    collide = dask(cluster, tmp_path / "a" / "x.wav", tmp_path / "b" / "x.wav", "-o",
                   tmp_path / "out")
    assert collide.returncode == 2, collide.stderr
    assert not os.path.exists(tmp_path / "out")
    # The report is written when the batch is done: a folder it cannot go into is refused first.
    unreported = dask(cluster, mixed_tree / "week1" / "talk.wav", "-o", tmp_path / "out",
                      "--report", tmp_path / "no" / "such" / "r.json")
    assert unreported.returncode == 2, unreported.stderr
    assert (f"option '--report' names '{tmp_path / 'no' / 'such' / 'r.json'}', whose folder "
            f"'{tmp_path / 'no' / 'such'}' does not exist") in unreported.stderr
    assert not os.path.exists(tmp_path / "out")
    nowhere = subprocess.run(
        [DASK, "level", "-r", mixed_tree, "-o", tmp_path / "out", "--scheduler",
         "tcp://127.0.0.1:9", "--connect-timeout", "1"],
        capture_output=True, text=True, timeout=60)
    assert nowhere.returncode == 2 and "no scheduler answers" in nowhere.stderr
