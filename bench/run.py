"""The benchmark suite of both engines: transfers and listings against local servers, the live
folder's watcher and cross backups, each side by side with a reference measured in the same
run (scenarios 1-4: skygate, bench/run.py; 5-10: crosslink, bench/crosslink_scenarios.py).

    bench/run                         # builds the release install, then runs this file
    python3 bench/run.py [--modules DIR] [--rounds 3] [--scenarios 1,2,...,10] [-v]

Everything happens on 127.0.0.1 in a temporary folder under /tmp (removed at the end), with a
HOME of the benchmark's own. Each engine measurement runs in a fresh interpreter
(bench/worker.py) so that its peak memory is its own; engine and reference runs alternate
(A B A B ...) and the figures are medians. See bench/README.md for what each line means.
"""
from __future__ import annotations

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from bench.crosslink_scenarios import CrosslinkScenarios  # noqa: E402
from bench.server import uploaded_item_id  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
MIB = 1 << 20
CHUNK = 5 * MIB  # the engine's upload session chunk


def fail(message: str) -> None:
    raise SystemExit(f"bench: {message}")


def default_modules() -> str:
    for d in (os.environ.get("SKYGATE_MODULES"), os.path.join(REPO, "build", "install"),
              os.path.join(REPO, "build", "release", "modules")):
        if d and any(n.startswith("skygate.") and n.endswith(".so") for n in _listdir(d)):
            return d
    fail("no built skygate module: run scripts/build (or pass --modules DIR)")


def _listdir(d: str) -> list[str]:
    try:
        return os.listdir(d)
    except OSError:
        return []


def machine() -> str:
    """CPU model and count, and the file system the work folder is on."""
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            model = next((line.split(":", 1)[1].strip() for line in f if line.startswith("model name")), model)
    except OSError:
        pass
    fs = "?"
    try:
        with open("/proc/mounts") as f:
            mounts = [line.split() for line in f]
        best = max((m for m in mounts if "/tmp".startswith(m[1].rstrip("/") + "/") or m[1] == "/tmp"),
                   key=lambda m: len(m[1]), default=None)
        if best:
            fs = f"{best[2]} on {best[0]}"
    except OSError:
        pass
    return f"{os.cpu_count()} CPUs ({model}), /tmp: {fs}"


def median(values: list[float]) -> float:
    return statistics.median(values)


