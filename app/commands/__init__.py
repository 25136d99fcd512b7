"""The command areas, in the order the help lists them (the README's table follows it)."""
from app.commands import account, agent, backups, drive, media, mount, targets

AREAS = [account.AREA, drive.AREA, backups.AREA, media.AREA, targets.AREA, mount.AREA, agent.AREA]
