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


def find_profile(profile_id):
    """The stored profile of that id, or None."""
    for p in skygate.OneDriveEngine.load_backup_profiles():
        if p.id == profile_id:
            return p
    return None


def _local_folder_problem(local_dir):
    """Why a profile cannot take `local_dir` (as it will be stored), or None: a run backs up
    the folder that is there, so a mistyped path is caught when the profile is made."""
    path = os.path.expanduser(local_dir)
    if os.path.isdir(path):
        return None
    if os.path.exists(path):
        return f"Yerel yol bir klasör değil: {local_dir}"
    return f"Yerel klasör bulunamadı: {local_dir}"


def add_profile(name, local_dir, remote_dir, direction="pc_to_cloud", only_media=False, auto_interval_min=0):
    """Stores a new profile: (True, its id) or (False, why not)."""
    local_dir = local_dir if local_dir.startswith("~") else os.path.abspath(local_dir)
    problem = _local_folder_problem(local_dir)
    if problem:
        return False, problem
    stored = skygate.OneDriveEngine.load_backup_profiles()
    if _store_is_unreadable(stored):
        return False, f"Yedekleme profilleri dosyası okunamadı, üzerine yazılmadı: {skygate.BACKUP_PROFILES_FILE}"
    if direction not in DIRECTIONS:
        return False, f"Geçersiz yön: {direction}"
    profile_id = "prof_" + secrets.token_hex(4)
    stored.append(skygate.BackupProfile(id=profile_id, name=name, local_dir=local_dir,
                                        remote_dir="/" + remote_dir.strip("/"), direction=direction,
                                        only_media=only_media, auto_interval_min=auto_interval_min))
    skygate.OneDriveEngine.save_backup_profiles(stored)
    return True, profile_id


def update_profile(profile_id, **changes):
    """Changes fields of a stored profile (name, local_dir, remote_dir, direction, only_media,
    auto_interval_min): (True, message) or (False, why not)."""
    if "local_dir" in changes and not changes["local_dir"].startswith("~"):
        changes["local_dir"] = os.path.abspath(changes["local_dir"])
    problem = _local_folder_problem(changes["local_dir"]) if "local_dir" in changes else None
    if problem:
        return False, problem
    stored = skygate.OneDriveEngine.load_backup_profiles()
    if _store_is_unreadable(stored):
        return False, f"Yedekleme profilleri dosyası okunamadı, üzerine yazılmadı: {skygate.BACKUP_PROFILES_FILE}"
    if "direction" in changes and changes["direction"] not in DIRECTIONS:
        return False, f"Geçersiz yön: {changes['direction']}"
    if "remote_dir" in changes:
        changes["remote_dir"] = "/" + changes["remote_dir"].strip("/")
    for p in stored:
        if p.id == profile_id:
            for key, value in changes.items():
                setattr(p, key, value)
            skygate.OneDriveEngine.save_backup_profiles(stored)
            return True, f"'{p.name}' yedekleme profili güncellendi."
    return False, f"'{profile_id}' adlı yedekleme profili bulunamadı."


def remove_profile(profile_id):
    """Removes a stored profile (its files stay): (True, message) or (False, why not)."""
    stored = skygate.OneDriveEngine.load_backup_profiles()
    kept = [p for p in stored if p.id != profile_id]
    if len(kept) == len(stored):
        return False, f"'{profile_id}' adlı yedekleme profili bulunamadı."
    skygate.OneDriveEngine.save_backup_profiles(kept)
    return True, f"'{profile_id}' yedekleme profili silindi."


@AREA.command("profile-add", "yeni bir yedekleme profili ekle ve kimliğini yaz",
              arg("name", metavar="AD", help="profilin görünen adı"),
              arg("local_dir", metavar="YEREL_KLASÖR",
                  help="yedeklenecek ya da yedeğin konacağı yerel klasör (var olmalı)"),
              arg("remote_dir", metavar="ONEDRIVE_KLASÖRÜ", help="karşılığı olan OneDrive klasörü, örneğin /Yedekler"),
              arg("--direction", choices=DIRECTIONS, default="pc_to_cloud",
                  help="pc_to_cloud: bilgisayardan OneDrive'a, cloud_to_pc: OneDrive'dan bilgisayara, "
                       "two_way: iki yönlü (varsayılan: pc_to_cloud)"),
              arg("--media-only", action="store_true",
                  help="yalnızca fotoğraf ve video dosyalarını aktar (varsayılan: tüm dosyalar)"))
def profile_add(args, ctx) -> int:
    ok, result = add_profile(args.name, args.local_dir, args.remote_dir, args.direction, args.media_only)
    if not ok:
        return ctx.fail(result)
    ctx.console.result(f"'{args.name}' yedekleme profili eklendi: {result}")
    return 0


@AREA.command("profile-remove", "bir yedekleme profilini sil (dosyalara dokunulmaz)", PROFILE)
def profile_remove(args, ctx) -> int:
    return ctx.report(remove_profile(args.profile_id))


@AREA.command("backup", "bir yedekleme profilini çalıştır", PROFILE)
def backup(args, ctx) -> int:
    profile = find_profile(args.profile_id)
    if profile is None:
        return _not_found(ctx, args.profile_id)
    failures = []
    outcome = ctx.engine().run_backup_profile(profile, progress_cb=ctx.progress(), failures=failures)
    return ctx.report_run(outcome, failures)
