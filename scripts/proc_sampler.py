"""Samples of Linux processes read from /proc, for the programs that measure
the running saver (run-present, run-soak): CPU time, voluntary context
switches, memory, threads and open files, and the processes themselves by
parent, name or command line. A Wine program is a Linux process and each of
its threads a Linux task, so these are the figures the system itself keeps.

A process that has gone (or never was) reads as nothing: 0 ticks, no
switches, no threads, None for its figures; sampling never fails because a
process ended between two looks.
"""
import os

CLK_TCK = os.sysconf("SC_CLK_TCK")


def _read(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except OSError:
        return None


def _stat_fields(path):
    """The fields of a stat file after the command name (which may hold
    spaces and parentheses): index 0 is the state, 11 and 12 utime and
    stime, 19 the start time."""
    text = _read(path)
    if text is None or ")" not in text:
        return None
    return text.rsplit(")", 1)[1].split()


def cpu_ticks(pid, tid=None):
    """utime + stime in clock ticks (CLK_TCK a second) of a process, or of
    one of its threads; 0 when it is not there."""
    if not pid:
        return 0
    path = "/proc/%d/task/%d/stat" % (pid, tid) if tid else "/proc/%d/stat" % pid
    f = _stat_fields(path)
    return int(f[11]) + int(f[12]) if f else 0


def _status(path):
    text = _read(path)
    if text is None:
        return {}
    fields = {}
    for line in text.splitlines():
        key, _, value = line.partition(":")
        fields[key] = value.strip()
    return fields


def thread_switches(pid):
    """Voluntary context switches of each thread of a process: {tid: count}."""
    counts = {}
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return counts
    for tid in tids:
        value = _status("/proc/%d/task/%s/status" % (pid, tid)).get("voluntary_ctxt_switches")
        if value is not None and value.isdigit():
            counts[int(tid)] = int(value)
    return counts


def voluntary_switches(pid):
    """Voluntary context switches of a process, summed over its threads."""
    return sum(thread_switches(pid).values()) if pid else 0


def memory(pid):
    """The process's memory, threads and open file descriptors:
    {"VmRSS KiB", "RssAnon KiB", "VmData KiB", "threads", "fds"}; None when
    it is not there."""
    status = _status("/proc/%d/status" % pid)
    if not status:
        return None
    figures = {}
    for key in ("VmRSS", "RssAnon", "VmData"):
        if key in status:
            figures[key + " KiB"] = int(status[key].split()[0])
    if "Threads" in status:
        figures["threads"] = int(status["Threads"])
    try:
        figures["fds"] = len(os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return None
    return figures


def command_line(pid):
    """The command line, its arguments joined by spaces; None when gone."""
    text = _read("/proc/%d/cmdline" % pid)
    return None if text is None else text.replace("\0", " ")


def processes():
    """Every process now: (pid, parent pid, name, start time in ticks)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        pid = int(entry)
        f = _stat_fields("/proc/%d/stat" % pid)
        name = _read("/proc/%d/comm" % pid)
        if f and name is not None:
            found.append((pid, int(f[1]), name.strip(), int(f[19])))
    return found


def children(parent, names=None):
    """Pids of the parent's children, oldest first; only those with one of
    the names (the kernel's 15-character process name) when names are
    given."""
    kids = [(start, pid) for pid, ppid, name, start in processes()
            if ppid == parent and (names is None or name in names)]
    return [pid for _, pid in sorted(kids)]


def parent_of(pid):
    """The pid of a process's parent, or None when it is not there."""
    f = _stat_fields("/proc/%d/stat" % pid)
    return int(f[1]) if f else None


def newest(name):
    """The pid of the most recently started process of that name, or None."""
    matches = [(start, pid) for pid, _, n, start in processes() if n == name]
    return max(matches)[1] if matches else None


def is_running(pid):
    """Whether the process is there and not a zombie."""
    f = _stat_fields("/proc/%d/stat" % pid)
    return bool(f) and f[0] != "Z"
