"""Mount-folder commands: preparing the folder with its file-manager bookmark, and the live
folder that uploads new and changed files until Ctrl-C."""
import sys

import crosslink

from app.registry import Area, arg
from app.runner import EXIT_INTERRUPTED

AREA = Area("Bağlama")

# How often `live` looks for a new status text of the watcher.
POLL_SECONDS = 0.2


def _manager(ctx):
    return crosslink.LocalMountManager(ctx.engine())


@AREA.command("mount-prepare", "bağlama klasörünü oluştur ve dosya yöneticisinin yer imlerine ekle")
def mount_prepare(args, ctx) -> int:
    return ctx.report(_manager(ctx).ensure_mount_folder_and_bookmark())


@AREA.command("live", "bağlama klasörünü canlı izle: yeni ve değişen dosyaları OneDrive'a yükle (Ctrl-C ile durur)",
              arg("remote", metavar="ONEDRIVE_KLASÖRÜ", nargs="?", default="/",
                  help="klasörün karşılığı olan OneDrive klasörü (varsayılan: /, kök klasör)"),
              arg("--no-pull", action="store_true",
                  help="başlarken klasörle OneDrive arasında iki yönlü eşitleme yapma (varsayılan: yapılır)"))
def live(args, ctx) -> int:
    manager = _manager(ctx)
    ok, message = manager.start_live_folder_mount(args.remote, initial_pull=not args.no_pull,
                                                  progress_cb=ctx.progress())
    if not ok:
        return ctx.fail(message)
    ctx.console.result(message)
    sys.stdout.flush()
    shown = None
    # Until Ctrl-C: the runner sets ctx.stop and gives the command a moment to end.
    while not ctx.stop.wait(POLL_SECONDS):
        current = manager.last_event_msg
        if current != shown:
            ctx.console.result(current)
            sys.stdout.flush()  # each status line as it comes, also into a pipe or a file
            shown = current
    manager.stop_live_folder_mount()
    return EXIT_INTERRUPTED
