"""Where a distributed batch's time goes: the driver's phases (planning, the workers' checks,
submitting, closing) and each task's way through the cluster (submitted by the driver, begun
and ended on its worker, its result taken by the driver), summed up for the report's
``timing`` object. Times of different processes are compared by the wall clock, which on one
machine is the same clock and across machines is as good as their clocks agree."""

import contextlib
import statistics
import time


def _ms(seconds):
    return round(seconds * 1000.0, 2)


def _spread(values):
    """Median, 90th centile and largest, in milliseconds; None when there are none."""
    if not values:
        return None
    ordered = sorted(values)
    return {"median": _ms(statistics.median(ordered)),
            "p90": _ms(ordered[min(len(ordered) - 1, int(0.9 * len(ordered)))]),
            "max": _ms(ordered[-1])}


class BatchClock:
    def __init__(self):
        self.phases = {}
        self.first_submitted = None
        # Per finished task: (worker, submitted, began, ended, taken), wall-clock seconds.
        self.tasks = []

    def add(self, name, seconds):
        self.phases[name] = self.phases.get(name, 0.0) + seconds

    @contextlib.contextmanager
    def phase(self, name):
        began = time.monotonic()
        try:
            yield
        finally:
            self.add(name, time.monotonic() - began)

    def submitted(self):
        """The wall-clock time of a submission, the first one kept as the batch's start."""
        now = time.time()
        if self.first_submitted is None:
            self.first_submitted = now
        return now

    def task(self, worker, submitted, began, ended):
        self.tasks.append((worker, submitted, began, ended, time.time()))

    def summary(self):
        """The phases in seconds, and of the tasks: how long the first waited for a worker
        after the first submission, each worker's wait from the first submission to its first
        task, the gaps between one task's end and the next one's beginning on a worker, the
        way of a result from its worker to the driver, the part of the workers' time spent
        levelling, how far apart the workers finished their last tasks, and the time from the
        last task's end to its result at the driver."""
        out = {name: round(seconds, 4) for name, seconds in self.phases.items()}
        if not self.tasks or self.first_submitted is None:
            return out
        by_worker = {}
        for worker, _, began, ended, _ in self.tasks:
            by_worker.setdefault(worker, []).append((began, ended))
        gaps, first_waits, last_ends = [], [], []
        busy = 0.0
        for spans in by_worker.values():
            spans.sort()
            first_waits.append(spans[0][0] - self.first_submitted)
            for (_, ended), (began, _) in zip(spans, spans[1:]):
                gaps.append(max(0.0, began - ended))
            busy += sum(ended - began for began, ended in spans)
            last_ends.append(spans[-1][1])
        last_end = max(task[3] for task in self.tasks)
        span = last_end - self.first_submitted
        out.update({
            "tasks": len(self.tasks),
            "workers_used": len(by_worker),
            "first_task_wait_ms": _ms(min(task[2] for task in self.tasks) - self.first_submitted),
            "worker_first_task_wait_ms": _spread(first_waits),
            "gap_between_tasks_ms": _spread(gaps),
            "idle_between_tasks_seconds": round(sum(gaps), 4),
            "task_ms": _spread([task[3] - task[2] for task in self.tasks]),
            "result_to_driver_ms": _spread([task[4] - task[3] for task in self.tasks]),
            "workers_busy_fraction": round(busy / (len(by_worker) * span), 3) if span > 0
            else None,
            "workers_end_spread_ms": _ms(last_end - min(last_ends)),
            "last_result_after_last_end_ms": _ms(max(task[4] for task in self.tasks)
                                                 - last_end),
        })
        return out