class Bench:
    def __init__(self, args: argparse.Namespace, work: str) -> None:
        self.args = args
        self.work = work
        self.files = os.path.join(work, "files")     # what the server sends
        self.dest = os.path.join(work, "dest")       # where downloads land, engine and curl alike
        self.home = os.path.join(work, "home")
        for d in (self.files, self.dest, self.home):
            os.makedirs(d)
        self.env = dict(os.environ)
        self.env.update(HOME=self.home, PYTHONPATH=os.pathsep.join([args.modules, REPO]),
                        PYTHONDONTWRITEBYTECODE="1",
                        # no Secret Service: the token store falls back to its owner-only file
                        DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(work, "no-bus"))
        for var in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "http_proxy", "HTTP_PROXY",
                    "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
            self.env.pop(var, None)
        self.server: subprocess.Popen | None = None
        self.origin = ""
        self.base = ""
        self.curl_start = 0.0
        self.lines: list[str] = []
        self.results: dict[str, dict] = {}

    # --- set-up -------------------------------------------------------------------------------
    def start_server(self) -> None:
        self.server = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "server.py"), "--files", self.files, "--items",
             str(self.args.items)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=self.env)
        line = self.server.stdout.readline().split()
        if len(line) != 2 or line[0] != "READY":
            fail("the benchmark server did not start")
        self.origin = line[1]
        self.base = self.origin + "/v1.0"

    def stop_server(self) -> None:
        if self.server is None:
            return
        self.server.stdin.close()
        try:
            self.server.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()

    def measure_curl_start(self) -> None:
        """What starting curl costs: taken off every curl run's wall time."""
        runs = []
        for _ in range(5):
            t = time.perf_counter()
            subprocess.run(["curl", "--version"], stdout=subprocess.DEVNULL, check=True)
            runs.append(time.perf_counter() - t)
        self.curl_start = median(runs)

    def make_file(self, path: str, size: int) -> None:
        block = os.urandom(min(size, MIB))
        with open(path, "wb") as f:
            left = size
            while left > 0:
                piece = block[:left]
                f.write(piece)
                left -= len(piece)
                block = block[1:] + block[:1]  # no two blocks alike

    # --- runs ---------------------------------------------------------------------------------
    def worker(self, spec: dict) -> dict:
        spec = dict(spec, base=self.base, origin=self.origin)
        out = subprocess.run([sys.executable, os.path.join(HERE, "worker.py"), json.dumps(spec)],
                             env=self.env, cwd=self.work, stdout=subprocess.PIPE, text=True)
        if out.returncode != 0:
            fail(f"the engine run {spec['op']} failed (exit status {out.returncode})")
        return json.loads(out.stdout.strip().splitlines()[-1])

    def curl(self, config: list[str], expect: int | set[int], codes_only: bool = True,
             own_time: bool = False) -> dict:
        """One curl invocation (several transfers over one connection when the config holds
        several); returns its wall time without curl's start-up. With `codes_only` false, each
        transfer writes out its status and its byte count, and "bytes" is their sum. With
        `own_time`, each transfer writes out its time_total last, and the time returned is
        their sum: curl's own clock, from the start of the transfer to its last byte, which
        leaves out the start-up and the exit of the process better than a subtraction does."""
        path = os.path.join(self.work, "curl.conf")
        with open(path, "w") as f:
            f.write("\n".join(config) + "\n")
        t = time.perf_counter()
        out = subprocess.run(["curl", "-K", path], stdout=subprocess.PIPE, text=True, env=self.env)
        seconds = time.perf_counter() - t - self.curl_start
        if out.returncode != 0:
            fail(f"curl failed (exit status {out.returncode})")
        per = (1 if codes_only else 2) + (1 if own_time else 0)
        words = [float(c) for c in out.stdout.split()]
        rows = [words[i:i + per] for i in range(0, len(words), per)]
        codes = [int(r[0]) for r in rows]
        wanted = expect if isinstance(expect, set) else {expect}
        if not codes or any(c not in wanted for c in codes):
            fail(f"curl got statuses {sorted(set(codes))}, expected {sorted(wanted)}")
        if own_time:
            seconds = sum(r[-1] for r in rows)
        return {"seconds": seconds, "transfers": len(codes),
                "bytes": 0 if codes_only else sum(int(r[1]) for r in rows)}

    def server_stats(self, reset: bool = False) -> dict:
        req = urllib.request.Request(self.origin + ("/stats/reset" if reset else "/stats"),
                                     method="POST" if reset else "GET")
        with urllib.request.urlopen(req) as r:
            return json.loads(r.read() or b"{}")

    def quiet_disk(self) -> None:
        """The same start for every run: the last run's file gone, its dirty pages written."""
        for name in os.listdir(self.dest):
            p = os.path.join(self.dest, name)
            shutil.rmtree(p) if os.path.isdir(p) else os.remove(p)
        os.sync()

    def alternate(self, name: str, runs: dict, rounds: int | None = None,
                  turn: bool = False) -> dict[str, list[dict]]:
        """Runs every side once per round, in the given order (A B A B ...), `rounds` times
        (--rounds when not given). With `turn`, every other round runs the sides the other way
        round (A B, B A, ...), so that neither side always runs on the other's heels."""
        got: dict[str, list[dict]] = {k: [] for k in runs}
        for r in range(rounds or self.args.rounds):
            order = list(runs.items())
            for side, fn in (order[::-1] if turn and r % 2 else order):
                self.quiet_disk()
                res = fn()
                got[side].append(res)
                if self.args.verbose:
                    print(f"    [{name} round {r + 1}] {side}: {json.dumps(res)}", flush=True)
        self.quiet_disk()
        return got

    # --- output -------------------------------------------------------------------------------
    def say(self, text: str) -> None:
        self.lines.append(text)
        print(text, flush=True)

    def figure(self, label: str, value: str, ref: str = "", ratio: float | None = None, target: str = "",
               ok: bool | None = None) -> None:
        parts = [f"  {label:<36}{value:<22}"]
        parts.append(f"{ref:<24}")
        parts.append(f"ratio {ratio:5.2f}   " if ratio is not None else " " * 14)
        if target:
            parts.append(f"target {target:<10} {'ok' if ok else 'MISSED'}")
        self.say("".join(parts).rstrip())

    # --- scenarios ----------------------------------------------------------------------------
    def scenario_download(self) -> None:
        size = self.args.size_mib * MIB
        name = "big.bin"
        url = f"{self.origin}/dl/{name}"
        self.say(f"1. download of a {size / MIB:.0f} MiB file: download_item against curl -o "
                 f"into the same folder (median of {self.args.rounds})")
        target = os.path.join(self.dest, name)
        config = [f'url = "{url}"', f'output = "{target}"', "silent", 'write-out = "%{http_code}\\n"']

        def curl_then_fsync() -> dict:
            """curl, then a flush to disk: what a durable download would cost (the engine's
            downloads are consistent: renamed into place without a flush, as curl leaves them)."""
            res = self.curl(config, 200)
            t = time.perf_counter()
            fd = os.open(target, os.O_RDONLY)
            try:
                os.fsync(fd)
            finally:
                os.close(fd)
            return dict(res, seconds=res["seconds"] + time.perf_counter() - t)

        got = self.alternate("download", {
            "engine": lambda: self.worker({"op": "download", "name": name, "size": size, "url": url,
                                           "dest": self.dest}),
            "curl": lambda: self.curl(config, 200),
            "curl+fsync": curl_then_fsync,
        })
        eng = size / median([r["seconds"] for r in got["engine"]]) / MIB
        ref = size / median([r["seconds"] for r in got["curl"]]) / MIB
        durable = size / median([r["seconds"] for r in got["curl+fsync"]]) / MIB
        mem = median([r["peak_growth_kib"] for r in got["engine"]]) / 1024
        self.figure("download throughput", f"engine {eng:7.0f} MiB/s", f"curl {ref:7.0f} MiB/s", eng / ref,
                    ">= 0.95", eng / ref >= 0.95)
        self.figure("for comparison: curl -o, then fsync", "", f"curl+fsync {durable:5.0f} MiB/s")
        self.figure("download peak memory growth", f"engine {mem:7.1f} MiB", "", None, "< 32 MiB", mem < 32)
        self.results["download"] = {"engine_mib_s": eng, "curl_mib_s": ref, "curl_fsync_mib_s": durable,
                                    "ratio": eng / ref, "peak_growth_mib": mem,
                                    "runs": got}

    def scenario_upload(self) -> None:
        size = self.args.size_mib * MIB
        src = os.path.join(self.files, "big.bin")
        chunks_dir = os.path.join(self.work, "chunks")
        os.makedirs(chunks_dir, exist_ok=True)
        ranges = []
        with open(src, "rb") as f:
            for n, start in enumerate(range(0, size, CHUNK)):
                data = f.read(CHUNK)
                piece = os.path.join(chunks_dir, f"{n:05d}")
                with open(piece, "wb") as out:
                    out.write(data)
                ranges.append((piece, start, start + len(data) - 1))
        self.say(f"2. upload of a {size / MIB:.0f} MiB file through an upload session ({len(ranges)} chunks "
                 f"of 5 MiB): upload_path against curl sending the same chunks over one connection "
                 f"(median of {self.args.rounds})")

        def curl_run() -> dict:
            req = urllib.request.Request(f"{self.base}/me/drive/root:/bench/big.bin:/createUploadSession",
                                         data=b'{"item": {"@microsoft.graph.conflictBehavior": "replace"}}',
                                         headers={"Authorization": "Bearer bench",
                                                  "Content-Type": "application/json"}, method="POST")
            with urllib.request.urlopen(req) as r:
                upload_url = json.loads(r.read())["uploadUrl"]
            config = ["silent", 'write-out = "%{http_code}\\n"']
            for i, (piece, first, last) in enumerate(ranges):
                if i:
                    config.append("next")
                config += [f'url = "{upload_url}"', f'upload-file = "{piece}"', 'output = "/dev/null"',
                           f'header = "Content-Range: bytes {first}-{last}/{size}"', 'header = "Expect:"',
                           "silent", 'write-out = "%{http_code}\\n"']
            res = self.curl(config, {201, 202})
            if res["transfers"] != len(ranges):
                fail("curl sent the wrong number of chunks")
            return res

        got = self.alternate("upload", {
            "engine": lambda: self.worker({"op": "upload", "path": src, "remote": "/bench"}),
            "curl": curl_run,
        })
        shutil.rmtree(chunks_dir)
        eng = size / median([r["seconds"] for r in got["engine"]]) / MIB
        ref = size / median([r["seconds"] for r in got["curl"]]) / MIB
        mem = median([r["peak_growth_kib"] for r in got["engine"]]) / 1024
        self.figure("upload throughput", f"engine {eng:7.0f} MiB/s", f"curl {ref:7.0f} MiB/s", eng / ref,
                    ">= 0.90", eng / ref >= 0.9)
        self.figure("upload peak memory growth", f"engine {mem:7.1f} MiB", "", None, "< 32 MiB", mem < 32)
        self.results["upload"] = {"engine_mib_s": eng, "curl_mib_s": ref, "ratio": eng / ref,
                                  "peak_growth_mib": mem, "runs": got}

    def scenario_listing(self) -> None:
        count = self.args.items
        remote = "/bench/big"
        pages = (count + 499) // 500
        first = f"{self.base}/me/drive/root:{remote}:/children?$top=500&$expand=thumbnails"
        urls = [first] + [f"{first}&$skiptoken={n}" for n in range(1, pages)]
        # The server builds the pages on the first request: not part of any measurement.
        with urllib.request.urlopen(urllib.request.Request(first, headers={"Authorization": "Bearer bench"})) as r:
            r.read()
        self.say(f"3. listing of a folder of {count} items ({pages} pages of 500): list_folder against the "
                 f"same pages fetched by curl and against plain Python (median of {self.args.rounds})")
        config = ["globoff", "silent", 'write-out = "%{http_code}\\n"']
        for i, u in enumerate(urls):
            if i:
                config += ["next", "globoff", "silent", 'write-out = "%{http_code}\\n"']
            config += [f'url = "{u}"', 'output = "/dev/null"', 'header = "Authorization: Bearer bench"',
                       'header = "Accept: application/json"']
        spec = {"remote": remote, "count": count}
        got = self.alternate("listing", {
            "engine": lambda: self.worker(dict(spec, op="list")),
            "curl": lambda: self.curl(config, 200),
            "python": lambda: self.worker(dict(spec, op="pylist")),
        })
        eng, raw, py = (median([r["seconds"] for r in got[k]]) for k in ("engine", "curl", "python"))
        mem_eng = median([r["peak_growth_kib"] for r in got["engine"]]) / 1024
        mem_py = median([r["peak_growth_kib"] for r in got["python"]]) / 1024
        list_eng = median([r["detail"]["list_kib"] for r in got["engine"]]) / 1024
        list_py = median([r["detail"]["list_kib"] for r in got["python"]]) / 1024
        self.figure("listing time vs raw page fetch", f"engine {eng * 1000:7.0f} ms", f"curl {raw * 1000:7.0f} ms",
                    eng / raw, "<= 3.00", eng / raw <= 3.0)
        self.figure("listing time vs plain Python", f"engine {eng * 1000:7.0f} ms",
                    f"python {py * 1000:7.0f} ms", eng / py, "< 1.00", eng / py < 1.0)
        self.figure("listing peak memory growth", f"engine {mem_eng:7.1f} MiB", f"python {mem_py:7.1f} MiB",
                    mem_eng / mem_py, "< 1.00", mem_eng < mem_py)
        self.figure("peak growth vs the returned list", f"engine {mem_eng:7.1f} MiB", f"list {list_eng:7.1f} MiB",
                    mem_eng / list_eng, "<= 1.20", mem_eng <= 1.2 * list_eng)
        self.figure("size of the returned list", f"engine {list_eng:7.1f} MiB", f"python {list_py:7.1f} MiB",
                    list_eng / list_py)
        self.results["listing"] = {"engine_s": eng, "curl_s": raw, "python_s": py, "ratio_raw": eng / raw,
                                   "ratio_python": eng / py, "engine_peak_mib": mem_eng,
                                   "python_peak_mib": mem_py, "engine_list_mib": list_eng,
                                   "python_list_mib": list_py, "runs": got}

    def scenario_small_files(self) -> None:
        n = self.args.small_files
        size = self.args.small_kib * 1024
        names = [f"s{i:05d}.bin" for i in range(n)]
        paths = [os.path.join(self.files, name) for name in names]
        for p in paths:
            self.make_file(p, size)
        remote = "/bench/small"
        # A full history (250 entries) from the start, as after any day of use.
        self.worker({"op": "fill_history", "entries": 250})
        self.say(f"4. {n} files of {self.args.small_kib} KiB uploaded, then downloaded, one by one: the "
                 f"engine against curl doing the same requests over one connection (median of {self.args.rounds})")

        up_config = []
        down_config = []
        for i, (name, p) in enumerate(zip(names, paths)):
            if i:
                up_config.append("next")
                down_config.append("next")
            common = ["silent", 'write-out = "%{http_code}\\n"', 'header = "Authorization: Bearer bench"',
                      'header = "Accept: application/json"']
            up_config += common + [f'url = "{self.base}/me/drive/root:{remote}/{name}:/content"',
                                   f'upload-file = "{p}"', 'output = "/dev/null"', 'header = "Expect:"',
                                   'header = "Content-Type: application/octet-stream"']
            # The file's time follows the content, as the engine sends it.
            up_config += ["next"] + common + [
                f'url = "{self.base}/me/drive/items/{uploaded_item_id(f"{remote}/{name}")}"', 'request = "PATCH"',
                'data = "{\\"fileSystemInfo\\": {\\"lastModifiedDateTime\\": \\"2024-05-01T12:00:00Z\\"}}"',
                'header = "Content-Type: application/json"', 'output = "/dev/null"']
            down_config += ["silent", 'write-out = "%{http_code}\\n"', f'url = "{self.origin}/dl/{name}"',
                            f'output = "{os.path.join(self.dest, name)}"']

        def with_server_time(fn):
            def run() -> dict:
                self.server_stats(reset=True)
                res = fn()
                s = self.server_stats()
                return dict(res, server_busy=s["busy_seconds"], server_requests=s["requests"])
            return run

        got = self.alternate("small files", {
            "engine up": with_server_time(lambda: self.worker({"op": "small_upload", "paths": paths,
                                                                "remote": remote})),
            "curl up": with_server_time(lambda: self.curl(up_config, {200, 201})),
            "engine down": with_server_time(lambda: self.worker({"op": "small_download", "names": names,
                                                                  "size": size, "dest": self.dest})),
            "curl down": with_server_time(lambda: self.curl(down_config, 200)),
        })
        for p in paths:
            os.remove(p)
        out = {}
        for kind in ("up", "down"):
            eng = median([r["seconds"] for r in got[f"engine {kind}"]]) / n * 1e6
            ref = median([r["seconds"] for r in got[f"curl {kind}"]]) / n * 1e6
            srv = median([r["server_busy"] / max(1, r["server_requests"]) for r in got[f"curl {kind}"]]) * 1e6
            what = "upload" if kind == "up" else "download"
            self.figure(f"{what} per file", f"engine {eng:7.0f} us", f"curl {ref:7.0f} us", eng / ref)
            self.figure(f"{what}: engine cost above curl", f"{eng - ref:+7.0f} us/file",
                        f"server {srv:5.0f} us/request")
            out[kind] = {"engine_us": eng, "curl_us": ref, "server_us": srv, "above_curl_us": eng - ref}
        self.results["small_files"] = dict(out, runs=got)


