"""The scenarios of the second module (crosslink), run by bench/run.py beside the first
module's: storage-target transfers and listings against real servers started on 127.0.0.1
(Apache mod_dav; vsftpd, or where it cannot start the FTP server of the test peers), the live
folder's watcher against `find -newer`, and a cross backup of small files against uploading
the same folder.

Each engine run is a fresh interpreter (bench/worker.py, ops of bench/crosslink_ops.py); the
sides alternate and the figures are medians, as in run.py.
"""
from __future__ import annotations

import json
import os
import resource
import secrets
import shutil
import socket
import subprocess
import sys
import time
import urllib.request

from tests.support.peers.ftp import FtpPeer
from tests.support.peers.vsftpd import PeerUnavailable, VsftpdPeer
from tests.support.peers.webdav import ApacheDav

MIB = 1 << 20
PUT_CLIENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "put_client.py")
USER, PASSWORD = "bench", "bench-parola"
_WORDS = ["rapor", "Fatura", "tatil", "Şubat", "özet", "İstanbul", "çizim", "Ürün", "ağaç", "Görsel"]


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def median(values):
    values = sorted(values)
    n = len(values)
    return values[n // 2] if n % 2 else (values[n // 2 - 1] + values[n // 2]) / 2


class CrosslinkScenarios:
    def __init__(self, bench) -> None:
        self.b = bench
        self.args = bench.args
        self.dav: ApacheDav | None = None
        self.ftp: VsftpdPeer | FtpPeer | None = None
        self.ftp_server = ""

    # --- peers ----------------------------------------------------------------------------
    def start_peers(self, dav: bool, ftp: bool) -> None:
        if dav:
            self.dav = ApacheDav(user=USER, password=PASSWORD).start()
        if ftp:
            self.start_ftp()

    def start_ftp(self) -> None:
        """vsftpd, a server written for speed; pyftpdlib (a Python server, the tests' peer)
        where vsftpd cannot be started, with the reason printed."""
        folder = os.path.join(self.b.work, "ftp")
        os.makedirs(folder)
        try:
            # A system account for the run's length: its password is drawn anew each run.
            self.ftp_password = secrets.token_urlsafe(18)
            self.ftp = VsftpdPeer(folder, password=self.ftp_password).__enter__()
            self.ftp_server = "vsftpd"
            return
        except PeerUnavailable as e:
            print(f"  (vsftpd not used: {e}; the FTP peer is pyftpdlib)", flush=True)
        self.ftp_password = PASSWORD
        self.ftp = FtpPeer(folder, user=USER, password=PASSWORD).__enter__()
        self.ftp_server = "pyftpdlib"

    def ftp_writable(self, path: str) -> None:
        """Makes a folder under the FTP root writable by the FTP login."""
        os.makedirs(path, exist_ok=True)
        if isinstance(self.ftp, VsftpdPeer):
            self.ftp.own(path)

    def stop_peers(self) -> None:
        if self.dav:
            self.dav.stop()
        if self.ftp:
            self.ftp.__exit__(None, None, None)

    def dav_target(self) -> dict:
        return {"provider": "webdav", "host": self.dav.url, "user": USER, "password": PASSWORD}

    def ftp_target(self) -> dict:
        return {"provider": "ftp", "host": "127.0.0.1", "port": self.ftp.port, "user": self.ftp.user,
                "password": self.ftp_password}

    def curl_auth(self, user: str = USER, password: str = PASSWORD) -> list[str]:
        return [f'user = "{user}:{password}"']

    def fill_folder(self, folder: str, count: int, owner=None) -> None:
        os.makedirs(folder, exist_ok=True)
        for i in range(count):
            name = f"{_WORDS[i % len(_WORDS)]} {i:05d}.{('jpg', 'pdf', 'txt', 'mp4')[i % 4]}"
            with open(os.path.join(folder, name), "wb") as f:
                f.write(b"x" * (i % 97))
        if owner:
            for name in os.listdir(folder):
                os.chown(os.path.join(folder, name), *owner)
            os.chown(folder, *owner)

    def listing_rounds(self) -> int:
        """The target listings take a fraction of a second and move by tens of per cent from
        one run to the next on a shared machine: they get at least 9 rounds."""
        return max(self.args.rounds, 9)

    # --- 5, 6: transfers of 1 GiB ------------------------------------------------------------
    def transfers(self, number: int, kind: str) -> None:
        size = self.args.size_mib * MIB
        src = os.path.join(self.b.files, "big.bin")
        auth = self.curl_auth()
        if kind == "webdav":
            self.dav.mkdir("up")
            shutil.copyfile(src, self.dav.path("big.bin"))
            self.dav._own(self.dav.path("big.bin"))
            target, server = self.dav_target(), "Apache mod_dav"
            url = self.dav.url
        else:
            self.ftp_writable(os.path.join(self.ftp.root, "up"))
            shutil.copyfile(src, os.path.join(self.ftp.root, "big.bin"))
            target, server = self.ftp_target(), self.ftp_server
            url = f"ftp://127.0.0.1:{self.ftp.port}"
            auth = self.curl_auth(self.ftp.user, self.ftp_password)
        self.b.say(f"{number}. {kind} target transfers of a {size / MIB:.0f} MiB file with {server}: the bridge's "
                   f"download and upload against curl -o and curl -T (median of {self.args.rounds})")
        dest = os.path.join(self.b.dest, "big.bin")
        down_cfg = auth + [f'url = "{url}/big.bin"', f'output = "{dest}"', "silent",
                           'write-out = "%{response_code}\\n"']
        up_cfg = auth + [f'url = "{url}/up/big.bin"', f'upload-file = "{src}"', 'output = "/dev/null"',
                         "silent", 'write-out = "%{response_code}\\n"', 'header = "Expect:"']
        ok_down = {200, 226}
        ok_up = {201, 204, 226}
        uploaded = self.dav.path("up/big.bin") if kind == "webdav" else os.path.join(self.ftp.root, "up", "big.bin")

        def fresh(run):
            """The upload before is removed first: a server truncates or replaces the file it
            stores over, and no run should pay for freeing the blocks of the one before."""
            def go():
                if os.path.exists(uploaded):
                    os.remove(uploaded)
                    os.sync()
                return run()
            return go

        # The downloads alternate, then the uploads: each run then comes after a run of the
        # same kind, and the disk has the same to do before either side (a fixed order of all
        # four put every engine upload after two files removed and every curl upload after one).
        got = self.b.alternate(f"{kind} downloads", {
            "engine down": lambda: self.b.worker({"op": "xl_download", "target": target, "remote": "/big.bin",
                                                  "dest": dest}),
            "curl down": lambda: self.b.curl(down_cfg, ok_down),
        })
        got.update(self.b.alternate(f"{kind} uploads", {
            "engine up": fresh(lambda: self.b.worker({"op": "xl_upload", "target": target, "path": src,
                                                      "remote": "/up"})),
            "curl up": fresh(lambda: self.b.curl(up_cfg, ok_up)),
        }))
        out = {}
        for way, label in (("down", "download"), ("up", "upload")):
            eng = size / median([r["seconds"] for r in got[f"engine {way}"]]) / MIB
            ref = size / median([r["seconds"] for r in got[f"curl {way}"]]) / MIB
            mem = median([r["peak_growth_kib"] for r in got[f"engine {way}"]]) / 1024
            self.b.figure(f"{label} throughput", f"engine {eng:7.0f} MiB/s", f"curl {ref:7.0f} MiB/s", eng / ref)
            self.b.figure(f"{label} peak memory growth", f"engine {mem:7.1f} MiB", "", None, "< 32 MiB", mem < 32)
            out[way] = {"engine_mib_s": eng, "curl_mib_s": ref, "ratio": eng / ref, "peak_growth_mib": mem}
        self.b.results[f"{kind}_transfers"] = dict(out, runs=got)

    # --- 7: WebDAV listing ------------------------------------------------------------------
    def webdav_listing(self, number: int) -> None:
        count = self.args.target_items
        self.fill_folder(self.dav.path("list"), count, self.dav._owner)
        url = self.dav.url + "/list"
        cfg = self.curl_auth() + [f'url = "{url}"', 'request = "PROPFIND"', 'header = "Depth: 1"',
                                  'output = "/dev/null"', "silent",
                                  'write-out = "%{response_code} %{size_download} %{time_total}\\n"']
        size = [0]
        rounds = self.listing_rounds()

        def curl_run() -> dict:
            res = self.b.curl(cfg, 207, codes_only=False, own_time=True)
            size[0] = res["bytes"]
            return res

        spec = {"target": self.dav_target(), "remote": "/list", "count": count}
        self.b.say(f"{number}. WebDAV target listing of a folder of {count} files (Apache mod_dav): "
                   f"list_target_directory against curl's PROPFIND and plain Python (median of {rounds})")
        got = self.b.alternate("webdav listing", {
            "engine": lambda: self.b.worker(dict(spec, op="xl_list")),
            "curl": curl_run,
            "python": lambda: self.b.worker(dict(spec, op="xl_pywebdav")),
        }, rounds)
        eng, raw, py = (median([r["seconds"] for r in got[k]]) for k in ("engine", "curl", "python"))
        mem_eng = median([r["peak_growth_kib"] for r in got["engine"]]) / 1024
        mem_py = median([r["peak_growth_kib"] for r in got["python"]]) / 1024
        self.b.figure(f"listing time ({size[0] / 1e6:.1f} MB reply)", f"engine {eng * 1000:7.0f} ms",
                      f"curl {raw * 1000:7.0f} ms", eng / raw, "<= 1.50", eng / raw <= 1.5)
        self.b.figure("listing time vs plain Python", f"engine {eng * 1000:7.0f} ms", f"python {py * 1000:7.0f} ms",
                      eng / py)
        self.b.figure("listing peak memory growth", f"engine {mem_eng:7.1f} MiB", f"python {mem_py:7.1f} MiB",
                      mem_eng / mem_py, "< 1.00", mem_eng < mem_py)
        self.b.results["webdav_listing"] = {"engine_s": eng, "curl_s": raw, "python_s": py, "reply_bytes": size[0],
                                            "engine_peak_mib": mem_eng, "python_peak_mib": mem_py, "runs": got}

    # --- 8: FTP listing -----------------------------------------------------------------------
    def ftp_listing(self, number: int) -> None:
        count = self.args.target_items
        self.fill_folder(os.path.join(self.ftp.root, "list"), count)
        cfg = self.curl_auth(self.ftp.user, self.ftp_password) + [f'url = "ftp://127.0.0.1:{self.ftp.port}/list/"',
                                               'output = "/dev/null"', "silent",
                                               'write-out = "%{response_code} %{time_total}\\n"']
        spec = {"target": self.ftp_target(), "remote": "/list", "count": count}
        rounds = self.listing_rounds()
        self.b.say(f"{number}. FTP target listing of a folder of {count} files ({self.ftp_server}): "
                   f"list_target_directory against curl's LIST (median of {rounds})")
        got = self.b.alternate("ftp listing", {
            "engine": lambda: self.b.worker(dict(spec, op="xl_list")),
            "curl": lambda: self.b.curl(cfg, 226, own_time=True),
        }, rounds)
        eng, raw = (median([r["seconds"] for r in got[k]]) for k in ("engine", "curl"))
        mem = median([r["peak_growth_kib"] for r in got["engine"]]) / 1024
        self.b.figure("listing time", f"engine {eng * 1000:7.0f} ms", f"curl {raw * 1000:7.0f} ms", eng / raw,
                      "<= 1.30", eng / raw <= 1.3)
        self.b.figure("listing peak memory growth", f"engine {mem:7.1f} MiB")
        self.b.results["ftp_listing"] = {"engine_s": eng, "curl_s": raw, "ratio": eng / raw, "engine_peak_mib": mem,
                                         "runs": got}

    # --- 9: the watcher -----------------------------------------------------------------------
    def watcher(self, number: int) -> None:
        folders, per = self.args.watch_folders, self.args.watch_files // self.args.watch_folders
        root = os.path.join(self.b.work, "live")
        t = time.perf_counter()
        for d in range(folders):
            folder = os.path.join(root, f"klasör {d:04d}")
            os.makedirs(folder)
            for i in range(per):
                with open(os.path.join(folder, f"f{d:04d}-{i:03d}.txt"), "wb") as f:
                    f.write(b"x")
        made = time.perf_counter() - t
        stamp = os.path.join(self.b.work, "stamp")
        with open(stamp, "wb"):
            pass
        future = time.time() + 3600
        os.utime(stamp, (future, future))
        touch = [os.path.join(root, f"klasör {d:04d}", f"f{d:04d}-{7:03d}.txt") for d in range(0, folders, folders // 10)]
        new = [os.path.join(root, "yeni klasör", f"yeni-{i}.txt") for i in range(3)] + \
              [os.path.join(root, "klasör 0000", "yeni-tek.txt")]
        self.b.say(f"{number}. live folder watcher over {folders * per} unchanged files in {folders} folders "
                   f"(made in {made:.1f} s): a whole pass against find -newer, CPU while nothing changes, "
                   f"then {len(touch)} files changed and {len(new)} new (median of {self.args.rounds})")

        def children_cpu() -> float:
            # To the microsecond, where os.times() gives whole clock ticks (10 ms) of each.
            r = resource.getrusage(resource.RUSAGE_CHILDREN)
            return r.ru_utime + r.ru_stime

        def find_run() -> dict:
            before = children_cpu()
            t = time.perf_counter()
            out = subprocess.run(["find", root, "-newer", stamp], stdout=subprocess.PIPE, check=True)
            wall = time.perf_counter() - t
            cpu = children_cpu() - before
            if out.stdout:
                raise SystemExit("bench: find -newer found files newer than the stamp")
            return {"seconds": wall, "cpu": cpu}

        def watch_run() -> dict:
            for p in new:
                if os.path.exists(p):
                    os.remove(p)
            res = self.b.worker({"op": "xl_watch", "mount": root, "idle_seconds": self.args.idle_seconds,
                                 "touch": touch, "new": new})
            return dict(res, seconds=res["detail"]["pass_wall_s"])

        got = self.b.alternate("watcher", {"engine": watch_run, "find": find_run})
        d = [r["detail"] for r in got["engine"]]
        pass_cpu = median([x["pass_cpu_s"] for x in d])
        pass_wall = median([x["pass_wall_s"] for x in d])
        base = median([x["baseline_s"] for x in d])
        idle = median([x["idle_cpu"] for x in d])
        find_wall = median([r["seconds"] for r in got["find"]])
        find_cpu = median([r["cpu"] for r in got["find"]])
        self.b.figure("whole pass (CPU of the watcher)", f"engine {pass_cpu * 1000:7.0f} ms",
                      f"find {find_cpu * 1000:7.0f} ms CPU", pass_cpu / find_cpu, "<= 1.10", pass_cpu <= 1.1 * find_cpu)
        self.b.figure("whole pass (wall)", f"engine {pass_wall * 1000:7.0f} ms", f"find {find_wall * 1000:7.0f} ms",
                      pass_wall / find_wall)
        self.b.figure("baseline scan at the start (wall)", f"engine {base * 1000:7.0f} ms")
        self.b.figure("CPU while nothing changes", f"engine {idle * 100:7.2f} % of a core", "", None, "near 0",
                      idle < 0.01)
        ups = [(x["distinct_uploads"], x["uploads"], x["expected"]) for x in d]
        self.b.figure("changed and new files uploaded", f"{ups[0][0]} of {ups[0][2]} ({ups[0][1]} uploads)", "", None,
                      "each once", all(u[0] == u[2] == u[1] for u in ups))
        self.b.results["watcher"] = {"pass_cpu_s": pass_cpu, "pass_wall_s": pass_wall, "find_wall_s": find_wall,
                                     "find_cpu_s": find_cpu, "baseline_s": base, "idle_cpu": idle, "runs": got}
        shutil.rmtree(root)

    # --- 11, 12: the local WebDAV server ------------------------------------------------------
    def serve(self, spec: dict, lines: list[str], expect: set[int]) -> dict:
        """One curl request to the local server in a fresh worker (the server's process); its
        time is curl's own, from the start to the last byte of the reply."""
        port = free_port()
        lines = [line.replace("{port}", str(port)) for line in lines]
        config = os.path.join(self.b.work, "serve.conf")
        with open(config, "w") as f:
            f.write("\n".join(lines + ["silent", 'write-out = "%{response_code} %{size_download} '
                                        '%{time_starttransfer} %{time_total}\\n"']) + "\n")
        res = self.b.worker(dict(spec, op="xl_serve", port=port, curl_config=config, expect=sorted(expect)))
        return dict(res, seconds=res["detail"]["total_s"])

    def serve_put_client(self, src: str) -> dict:
        """The same with bench/put_client.py sending `src` as the PUT's body (its own clock)."""
        port = free_port()
        command = [sys.executable, PUT_CLIENT, f"http://127.0.0.1:{port}/bench/up/big.bin", src]
        res = self.b.worker({"op": "xl_serve", "port": port, "command": command, "expect": [201, 204]})
        return dict(res, seconds=res["detail"]["total_s"])

    def upload_session(self, remote: str) -> str:
        """The address of a new upload session of the drive server for `remote`."""
        req = urllib.request.Request(f"{self.b.base}/me/drive/root:{remote}:/createUploadSession",
                                     data=b'{"item": {"@microsoft.graph.conflictBehavior": "replace"}}',
                                     headers={"Authorization": "Bearer bench", "Content-Type": "application/json"},
                                     method="POST")
        with urllib.request.urlopen(req) as r:
            return json.loads(r.read())["uploadUrl"]

    def straight_into_drive(self, src: str, client: str) -> dict:
        """A client's own ceiling: `src` sent by it in one request straight into an upload
        session of the drive server (no local server between), its own clock."""
        size = os.path.getsize(src)
        url = self.upload_session("/bench/up/big.bin")
        content_range = f"Content-Range: bytes 0-{size - 1}/{size}"
        if client == "curl":
            return self.b.curl([f'url = "{url}"', f'upload-file = "{src}"', 'output = "/dev/null"',
                                f'header = "{content_range}"', 'header = "Expect:"', "silent",
                                'write-out = "%{http_code} %{time_total}\\n"'], 201, own_time=True)
        out = subprocess.run([sys.executable, PUT_CLIENT, url, src, content_range], stdout=subprocess.PIPE,
                             text=True, env=self.b.env)
        code, _, _, total = out.stdout.split()
        if out.returncode != 0 or int(code) != 201:
            raise SystemExit(f"bench: put_client straight into the drive server failed ({out.returncode}, {code})")
        return {"seconds": float(total)}

    def local_transfers(self, number: int) -> None:
        size = self.args.size_mib * MIB
        src = os.path.join(self.b.files, "big.bin")
        self.b.say(f"{number}. local WebDAV server: GET and PUT of a {size / MIB:.0f} MiB file against curl straight "
                   f"from the drive server and upload_path alone (median of {self.args.rounds})")
        get = ['url = "http://127.0.0.1:{port}/bench/big.bin"', 'output = "/dev/null"']
        put = [f'upload-file = "{src}"', 'url = "http://127.0.0.1:{port}/bench/up/big.bin"', 'output = "/dev/null"']
        direct = [f'url = "{self.b.origin}/dl/big.bin"', 'output = "/dev/null"', "silent",
                  'write-out = "%{response_code} %{time_total}\\n"']

        def through_server(lines, expect):
            return lambda: self.serve({}, lines, expect)

        got = self.b.alternate("local server transfers", {
            "server get": through_server(get, {200}),
            "curl direct": lambda: self.b.curl(direct, 200, own_time=True),
            "server put": through_server(put, {201, 204}),
            "upload_path": lambda: self.b.worker({"op": "upload", "path": src, "remote": "/bench/up"}),
            "curl into the drive": lambda: self.straight_into_drive(src, "curl"),
            "server put, put_client": lambda: self.serve_put_client(src),
            "put_client into the drive": lambda: self.straight_into_drive(src, "put_client"),
        })
        get_s, direct_s, put_s, up_s, curl_ceiling_s, fast_put_s, fast_ceiling_s = (
            median([r["seconds"] for r in got[k]])
            for k in ("server get", "curl direct", "server put", "upload_path", "curl into the drive",
                      "server put, put_client", "put_client into the drive"))
        first = median([r["detail"]["first_byte_s"] for r in got["server get"]])
        mem_get = median([r["peak_growth_kib"] for r in got["server get"]]) / 1024
        mem_put = median([r["peak_growth_kib"] for r in got["server put"] + got["server put, put_client"]]) / 1024
        rate = lambda s: size / s / MIB  # noqa: E731
        self.b.figure("GET throughput", f"server {rate(get_s):7.0f} MiB/s", f"direct {rate(direct_s):7.0f} MiB/s",
                      direct_s / get_s, ">= 0.90", direct_s / get_s >= 0.9)
        self.b.figure("GET first byte", f"after {first * 1000:7.1f} ms", f"last byte {get_s * 1000:7.0f} ms", None,
                      "before the end", first < get_s / 2)
        self.b.figure("GET peak memory growth", f"server {mem_get:7.1f} MiB", "", None, "< 32 MiB", mem_get < 32)
        self.b.figure("PUT throughput (curl -T)", f"server {rate(put_s):7.0f} MiB/s",
                      f"upload_path {rate(up_s):5.0f} MiB/s", up_s / put_s, ">= 0.80", up_s / put_s >= 0.8)
        self.b.figure("  curl -T alone, into the drive", f"curl   {rate(curl_ceiling_s):7.0f} MiB/s",
                      f"upload_path {rate(up_s):5.0f} MiB/s", up_s / curl_ceiling_s)
        self.b.figure("PUT throughput (put_client)", f"server {rate(fast_put_s):7.0f} MiB/s",
                      f"upload_path {rate(up_s):5.0f} MiB/s", up_s / fast_put_s, ">= 0.80", up_s / fast_put_s >= 0.8)
        self.b.figure("  put_client alone, into the drive", f"client {rate(fast_ceiling_s):7.0f} MiB/s",
                      f"upload_path {rate(up_s):5.0f} MiB/s", up_s / fast_ceiling_s)
        self.b.figure("PUT peak memory growth", f"server {mem_put:7.1f} MiB", "", None, "< 32 MiB", mem_put < 32)
        self.b.results["local_transfers"] = {"get_s": get_s, "direct_s": direct_s, "first_byte_s": first,
                                             "put_s": put_s, "upload_path_s": up_s,
                                             "curl_into_drive_s": curl_ceiling_s, "put_client_s": fast_put_s,
                                             "put_client_into_drive_s": fast_ceiling_s, "get_peak_mib": mem_get,
                                             "put_peak_mib": mem_put, "runs": got}

    def local_propfind(self, number: int) -> None:
        count = self.args.target_items
        folder = f"/bench/items-{count}"
        rounds = self.listing_rounds()
        self.b.say(f"{number}. local WebDAV server: PROPFIND of Depth 1 of a folder of {count} items against "
                   f"list_folder of the same folder (median of {rounds})")
        lines = [f'url = "http://127.0.0.1:{{port}}{folder}/"', 'request = "PROPFIND"', 'header = "Depth: 1"',
                 'output = "/dev/null"']
        got = self.b.alternate("local server propfind", {
            "server": lambda: self.serve({}, lines, {207}),
            "list_folder": lambda: self.b.worker({"op": "list", "remote": folder, "count": count,
                                                  "base": self.b.base, "origin": self.b.origin}),
        }, rounds)
        srv, ref = (median([r["seconds"] for r in got[k]]) for k in ("server", "list_folder"))
        size = median([r["detail"]["bytes"] for r in got["server"]])
        mem = median([r["peak_growth_kib"] for r in got["server"]]) / 1024
        self.b.figure(f"PROPFIND time ({size / 1e6:.1f} MB reply)", f"server {srv * 1000:7.0f} ms",
                      f"list_folder {ref * 1000:5.0f} ms", srv / ref, "<= 1.50", srv / ref <= 1.5)
        self.b.figure("PROPFIND peak memory growth", f"server {mem:7.1f} MiB")
        self.b.results["local_propfind"] = {"server_s": srv, "list_folder_s": ref, "reply_bytes": size,
                                            "server_peak_mib": mem, "runs": got}

    # --- 10: cross backup of small files ------------------------------------------------------
    def cross_backup(self, number: int) -> None:
        n, size = self.args.small_files, self.args.small_kib * 1024
        disk = os.path.join(self.b.work, "disk")
        folder = os.path.join(disk, "small")
        os.makedirs(folder)
        for i in range(n):
            self.b.make_file(os.path.join(folder, f"s{i:05d}.bin"), size)
        target = {"provider": "usb_disk", "host": disk}
        # The cross backup lists the drive folder first (what it holds already is not copied
        # again): the server's folder named items-N holds N items, here as many as the run
        # copies, none of them of the same name. Both sides upload below it. A last line shows
        # the run into a folder of the server's --items (the listing of a large folder).
        remote = f"/bench/xb/items-{n}"
        large = self.args.items
        self.b.worker({"op": "fill_history", "entries": 250})
        # A run of 2,000 small files moves by tens of per cent from one minute to the next on a
        # shared machine, both sides alike: the cost per file is the median of each round's
        # difference between the two sides, run one after the other in turns, over 9 rounds at
        # least.
        rounds = self.listing_rounds()
        self.b.say(f"{number}. cross backup of {n} files of {self.args.small_kib} KiB from a disk target to a "
                   f"drive folder of {n} other items against upload_path of the same folder "
                   f"(median of {rounds}, sides in turns)")
        got = self.b.alternate("cross backup", {
            "engine": lambda: self.b.worker({"op": "xl_cross_backup", "target": target, "remote": remote,
                                             "subfolder": "/small"}),
            "upload_path": lambda: self.b.worker({"op": "xl_upload_folder", "path": folder, "remote": remote}),
        }, rounds, turn=True)
        got.update(self.b.alternate("cross backup", {
            "engine, large folder": lambda: self.b.worker({"op": "xl_cross_backup", "target": target,
                                                           "remote": "/bench/xb", "subfolder": "/small"}),
        }))
        eng, ref, big = (median([r["seconds"] for r in got[k]]) / n * 1e6
                         for k in ("engine", "upload_path", "engine, large folder"))
        cost = median([(a["seconds"] - b["seconds"]) / n * 1e6 for a, b in zip(got["engine"], got["upload_path"])])
        self.b.figure("per file", f"engine {eng:7.0f} us", f"upload_path {ref:5.0f} us", eng / ref)
        self.b.figure("cross backup cost above upload_path", f"{cost:+7.0f} us/file", "", None, "<= +35",
                      cost <= 35)
        self.b.figure(f"into a folder of {large} items", f"engine {big:7.0f} us", f"upload_path {ref:5.0f} us",
                      big / ref)
        self.b.results["cross_backup"] = {"engine_us": eng, "upload_path_us": ref, "cost_us": cost,
                                          "large_folder_us": big, "large_folder_items": large, "runs": got}
        shutil.rmtree(disk)
