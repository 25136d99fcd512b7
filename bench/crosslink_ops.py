"""The crosslink side of bench/worker.py: one operation of the second module, prepared in the
worker's fresh interpreter (an engine signed in to the benchmark's Graph-like server, a bridge
or mount manager over it) as a function of no arguments and a check of what it returned.
"""
from __future__ import annotations

import os
import resource
import subprocess
import threading
import time


def _fail(what: str) -> None:
    raise SystemExit(f"worker: {what}")


def _target(crosslink, spec: dict):
    t = spec["target"]
    return crosslink.MultiCloudTarget(id="bench", name="bench", provider=t["provider"], host_or_path=t["host"],
                                      port=t.get("port", 0), username=t.get("user", ""),
                                      secret_or_token=t.get("password", ""))


def _pair_ok(pair) -> dict:
    if not pair[0]:
        _fail(str(pair[1]))
    return {}


def _cpu() -> float:
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime + r.ru_stime


def _thread_cpu(tid: int) -> float:
    """Seconds a thread of this process has run (its scheduler statistics, in nanoseconds)."""
    with open(f"/proc/self/task/{tid}/schedstat") as f:
        return int(f.read().split()[0]) / 1e9


def _watch(crosslink, skygate, engine, spec: dict):
    """Starts the live folder over a tree of unchanged files and measures its watcher: the CPU
    of its first pass over the tree (a whole pass), the process's CPU while nothing changes,
    and the files it uploads once some change."""
    mount = spec["mount"]
    manager = crosslink.LocalMountManager(engine)
    manager.mount_dir = mount

    wanted = {os.path.basename(p) for p in spec["touch"] + spec["new"]}

    def uploaded() -> list[str]:
        return [h.filename for h in engine.load_transfer_history() if h.filename in wanted]

    before = len(uploaded())  # the history of earlier rounds

    def run():
        t = time.perf_counter()
        ok, msg = manager.start_live_folder_mount("/bench/live", initial_pull=False)
        baseline = time.perf_counter() - t
        if not ok:
            _fail(msg)
        tid = manager._watcher_thread.native_id
        # The first pass comes one cycle (4 s) after the start: its CPU is the watcher thread's
        # from the moment it wakes until it is quiet again.
        start_cpu = _thread_cpu(tid)
        deadline = time.monotonic() + 30
        while _thread_cpu(tid) - start_cpu < 0.002 and time.monotonic() < deadline:
            time.sleep(0.005)
        woke = time.perf_counter()
        last, last_change = _thread_cpu(tid), time.perf_counter()
        while time.perf_counter() - last_change < 0.3 and time.monotonic() < deadline:
            time.sleep(0.005)
            now = _thread_cpu(tid)
            if now != last:
                last, last_change = now, time.perf_counter()
        pass_cpu = last - start_cpu
        pass_wall = last_change - woke
        # Nothing changes: the process's CPU over a few cycles.
        idle_from, idle_cpu0 = time.perf_counter(), _cpu()
        time.sleep(spec["idle_seconds"])
        idle = (_cpu() - idle_cpu0) / (time.perf_counter() - idle_from)
        # Some files change and some are new: each is uploaded once, within two cycles.
        for p in spec["touch"]:
            os.utime(p, (time.time() + 10, time.time() + 10))
        for p in spec["new"]:
            os.makedirs(os.path.dirname(p), exist_ok=True)
            with open(p, "wb") as f:
                f.write(b"new")
        time.sleep(9)
        manager.stop_live_folder_mount()
        return {"baseline_s": baseline, "pass_cpu_s": pass_cpu, "pass_wall_s": pass_wall, "idle_cpu": idle}

    def check(res):
        names = uploaded()
        return dict(res, uploads=len(names) - before, distinct_uploads=len(set(names)), expected=len(wanted))
    return run, check


def _serve(crosslink, engine, spec: dict):
    """Starts the local WebDAV server over the engine on a port of the benchmark's and times
    one request to it by a client in a process of its own: curl with the given config, or the
    given command (bench/put_client.py), which writes out the same four figures. The time is
    the client's own (to the first byte of the reply and to the last); the worker's peak memory
    growth is the server's."""
    crosslink.WEBDAV_PORT = spec["port"]
    manager = crosslink.LocalMountManager(engine)
    ok, msg = manager.start_webdav_server(desktop_mount=False)
    if not ok:
        _fail(msg)
    command = spec.get("command") or ["curl", "-K", spec["curl_config"]]

    def run():
        return subprocess.run(command, stdout=subprocess.PIPE, text=True)

    def check(out):
        manager.stop_webdav_server()
        if out.returncode != 0:
            _fail(f"the client failed against the local server (exit status {out.returncode})")
        code, size, first, total = out.stdout.split()
        if int(code) not in spec["expect"]:
            _fail(f"the local server answered {code}")
        return {"code": int(code), "bytes": int(float(size)), "first_byte_s": float(first), "total_s": float(total)}
    return run, check


def prepare(spec: dict, skygate, engine):
    import crosslink
    op = spec["op"]
    bridge = crosslink.MultiCloudBridgeEngine(engine)
    if op in ("xl_list", "xl_list_again"):
        target = _target(crosslink, spec)

        def run():
            return bridge.list_target_directory(target, spec["remote"])

        def check(pair):
            if not pair[0]:
                _fail(str(pair[1]))
            if len(pair[1]) != spec["count"]:
                _fail(f"the listing gave {len(pair[1])} entries, not {spec['count']}")
            return {"items": len(pair[1])}
        return run, check
    if op == "xl_pywebdav":
        import reference_webdav
        t = spec["target"]

        def run():
            return reference_webdav.list_folder(t["host"], spec["remote"], t["user"], t["password"])

        def check(items):
            if len(items) != spec["count"]:
                _fail(f"the reference listed {len(items)} entries, not {spec['count']}")
            return {"items": len(items)}
        return run, check
    if op == "xl_download":
        target = _target(crosslink, spec)
        fn = bridge._webdav_download_file if spec["target"]["provider"] == "webdav" else bridge._ftp_download_file
        return (lambda: fn(target, spec["remote"], spec["dest"])), _pair_ok
    if op == "xl_upload":
        target = _target(crosslink, spec)
        fn = bridge._webdav_upload_file if spec["target"]["provider"] == "webdav" else bridge._ftp_upload_file
        return (lambda: fn(target, spec["path"], spec["remote"])), _pair_ok
    if op == "xl_cross_backup":
        target = _target(crosslink, spec)

        def run():
            return bridge.run_cross_backup(target, spec["remote"], spec["subfolder"], "target_to_onedrive")

        def check(pair):
            if not pair[0]:
                _fail(str(pair[1]))
            return {"summary": pair[1]}
        return run, check
    if op == "xl_upload_folder":
        return (lambda: engine.upload_path(spec["path"], spec["remote"])), _pair_ok
    if op == "xl_serve":
        return _serve(crosslink, engine, spec)
    if op == "xl_watch":
        return _watch(crosslink, skygate, engine, spec)
    _fail(f"unknown operation {op!r}")
