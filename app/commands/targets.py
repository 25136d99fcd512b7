"""Storage-target commands: the stored targets, adding (after a check of the target) and
removing one, disks, listings and cross backups.

Targets are read and written only through crosslink's store operations (`load_targets`,
`save_targets`); a target's secret goes to the desktop's secret store (or, without one, to an
owner-only file beside the target file), never into the target file, and is never shown.
Every path the user gives for a target lies inside the target's root folder (`remote_root`):
the command line puts the root in front of it for listings and cross backups."""
import getpass
import json
import secrets
import sys

import crosslink

from app import texts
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


class PathFault(Exception):
    """A path that would leave the target's root folder."""


def _parts(path) -> list:
    parts = [p for p in str(path).split("/") if p not in ("", ".")]
    if ".." in parts:
        raise PathFault(f"'{texts.visible(path)}': '..' bir hedef yolunda kullanılamaz; yollar hedefin kök klasörüne göredir.")
    return parts


def root_folder(text) -> str:
    """A root folder as it is stored: one leading "/", no trailing one, no empty or "." part."""
    return "/" + "/".join(_parts(text))


def target_path(target, path) -> str:
    """`path` (relative to the target's root, "/" being the root) as a path of the target."""
    root = target.remote_root if isinstance(target.remote_root, str) else "/"
    return "/" + "/".join(_parts(root) + _parts(path))


@AREA.command("targets", "kayıtlı depolama hedeflerini listele (parolalar gösterilmez)")
def targets(args, ctx) -> int:
    stored = _bridge(ctx).load_targets()
    if not stored:
        ctx.console.note("Kayıtlı depolama hedefi yok.")
    for t in stored:
        where = texts.visible(t.host_or_path) + (f":{t.port}" if t.port else "")
        user = f" ({texts.visible(t.username)})" if t.username else ""
        root = f", kök klasör {texts.visible(t.remote_root)}" if t.remote_root not in ("", "/") else ""
        ctx.console.result(f"{texts.visible(t.id)}: {texts.visible(t.name)} — {texts.visible(t.provider_label)}\n"
                           f"    {where}{user}{root}")
    return 0


def new_target(name, provider, host_or_path, port=0, username="", secret="", remote_root="/"):
    """The record of a target not stored yet, with a new id and its root folder in the stored
    form: (record, None) or (None, why not)."""
    if provider not in PROVIDERS:
        return None, f"Bilinmeyen sağlayıcı: {provider}"
    try:
        root = root_folder(remote_root)
    except PathFault as e:
        return None, str(e)
    return crosslink.MultiCloudTarget(id="tgt_" + secrets.token_hex(4), name=name, provider=provider,
                                      host_or_path=host_or_path, port=port, username=username,
                                      secret_or_token=secret, remote_root=root), None


def store_target(bridge, target):
    """Stores a new target record, its secret apart: (True, its id) or (False, why not)."""
    stored = bridge.load_targets()
    if _store_is_unreadable(stored):
        return False, f"Depolama hedefleri dosyası okunamadı, üzerine yazılmadı: {crosslink.MULTICLOUD_FILE}"
    stored.append(target)
    bridge.save_targets(stored)
    return True, target.id


def add_target(bridge, name, provider, host_or_path, port=0, username="", secret="", remote_root="/"):
    """Stores a new target, its secret apart: (True, its id) or (False, why not)."""
    target, problem = new_target(name, provider, host_or_path, port, username, secret, remote_root)
    if target is None:
        return False, problem
    return store_target(bridge, target)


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
              arg("--remote-root", metavar="KÖK", default="/",
                  help="hedefteki kök klasör: listeleme ve çapraz yedeklemede bütün yollar buna göredir "
                       "(varsayılan: /)"),
              arg("--no-check", action="store_true",
                  help="hedefi denetlemeden kaydet: oturum açma ve kök klasöre ulaşma denenmez "
                       "(varsayılan: kaydetmeden önce denetlenir)"))
