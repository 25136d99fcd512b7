"""The web interface command: `ui` starts the background agent when none runs, and opens its
web interface in the user's browser through a one-time address."""
import os
import pathlib
import subprocess
import sys
import time

import skygate

from app.agent import instance
from app.agent.state_file import read_state
from app.registry import Area, arg
from app.runner import EXIT_INTERRUPTED
from app.web import access

AREA = Area("Arayüz")

# How long `ui` waits for an agent it started to serve the interface.
START_WAIT = 15.0


def _agent_address():
    """The web address of the running agent; None when no agent runs (or it serves none)."""
    if not instance.held_elsewhere():
        return None
    state = read_state() or {}
    if state.get("state") not in ("starting", "running"):
        return None
    web = state.get("web")
    return web if isinstance(web, str) and web.startswith("http://127.0.0.1:") else None


def _start_agent() -> None:
    """The agent in the background, in a session of its own, its output dropped (a systemd
    service started by `agent-install` logs to the journal instead)."""
    here = pathlib.Path(__file__).resolve().parent.parent.parent
    launcher = here / "launcher"
    command = [str(launcher)] if launcher.is_file() and os.access(launcher, os.X_OK) else \
        [sys.executable, "-c", "from app import main; main()"]
    subprocess.Popen(command + ["agent"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL, start_new_session=True, close_fds=True)


@AREA.command("ui", "arka plan ajanını (çalışmıyorsa) başlat ve web arayüzünü tarayıcıda aç; adresini yaz",
              arg("--no-browser", action="store_true",
                  help="tarayıcıyı açma, yalnızca adresleri yaz (varsayılan: tarayıcı açılır)"))
def ui(args, ctx) -> int:
    if not instance.held_elsewhere():
        ctx.console.note("Arka plan ajanı başlatılıyor…")
        _start_agent()
    # A starting agent writes its address once it serves the interface.
    address = _agent_address()
    deadline = time.monotonic() + START_WAIT
    while address is None and time.monotonic() < deadline:
        if ctx.stop.wait(0.2):
            return EXIT_INTERRUPTED
        address = _agent_address()
    if address is None:
        return ctx.fail("Ajanın web arayüzüne ulaşılamadı: ajan çalışmıyor ya da arayüzü sunamadı "
                        "(bağlantı noktası kullanımda olabilir). Durumu için: agent-status")
    once = f"{address}giris?anahtar={access.new_launch_token()}"
    ctx.console.result(f"Web arayüzü: {address}")
    ctx.console.result(f"Tek kullanımlık giriş adresi ({int(access.LAUNCH_LIFETIME)} saniye geçerli): {once}")
    if not args.no_browser:
        ok, message = skygate.open_path(once)
        if not ok:
            ctx.console.error(f"Tarayıcı açılamadı: {message} Giriş adresini tarayıcınıza yapıştırın.")
    return 0
