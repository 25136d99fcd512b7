"""Storage-target commands: the stored targets, adding and removing one.

Targets are read and written only through crosslink's store operations (`load_targets`,
`save_targets`); a target's secret goes to the desktop's secret store (or, without one, to an
owner-only file beside the target file), never into the target file, and is never shown."""
import getpass
import json
import secrets
import sys

import crosslink

from app.registry import Area, arg

AREA = Area("Hedefler")

PROVIDERS = ("usb_disk", "yandex_disk", "webdav", "ftp", "sftp", "google_drive")


def _bridge(ctx):
    return crosslink.MultiCloudBridgeEngine(ctx.engine())


def _store_is_unreadable(loaded) -> bool:
    """Whether the target file holds more than the store handed out (a file it cannot read,
    or items after a bad one): saving over it would destroy the user's targets."""
    try:
        with open(crosslink.MULTICLOUD_FILE, encoding="utf-8") as f:
            data = json.load(f)
    except FileNotFoundError:
        return False
    except (OSError, ValueError):
        return True
    return not isinstance(data, list) or len(data) != len(loaded)


def _read_secret() -> str:
    """The secret without echo on a terminal; otherwise the first line of standard input."""
    if sys.stdin is not None and sys.stdin.isatty():
        return getpass.getpass("Parola veya erişim anahtarı (yoksa boş bırakın): ")
    line = sys.stdin.readline() if sys.stdin is not None else ""
    return line.rstrip("\r\n")


@AREA.command("targets", "kayıtlı depolama hedeflerini listele (parolalar gösterilmez)")
def targets(args, ctx) -> int:
    stored = _bridge(ctx).load_targets()
    if not stored:
        ctx.console.note("Kayıtlı depolama hedefi yok.")
    for t in stored:
        where = t.host_or_path + (f":{t.port}" if t.port else "")
        user = f" ({t.username})" if t.username else ""
        ctx.console.result(f"{t.id}: {t.name} — {t.provider_label}\n    {where}{user}")
    return 0


def add_target(bridge, name, provider, host_or_path, port=0, username="", secret="", remote_root="/"):
    """Stores a new target, its secret apart: (True, its id) or (False, why not)."""
    stored = bridge.load_targets()
    if _store_is_unreadable(stored):
        return False, f"Depolama hedefleri dosyası okunamadı, üzerine yazılmadı: {crosslink.MULTICLOUD_FILE}"
    if provider not in PROVIDERS:
        return False, f"Bilinmeyen sağlayıcı: {provider}"
    target_id = "tgt_" + secrets.token_hex(4)
    stored.append(crosslink.MultiCloudTarget(id=target_id, name=name, provider=provider,
                                             host_or_path=host_or_path, port=port,
                                             username=username, secret_or_token=secret,
                                             remote_root=remote_root))
    bridge.save_targets(stored)
    return True, target_id


def remove_target(bridge, target_id):
    """Removes a stored target and its secret (the target's files stay): (True, message) or
    (False, why not)."""
    stored = bridge.load_targets()
    if _store_is_unreadable(stored):
        return False, f"Depolama hedefleri dosyası okunamadı, üzerine yazılmadı: {crosslink.MULTICLOUD_FILE}"
    kept = [t for t in stored if t.id != target_id]
    if len(kept) == len(stored):
        return False, f"'{target_id}' kimlikli depolama hedefi bulunamadı."
    bridge.save_targets(kept)
    return True, f"'{target_id}' depolama hedefi silindi."


def find_target(bridge, target_id):
    """The stored target of that id, or None."""
    for t in bridge.load_targets():
        if t.id == target_id:
            return t
    return None


@AREA.command("target-add", "yeni bir depolama hedefi ekle ve kimliğini yaz; parola ekrana yazılmadan sorulur",
              arg("name", metavar="AD", help="hedefin görünen adı"),
              arg("provider", metavar="SAĞLAYICI", choices=PROVIDERS,
                  help="hedefin türü: " + ", ".join(PROVIDERS)),
              arg("host_or_path", metavar="ADRES",
                  help="diskin bağlama klasörü, WebDAV adresi ya da sunucunun adı (sağlayıcıya göre)"),
              arg("--port", metavar="PORT", type=int, default=0, help="sunucu bağlantı noktası (varsayılan: 0, protokolün standardı)"),
              arg("--username", metavar="KULLANICI", default="", help="hesap adı (varsayılan: boş)"),
              arg("--remote-root", metavar="KÖK", default="/", help="hedefteki kök klasör (varsayılan: /)"))
