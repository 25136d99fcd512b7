"""Backup-profile commands: the stored profiles, adding and removing one, running one.

Profiles are read and written only through the engine's own store operations
(`load_backup_profiles`, `save_backup_profiles`)."""
import json
import os
import secrets

import skygate

from app.registry import Area, arg

AREA = Area("Yedekleme")

DIRECTIONS = ("pc_to_cloud", "cloud_to_pc", "two_way")
PROFILE = arg("profile_id", metavar="PROFİL", help="profilin kimliği ('profiles' komutunun yazdığı, örneğin prof_docs)")


def _not_found(ctx, profile_id) -> int:
    return ctx.fail(f"'{profile_id}' adlı yedekleme profili bulunamadı.")


@AREA.command("profiles", "yedekleme profillerini listele")
def profiles(args, ctx) -> int:
    for p in skygate.OneDriveEngine.load_backup_profiles():
        media = " (yalnızca fotoğraf ve video)" if p.only_media else ""
        ctx.console.result(f"{p.id}: {p.name}{media}\n    {p.local_dir} ⇄ {p.remote_dir} [{p.direction}]"
                           f"\n    son çalışma: {p.last_run} — {p.last_status}")
    return 0


def _store_is_unreadable(loaded) -> bool:
    """Whether an empty list came from a store file that holds something else: the store
    hands out no profiles then, and saving over it would destroy the user's file."""
    if loaded:
        return False
    try:
        with open(skygate.BACKUP_PROFILES_FILE, encoding="utf-8") as f:
            return json.load(f) != []
    except FileNotFoundError:
        return False
    except (OSError, ValueError):
        return True


@AREA.command("profile-add", "yeni bir yedekleme profili ekle ve kimliğini yaz",
              arg("name", metavar="AD", help="profilin görünen adı"),
              arg("local_dir", metavar="YEREL_KLASÖR", help="yedeklenecek ya da yedeğin konacağı yerel klasör"),
              arg("remote_dir", metavar="ONEDRIVE_KLASÖRÜ", help="karşılığı olan OneDrive klasörü, örneğin /Yedekler"),
              arg("--direction", choices=DIRECTIONS, default="pc_to_cloud",
                  help="pc_to_cloud: bilgisayardan OneDrive'a, cloud_to_pc: OneDrive'dan bilgisayara, "
                       "two_way: iki yönlü (varsayılan: pc_to_cloud)"),
              arg("--media-only", action="store_true",
                  help="yalnızca fotoğraf ve video dosyalarını aktar (varsayılan: tüm dosyalar)"))
def profile_add(args, ctx) -> int:
    stored = skygate.OneDriveEngine.load_backup_profiles()
    if _store_is_unreadable(stored):
        return ctx.fail(f"Yedekleme profilleri dosyası okunamadı, üzerine yazılmadı: {skygate.BACKUP_PROFILES_FILE}")
    profile_id = "prof_" + secrets.token_hex(4)
    local_dir = args.local_dir if args.local_dir.startswith("~") else os.path.abspath(args.local_dir)
    stored.append(skygate.BackupProfile(id=profile_id, name=args.name, local_dir=local_dir,
                                        remote_dir="/" + args.remote_dir.strip("/"), direction=args.direction,
                                        only_media=args.media_only))
    skygate.OneDriveEngine.save_backup_profiles(stored)
    ctx.console.result(f"'{args.name}' yedekleme profili eklendi: {profile_id}")
    return 0


@AREA.command("profile-remove", "bir yedekleme profilini sil (dosyalara dokunulmaz)", PROFILE)
def profile_remove(args, ctx) -> int:
    stored = skygate.OneDriveEngine.load_backup_profiles()
    kept = [p for p in stored if p.id != args.profile_id]
    if len(kept) == len(stored):
        return _not_found(ctx, args.profile_id)
    skygate.OneDriveEngine.save_backup_profiles(kept)
    ctx.console.result(f"'{args.profile_id}' yedekleme profili silindi.")
    return 0


@AREA.command("backup", "bir yedekleme profilini çalıştır", PROFILE)
def backup(args, ctx) -> int:
    found = [p for p in skygate.OneDriveEngine.load_backup_profiles() if p.id == args.profile_id]
    if not found:
        return _not_found(ctx, args.profile_id)
    return ctx.report(ctx.engine().run_backup_profile(found[0], progress_cb=ctx.progress()))
