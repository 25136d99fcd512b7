"""One measurement in a fresh interpreter, started by run.py:

    worker.py '{"op": "download", "base": "http://127.0.0.1:PORT/v1.0", ...}'

Sets the engine up (endpoints, a signed-in engine object), then times the operation alone and
reads the process's peak resident memory around it: the peak is reset just before the
operation (/proc/self/clear_refs), so the growth printed is the operation's own. Prints one
JSON object on stdout: {"seconds", "rss_before_kib", "peak_growth_kib", "detail"}.
"""
from __future__ import annotations

import gc
import json
import os
import re
import sys
import time


def _status(key: str) -> int:
    with open("/proc/self/status") as f:
        m = re.search(rf"^{key}:\s+(\d+) kB", f.read(), re.M)
    return int(m.group(1)) if m else 0


def _reset_peak() -> None:
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


def _engine(spec: dict):
    import skygate
    skygate.GRAPH_BASE_URL = spec["base"]
    skygate.MS_TOKEN_URL = spec["origin"] + "/token"
    engine = skygate.OneDriveEngine()
    engine._save_tokens({"access_token": "bench", "expires_in": 3600})
    return skygate, engine


def _list_size(records: list) -> int:
    """The deep size of a returned list: the list, each record with its attribute dictionary,
    and every value the records hold, each distinct object counted once (as sys.getsizeof
    gives them; asking for a record's dictionary makes one where the interpreter keeps the
    attributes without it, so the figure is rather above the true size than below)."""
    seen: set[int] = set()
    total = sys.getsizeof(records)
    for r in records:
        attributes = vars(r)
        total += sys.getsizeof(r) + sys.getsizeof(attributes)
        for v in attributes.values():
            if id(v) not in seen:
                seen.add(id(v))
                total += sys.getsizeof(v)
    return total


def _fail(what: str) -> None:
    raise SystemExit(f"worker: {what}")


def prepare(spec: dict):
    """The operation as a function of no arguments, and a check of what it returned."""
    op = spec["op"]
    if op == "pylist":
        import reference

        def run():
            return reference.list_folder(spec["base"], spec["remote"], "bench")

        def check(items):
            if len(items) != spec["count"]:
                _fail(f"the reference listed {len(items)} items, not {spec['count']}")
            return {"items": len(items), "list_kib": _list_size(items) / 1024}
        return run, check

    skygate, engine = _engine(spec)
    if op.startswith("xl_"):
        import crosslink_ops
        return crosslink_ops.prepare(spec, skygate, engine)
    if op == "download":
        item = skygate.CloudItem(id="big", name=spec["name"], path="/" + spec["name"], is_folder=False,
                                 size=spec["size"], download_url=spec["url"])

        def run():
            return engine.download_item(item, spec["dest"])

        def check(pair):
            if not pair[0]:
                _fail(pair[1])
            return {}
        return run, check
    if op == "upload":
        def run():
            return engine.upload_path(spec["path"], spec["remote"])

        def check(pair):
            if not pair[0]:
                _fail(pair[1])
            return {}
        return run, check
    if op == "list":
        def run():
            return engine.list_folder(spec["remote"])

        def check(pair):
            if not pair[0]:
                _fail(pair[1])
            if len(pair[1]) != spec["count"]:
                _fail(f"list_folder gave {len(pair[1])} items, not {spec['count']}")
            return {"items": len(pair[1]), "list_kib": _list_size(pair[1]) / 1024}
        return run, check
    if op == "small_upload":
        paths = spec["paths"]

        def run():
            return [engine.upload_path(p, spec["remote"]) for p in paths]

        def check(pairs):
            bad = [p for p in pairs if not p[0]]
            if bad:
                _fail(f"{len(bad)} uploads failed, e.g. {bad[0][1]}")
            return {"files": len(pairs)}
        return run, check
    if op == "small_download":
        items = [skygate.CloudItem(id=f"s{i}", name=name, path="/" + name, is_folder=False,
                                   size=spec["size"], download_url=spec["origin"] + "/dl/" + name)
                 for i, name in enumerate(spec["names"])]

        def run():
            return [engine.download_item(item, spec["dest"]) for item in items]

        def check(pairs):
            bad = [p for p in pairs if not p[0]]
            if bad:
                _fail(f"{len(bad)} downloads failed, e.g. {bad[0][1]}")
            return {"files": len(pairs)}
        return run, check
    if op == "fill_history":
        def run():
            for i in range(spec["entries"]):
                engine._append_transfer_record("↑ Yükleme", f"önceki {i}.bin", "16.0 KB", "Başarılı", "/bench")

        return run, lambda _: {}
    _fail(f"unknown operation {op!r}")


def main() -> None:
    spec = json.loads(sys.argv[1])
    run, check = prepare(spec)
    gc.collect()
    before = _status("VmRSS")
    _reset_peak()
    started = time.perf_counter()
    result = run()
    seconds = time.perf_counter() - started
    peak = _status("VmHWM")
    detail = check(result)
    print(json.dumps({"seconds": seconds, "rss_before_kib": before, "peak_growth_kib": max(0, peak - before),
                      "detail": detail}))


if __name__ == "__main__":
    main()
