"""Command-line host of the cloud-storage engines.

The launcher imports this module and calls main(). It is a thin front: every operation is
one call of the engine modules; this file only reads arguments and prints results.
"""
import argparse
import pathlib
import sys
import threading

import skygate


def _engine():
    return skygate.OneDriveEngine()


def _report(pair) -> int:
    """Prints the message of a (success, message) pair; the exit status follows the flag."""
    ok, message = pair
    print(message if ok else f"Hata: {message}", file=sys.stdout if ok else sys.stderr)
    return 0 if ok else 1


def cmd_status(args) -> int:
    print(f"Yapılandırma klasörü: {skygate.CONFIG_DIR}")
    print(f"Önbellek klasörü: {skygate.CACHE_DIR}")
    print("OneDrive oturumu: " + ("açık" if _engine().is_authenticated() else "kapalı"))
    return 0


def cmd_login_device(args) -> int:
    engine = _engine()
    ok, reply = engine.start_device_code_flow()
    if not ok:
        return _report((False, reply.get("error", reply)))
    address = reply.get("verification_uri") or reply.get("verification_url", "")
    print(f"Tarayıcıda {address} adresini açın ve şu kodu girin: {reply.get('user_code', '')}", flush=True)
    return _report(engine.poll_device_code_token(reply.get("device_code", ""), reply.get("interval", 5),
                                                 reply.get("expires_in", 300) if args.timeout is None else args.timeout,
                                                 reply.get("_used_client_id", "")))


def cmd_logout(args) -> int:
    _engine().logout()
    print("OneDrive oturumu kapatıldı.")
    return 0


def cmd_account(args) -> int:
    ok, info = _engine().get_account_and_quota()
    if not ok:
        return _report((False, info["error"]))
    print(f"Hesap: {info['display_name']} <{info['email']}> ({info['drive_type']})")
    print(f"Kota: {info['used_human']} / {info['total_human']} kullanılıyor (%{info['used_percent']}), "
          f"kalan {info['remaining_human']}, çöp kutusunda {info['deleted_human']}")
    return 0


# --- browser, native-client redirect and token-import sign-ins -------------------------

def _pasted(value, prompt) -> str:
    """The argument, or when absent everything on standard input (prompting on a terminal)."""
    if value is not None:
        return value
    if sys.stdin.isatty():
        print(prompt, file=sys.stderr, flush=True)
        return sys.stdin.readline()
    return sys.stdin.read()


def cmd_login_browser(args) -> int:
    print("Tarayıcıda Microsoft giriş sayfası açılıyor; giriş tamamlanınca bu komut sonlanır.", flush=True)
    return _report(_engine().authenticate_interactive_browser(args.timeout))


def cmd_login_native(args) -> int:
    engine = _engine()
    if args.pasted is None:
        print("Bu adresi tarayıcıda açıp giriş yapın, ardından ulaştığınız sayfanın adresini yapıştırın:")
        print(engine.get_native_login_url(), flush=True)
    return _report(engine.authenticate_with_native_redirect_url(
        _pasted(args.pasted, "Adres çubuğundaki URL'yi veya kodu yapıştırın:")))


def cmd_import_token(args) -> int:
    return _report(_engine().import_raw_token_json(_pasted(args.text, "Token JSON'unu veya erişim anahtarını yapıştırın:")))


def cmd_import_rclone(args) -> int:
    return _report(_engine().import_from_rclone_config())