def main() -> None:
    ap = argparse.ArgumentParser(description="Benchmarks of the skygate engine against references.")
    ap.add_argument("--modules", default=None, help="folder holding the built skygate module "
                    "(default: $SKYGATE_MODULES, build/install, build/release/modules)")
    ap.add_argument("--rounds", type=int, default=3, help="runs of each side per scenario (median quoted)")
    ap.add_argument("--scenarios", default="1,2,3,4,5,6,7,8,9,10,11,12", help="which scenarios, e.g. 1,3")
    ap.add_argument("--size-mib", type=int, default=1024, help="file size of scenarios 1, 2, 5, 6 and 11")
    ap.add_argument("--items", type=int, default=100_000, help="folder size of scenario 3")
    ap.add_argument("--small-files", type=int, default=2000, help="file count of scenario 4")
    ap.add_argument("--small-kib", type=int, default=16, help="file size of scenario 4")
    ap.add_argument("--target-items", type=int, default=10_000,
                    help="folder size of the target listings and the local server's PROPFIND (7, 8, 12)")
    ap.add_argument("--watch-files", type=int, default=100_000, help="files under the watched folder (9)")
    ap.add_argument("--watch-folders", type=int, default=1000, help="folders they are spread over (9)")
    ap.add_argument("--idle-seconds", type=float, default=8.0, help="how long the watcher's idle CPU is taken (9)")
    ap.add_argument("--json", help="also write the figures and every run to this file")
    ap.add_argument("-v", "--verbose", action="store_true", help="print every run")
    args = ap.parse_args()
    args.modules = os.path.abspath(args.modules or default_modules())
    if shutil.which("curl") is None:
        fail("curl is needed as the reference")
    wanted = {int(s) for s in args.scenarios.split(",") if s.strip()}

    work = tempfile.mkdtemp(prefix="skygate-bench-", dir="/tmp")
    os.chmod(work, 0o755)  # the peers' workers (www-data) reach their folders through it
    bench = Bench(args, work)
    xl = CrosslinkScenarios(bench)
    try:
        print(f"skygate benchmarks: {machine()}\n  modules {args.modules}, work folder {work}", flush=True)
        if wanted & {1, 2, 5, 6, 11}:
            bench.make_file(os.path.join(bench.files, "big.bin"), args.size_mib * MIB)
        bench.start_server()
        bench.measure_curl_start()
        xl.start_peers(dav=bool(wanted & {5, 7}), ftp=bool(wanted & {6, 8}))
        steps = {1: bench.scenario_download, 2: bench.scenario_upload, 3: bench.scenario_listing,
                 4: bench.scenario_small_files, 5: lambda: xl.transfers(5, "webdav"),
                 6: lambda: xl.transfers(6, "ftp"), 7: lambda: xl.webdav_listing(7), 8: lambda: xl.ftp_listing(8),
                 9: lambda: xl.watcher(9), 10: lambda: xl.cross_backup(10), 11: lambda: xl.local_transfers(11),
                 12: lambda: xl.local_propfind(12)}
        for k in sorted(wanted):
            steps[k]()
        if args.json:
            with open(args.json, "w") as f:
                json.dump({"cpus": os.cpu_count(), "curl_start_s": bench.curl_start, "lines": bench.lines,
                           "results": bench.results}, f, indent=2)
    finally:
        xl.stop_peers()
        bench.stop_server()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
