"""The agent as a systemd user service: the unit file, and installing or removing it.

The unit starts the agent at login (wanted by the user manager's default target), restarts
it after a crash but not after a clean stop (a stop by SIGTERM ends the agent with status
130, which the unit counts as success), gives it time to stop its transfers and remove its
mount, and sends its output to the journal. The unit is written to the user's systemd folder
by the engine's part-file rule and handed to `systemctl --user`.
"""
import os
import subprocess

import skygate

UNIT_NAME = "skorvin-cloud-agent.service"
SYSTEMCTL_WAIT = 60


def unit_folder() -> str:
    config = os.environ.get("XDG_CONFIG_HOME") or ""
    if not os.path.isabs(config):
        config = os.path.join(os.path.expanduser("~"), ".config")
    return os.path.join(config, "systemd", "user")


def unit_path() -> str:
    return os.path.join(unit_folder(), UNIT_NAME)


def launcher_path() -> str:
    """The launcher installed beside the `app` package."""
    import app
    return os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(app.__file__))), "launcher")


def exec_word(text: str) -> str:
    """One word of a unit's command line, quoted so that systemd passes it on unchanged: no
    splitting at blanks, no escapes, no specifiers (%), no variables ($). Line breaks cannot
    be written in a unit: ValueError."""
    if any(c in text for c in "\n\r\0"):
        raise ValueError(f"birim dosyasına yazılamayan bir yol: {text!r}")
    quoted = text.replace("\\", "\\\\").replace('"', '\\"').replace("%", "%%").replace("$", "$$")
    return f'"{quoted}"'


def unit_text(launcher: str) -> str:
    return (
        "[Unit]\n"
        "Description=Skorvin Cloud arka plan ajanı (zamanlanmış yedeklemeler, canlı klasör, WebDAV bağlaması)\n"
        "\n"
        "[Service]\n"
        "Type=simple\n"
        f"ExecStart={exec_word(launcher)} agent\n"
        "Restart=on-failure\n"
        "RestartSec=30\n"
        "SuccessExitStatus=130\n"
        "TimeoutStopSec=20\n"
        "StandardOutput=journal\n"
        "StandardError=journal\n"
        "\n"
        "[Install]\n"
        "WantedBy=default.target\n"
    )


def write_unit(launcher: str) -> str:
    folder = unit_folder()
    os.makedirs(folder, exist_ok=True)
    path = unit_path()
    skygate.replace_file(path, unit_text(launcher), durable=True)
    return path


def systemctl(*args: str) -> tuple[bool, str]:
    """Runs `systemctl --user ARGS`; (success, the first line it wrote on failure)."""
    try:
        r = subprocess.run(["systemctl", "--user", *args], stdin=subprocess.DEVNULL, capture_output=True,
                           text=True, errors="replace", timeout=SYSTEMCTL_WAIT)
    except FileNotFoundError:
        return False, "systemctl bulunamadı"
    except subprocess.TimeoutExpired:
        return False, f"systemctl {SYSTEMCTL_WAIT} saniyede yanıt vermedi"
    except OSError as e:
        return False, str(e)
    if r.returncode == 0:
        return True, ""
    lines = [line.strip() for line in (r.stderr + "\n" + r.stdout).splitlines() if line.strip()]
    return False, lines[0] if lines else f"çıkış durumu {r.returncode}"