def _progress(percent, message) -> None:
    """A one-line progress bar on standard error."""
    filled = max(0, min(30, int(percent) * 30 // 100))
    end = "\n" if int(percent) >= 100 else ""
    print(f"\r[{'#' * filled}{'.' * (30 - filled)}] {int(percent):3d}% {message}\x1b[K", end=end, file=sys.stderr,
          flush=True)


# --- uploads --------------------------------------------------------------------------

def cmd_upload(args) -> int:
    remote = "/" + args.remote.strip("/")
    return _report(_engine().upload_path(pathlib.Path(args.local), remote, progress_cb=_progress))


# --- drive items, downloads and the transfer history ---------------------------------

def _find_item(engine, item_path):
    """The drive item at `item_path`, found by listing its parent: (item, None) or (None, message)."""
    path = pathlib.PurePosixPath("/" + item_path.strip("/"))
    if path.name == "":
        return None, "Kök klasör bu işlem için seçilemez."
    ok, items = engine.list_folder(str(path.parent))
    if not ok:
        return None, items
    for item in items:
        if item.name == path.name:
            return item, None
    return None, f"'{path}' OneDrive'da bulunamadı."


def cmd_list(args) -> int:
    ok, items = _engine().list_folder(args.path)
    if not ok:
        return _report((False, items))
    for item in items:
        name = item.name + ("/" if item.is_folder else "")
        print(f"{item.modified_str:16}  {item.size_human:>10}  {name}")
    print(f"{len(items)} öğe")
    return 0


def cmd_download(args) -> int:
    engine = _engine()
    item, problem = _find_item(engine, args.item)
    if item is None:
        return _report((False, problem))
    return _report(engine.download_item(item, pathlib.Path(args.dest), progress_cb=_progress))


def cmd_mkdir(args) -> int:
    return _report(_engine().create_folder(args.parent, args.name))


def cmd_rename(args) -> int:
    engine = _engine()
    item, problem = _find_item(engine, args.item)
    if item is None:
        return _report((False, problem))
    return _report(engine.rename_item(item.id, args.new_name))


def cmd_delete(args) -> int:
    engine = _engine()
    item, problem = _find_item(engine, args.item)
    if item is None:
        return _report((False, problem))
    return _report(engine.delete_item(item.id, item.name))


def cmd_share(args) -> int:
    engine = _engine()
    item, problem = _find_item(engine, args.item)
    if item is None:
        return _report((False, problem))
    return _report(engine.create_share_link(item.id))


def cmd_history(args) -> int:
    entries = skygate.OneDriveEngine.load_transfer_history()
    for r in entries:
        print(f"{r.timestamp}  {r.direction}  {r.status}  {r.filename} ({r.size_str})  {r.detail}")
    if not entries:
        print("Aktarım geçmişi boş.")
    return 0


# --- backup profiles ------------------------------------------------------------------

def cmd_profiles(args) -> int:
    for p in skygate.OneDriveEngine.load_backup_profiles():
        media = " (yalnızca fotoğraf ve video)" if p.only_media else ""
        print(f"{p.id}: {p.name}{media}\n    {p.local_dir} ⇄ {p.remote_dir} [{p.direction}]"
              f"\n    son çalışma: {p.last_run} — {p.last_status}")
    return 0


def cmd_backup(args) -> int:
    profiles = [p for p in skygate.OneDriveEngine.load_backup_profiles() if p.id == args.profile_id]
    if not profiles:
        return _report((False, f"'{args.profile_id}' adlı yedekleme profili bulunamadı."))
    return _report(_engine().run_backup_profile(profiles[0], progress_cb=_progress))


# --- media, thumbnails, opening items --------------------------------------------------

def cmd_media(args) -> int:
    ok, items = _engine().list_media_items(args.filter, args.path)
    if not ok:
        return _report((False, items))
    for item in items:
        print(f"{item.modified_str:16}  {item.category:8}  {item.size_human:>10}  {item.path}")
    print(f"{len(items)} medya öğesi")
    return 0


def cmd_thumbnail(args) -> int:
    engine = _engine()
    item, problem = _find_item(engine, args.item)
    if item is None:
        return _report((False, problem))
    path = engine.fetch_thumbnail_cached(item, large=not args.small)
    if path is None:
        return _report((False, f"'{item.name}' için küçük resim alınamadı."))
    print(path)
    return 0


def cmd_open(args) -> int:
    engine = _engine()
    item, problem = _find_item(engine, args.item)
    if item is None:
        return _report((False, problem))
    return _report(engine.open_cloud_item_locally(item))


def build_parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(prog="skorvin-cloud", description="Skorvin Cloud: OneDrive ve diğer depolama hedefleri.")
    sub = p.add_subparsers(dest="command", metavar="KOMUT")
    s = sub.add_parser("status", help="yapılandırma klasörünü ve oturum durumunu göster")
    s.set_defaults(func=cmd_status)
    s = sub.add_parser("login-device", help="cihaz koduyla Microsoft OneDrive hesabına bağlan")
    s.add_argument("--timeout", type=float, default=None, help="en çok bu kadar saniye bekle")
    s.set_defaults(func=cmd_login_device)
    s = sub.add_parser("logout", help="OneDrive oturumunu kapat")
    s.set_defaults(func=cmd_logout)
    s = sub.add_parser("account", help="hesabı ve depolama kotasını göster")
    s.set_defaults(func=cmd_account)
    s = sub.add_parser("login-browser", help="tarayıcı ve yerel geri dönüş adresiyle Microsoft OneDrive hesabına bağlan")
    s.add_argument("--timeout", type=float, default=180, help="en çok bu kadar saniye bekle (varsayılan 180)")
    s.set_defaults(func=cmd_login_browser)
    s = sub.add_parser("login-native", help="giriş adresini yaz, giriş sonrası adresi veya kodu yapıştırarak bağlan")
    s.add_argument("pasted", metavar="ADRES_VEYA_KOD", nargs="?", help="yoksa standart girişten okunur")
    s.set_defaults(func=cmd_login_native)
    s = sub.add_parser("import-token", help="JSON token'ı veya erişim anahtarını içe aktar")
    s.add_argument("text", metavar="METİN", nargs="?", help="yoksa standart girişten okunur")
    s.set_defaults(func=cmd_import_token)
    s = sub.add_parser("import-rclone", help="~/.config/rclone/rclone.conf içindeki OneDrive token'ını içe aktar")
    s.set_defaults(func=cmd_import_rclone)
    s = sub.add_parser("list", help="bir OneDrive klasörünün içeriğini listele")
    s.add_argument("path", metavar="YOL", nargs="?", default="/")
    s.set_defaults(func=cmd_list)
    s = sub.add_parser("download", help="bir OneDrive dosyasını veya klasörünü indir")
    s.add_argument("item", metavar="ÖĞE_YOLU")
    s.add_argument("dest", metavar="HEDEF_KLASÖR")
    s.set_defaults(func=cmd_download)
    s = sub.add_parser("mkdir", help="OneDrive'da klasör oluştur")
    s.add_argument("parent", metavar="ÜST_KLASÖR")
    s.add_argument("name", metavar="AD")
    s.set_defaults(func=cmd_mkdir)
    s = sub.add_parser("rename", help="bir OneDrive öğesini yeniden adlandır")
    s.add_argument("item", metavar="ÖĞE_YOLU")
    s.add_argument("new_name", metavar="YENİ_AD")
    s.set_defaults(func=cmd_rename)
    s = sub.add_parser("delete", help="bir OneDrive öğesini geri dönüşüm kutusuna taşı")
    s.add_argument("item", metavar="ÖĞE_YOLU")
    s.set_defaults(func=cmd_delete)
    s = sub.add_parser("share", help="bir OneDrive öğesi için salt okunur paylaşım bağlantısı oluştur")
    s.add_argument("item", metavar="ÖĞE_YOLU")
    s.set_defaults(func=cmd_share)
    s = sub.add_parser("history", help="aktarım geçmişini göster")
    s.set_defaults(func=cmd_history)
    s = sub.add_parser("upload", help="bir dosyayı veya klasörü OneDrive'a yükle")
    s.add_argument("local", metavar="YEREL_YOL")
    s.add_argument("remote", metavar="ONEDRIVE_KLASÖRÜ", nargs="?", default="/")
    s.set_defaults(func=cmd_upload)
    s = sub.add_parser("profiles", help="yedekleme profillerini listele")
    s.set_defaults(func=cmd_profiles)
    s = sub.add_parser("backup", help="bir yedekleme profilini çalıştır")
    s.add_argument("profile_id", metavar="PROFIL")
    s.set_defaults(func=cmd_backup)
    s = sub.add_parser("media", help="bir klasördeki fotoğraf ve videoları yeniden eskiye listele")
    s.add_argument("--filter", choices=("photo", "video", "all"), default="all")
    s.add_argument("path", metavar="YOL", nargs="?", default="/")
    s.set_defaults(func=cmd_media)
    s = sub.add_parser("thumbnail", help="bir öğenin küçük resmini önbelleğe al ve yolunu yaz")
    s.add_argument("item", metavar="ÖĞE_YOLU")
    s.add_argument("--small", action="store_true", help="büyük yerine küçük boyut")
    s.set_defaults(func=cmd_thumbnail)
    s = sub.add_parser("open", help="bir öğeyi aç: videoyu oynatıcıda akışla, diğerlerini yerel kopyadan")
    s.add_argument("item", metavar="ÖĞE_YOLU")
    s.set_defaults(func=cmd_open)
    return p


def _run_interruptible(func, args) -> int:
    """Runs a command on a worker thread so that Ctrl-C ends the program at once, also while
    an engine call waits (an engine call cannot be interrupted; its thread is left behind and
    ends with the process)."""
    outcome = {}

    def work():
        try:
            outcome["status"] = func(args)
        except BaseException as e:  # noqa: BLE001 - raised again on the main thread
            outcome["error"] = e

    worker = threading.Thread(target=work, name="komut", daemon=True)
    worker.start()
    try:
        while worker.is_alive():
            worker.join(0.2)
    except KeyboardInterrupt:
        print("\nİptal edildi.", file=sys.stderr)
        return 130
    if "error" in outcome:
        raise outcome["error"]
    return outcome.get("status", 0)


def main(argv=None) -> None:
    parser = build_parser()
    args = parser.parse_args(sys.argv[1:] if argv is None else argv)
    if not getattr(args, "func", None):
        parser.print_help()
        sys.exit(0)
    sys.exit(_run_interruptible(args.func, args))


if __name__ == "__main__":
    main()