def target_add(args, ctx) -> int:
    bridge = _bridge(ctx)
    if _store_is_unreadable(bridge.load_targets()):
        return ctx.fail(f"Depolama hedefleri dosyası okunamadı, üzerine yazılmadı: {crosslink.MULTICLOUD_FILE}")
    target, problem = new_target(args.name, args.provider, args.host_or_path, args.port, args.username,
                                 _read_secret(), args.remote_root)
    if target is None:
        return ctx.fail(problem)
    if not args.no_check:
        ctx.console.note(f"'{texts.visible(args.name)}' denetleniyor...")
        reason, message = bridge.check_target(target)
        if reason == "read_only":
            ctx.console.warning(message)
        elif reason != "ok":
            return ctx.fail(f"{message} Hedef kaydedilmedi (denetlemeden kaydetmek için: --no-check).")
    ok, result = store_target(bridge, target)
    if not ok:
        return ctx.fail(result)
    ctx.console.result(f"'{texts.visible(args.name)}' depolama hedefi eklendi: {result}")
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
    bridge = _bridge(ctx)
    for d in found:
        kind = "çıkarılabilir" if d.is_removable else "yerel"
        ctx.console.result(f"{texts.visible(d.name)}: {texts.visible(d.label)} — {texts.visible(d.model)} "
                           f"({texts.visible(d.transport)}, {kind})\n"
                           f"    {texts.visible(d.mountpoint)}  {_usage(bridge, d)}")
    return 0


def _usage(bridge, disk) -> str:
    """The file system's figures as df gives them: size = used + free + what is kept for the
    system; the share is of the space users can have (used + free), rounded up."""
    try:
        u = bridge.disk_usage(disk.mountpoint)
    except OSError:
        return "boyut ve boş alan okunamadı"
    shown = (f"boyut {texts.size(u['total'])}, dolu {texts.size(u['used'])} ({texts.percent(u['use_percent'])}), "
             f"boş {texts.size(u['available'])}")
    if u["reserved"]:
        shown += f", sisteme ayrılmış {texts.size(u['reserved'])}"
    return shown


@AREA.command("target-list", "bir depolama hedefindeki klasörü listele",
              TARGET, arg("path", metavar="YOL", nargs="?", default="/",
                          help="hedefteki klasör, hedefin kök klasörüne göre (varsayılan: /, kök klasör)"))
def target_list(args, ctx) -> int:
    bridge = _bridge(ctx)
    target = _target(ctx, bridge, args.target_id)
    if target is None:
        return 1
    try:
        path = target_path(target, args.path)
    except PathFault as e:
        return ctx.fail(str(e))
    ok, payload = bridge.list_target_directory(target, path)
    if not ok:
        return ctx.fail(payload)
    if not payload:
        ctx.console.note("Klasör boş.")
    for item in payload:
        mark = "📁" if item.is_folder else "  "
        when = texts.target_time(target.provider, item.modified_str)
        ctx.console.result(f"{mark} {texts.visible(item.name)}  {item.size_human}  {when}".rstrip())
    return 0


@AREA.command("cross-backup", "bir OneDrive klasörünün dosyalarını bir depolama hedefine ya da tersine kopyala",
              TARGET,
              arg("onedrive_folder", metavar="ONEDRIVE_KLASÖRÜ", help="OneDrive'daki klasör (ör. /Belgeler)"),
              arg("target_folder", metavar="HEDEF_KLASÖRÜ",
                  help="hedefteki klasör, hedefin kök klasörüne göre (ör. /Yedek)"),
              arg("direction", metavar="YÖN", choices=("onedrive_to_target", "target_to_onedrive"),
                  help="onedrive_to_target: OneDrive'dan hedefe; target_to_onedrive: hedeften OneDrive'a"))
def cross_backup(args, ctx) -> int:
    bridge = _bridge(ctx)
    target = _target(ctx, bridge, args.target_id)
    if target is None:
        return 1
    try:
        folder = target_path(target, args.target_folder)
    except PathFault as e:
        return ctx.fail(str(e))
    failures = []
    outcome = bridge.run_cross_backup(target, args.onedrive_folder, folder, args.direction,
                                      progress_cb=ctx.progress(), failures=failures)
    return ctx.report_run(outcome, failures)
