"""The command areas, in the order the help lists them (the README's table follows it)."""
from app.commands import account, agent, backups, drive, interface, media, mount, targets

AREAS = [interface.AREA, account.AREA, drive.AREA, backups.AREA, media.AREA, targets.AREA, mount.AREA, agent.AREA]