def target_add(args, ctx) -> int:
    bridge = _bridge(ctx)
    if _store_is_unreadable(bridge.load_targets()):
        return ctx.fail(f"Depolama hedefleri dosyası okunamadı, üzerine yazılmadı: {crosslink.MULTICLOUD_FILE}")
    ok, result = add_target(bridge, args.name, args.provider, args.host_or_path, args.port, args.username,
                            _read_secret(), args.remote_root)
    if not ok:
        return ctx.fail(result)
    ctx.console.result(f"'{args.name}' depolama hedefi eklendi: {result}")
    return 0


@AREA.command("target-remove", "bir depolama hedefini ve saklanan parolasını sil (hedefteki dosyalara dokunulmaz)",
              arg("target_id", metavar="HEDEF", help="hedefin kimliği ('targets' komutunun yazdığı)"))
def target_remove(args, ctx) -> int:
    return ctx.report(remove_target(_bridge(ctx), args.target_id))


def _target(ctx, bridge, target_id):
    target = find_target(bridge, target_id)
    if target is None:
        ctx.fail(f"'{target_id}' kimlikli depolama hedefi bulunamadı.")
    return target


TARGET = arg("target_id", metavar="HEDEF", help="hedefin kimliği ('targets' komutunun yazdığı)")


@AREA.command("disks", "takılı harici diskleri ve sistem diskini listele")
def disks(args, ctx) -> int:
    found = _bridge(ctx).scan_external_disks()
    if not found:
        ctx.console.note("Harici disk bulunamadı.")
    for d in found:
        kind = "çıkarılabilir" if d.is_removable else "yerel"
        ctx.console.result(f"{d.name}: {d.label} — {d.model} ({d.transport}, {kind})\n"
                           f"    {d.mountpoint}  boyut {d.size_str}, boş {d.avail_str}, dolu {d.use_pct}")
    return 0


@AREA.command("target-list", "bir depolama hedefindeki klasörü listele",
              TARGET, arg("path", metavar="YOL", nargs="?", default="/", help="hedefteki klasör (varsayılan: /)"))
def target_list(args, ctx) -> int:
    bridge = _bridge(ctx)
    target = _target(ctx, bridge, args.target_id)
    if target is None:
        return 1
    ok, payload = bridge.list_target_directory(target, args.path)
    if not ok:
        return ctx.fail(payload)
    if not payload:
        ctx.console.note("Klasör boş.")
    for item in payload:
        mark = "📁" if item.is_folder else "  "
        ctx.console.result(f"{mark} {item.name}  {item.size_human}  {item.modified_str}".rstrip())
    return 0


@AREA.command("cross-backup", "bir OneDrive klasörünün dosyalarını bir depolama hedefine ya da tersine kopyala",
              TARGET,
              arg("onedrive_folder", metavar="ONEDRIVE_KLASÖRÜ", help="OneDrive'daki klasör (ör. /Belgeler)"),
              arg("target_folder", metavar="HEDEF_KLASÖRÜ", help="hedefteki klasör (ör. /Yedek)"),
              arg("direction", metavar="YÖN", choices=("onedrive_to_target", "target_to_onedrive"),
                  help="onedrive_to_target: OneDrive'dan hedefe; target_to_onedrive: hedeften OneDrive'a"))
def cross_backup(args, ctx) -> int:
    bridge = _bridge(ctx)
    target = _target(ctx, bridge, args.target_id)
    if target is None:
        return 1
    failures = []
    outcome = bridge.run_cross_backup(target, args.onedrive_folder, args.target_folder, args.direction,
                                      progress_cb=ctx.progress(), failures=failures)
    return ctx.report_run(outcome, failures)
