"""The host application installed as the install step lays it out, for the suites of app/."""
import json
import os
import shutil
import textwrap

from tests.support.harness import MODULES, temp_dir

LAUNCHER = os.environ["SKY_TEST_LAUNCHER"]


def install_folder(test, idp=None, graph=None, setup="") -> str:
    """An installation folder as the install step lays it out: launcher, modules and the `app`
    package. With fakes given, a `sitecustomize` module in the folder points the engine's
    endpoint constants at them when the interpreter starts; `setup` adds lines of its own
    (module constants a test shortens, say)."""
    folder = temp_dir(test)
    shutil.copy2(LAUNCHER, os.path.join(folder, "launcher"))
    for name in os.listdir(MODULES):
        if name.endswith(".so"):
            shutil.copy2(os.path.join(MODULES, name), folder)
    shutil.copytree(os.path.join(MODULES, "app"), os.path.join(folder, "app"),
                    ignore=shutil.ignore_patterns("__pycache__"))
    if idp is None and graph is None and not setup:
        return folder
    with open(os.path.join(folder, "sitecustomize.py"), "w") as f:
        f.write(textwrap.dedent(f"""
            import skygate
            skygate.MS_AUTH_URL = {idp.authorize_url if idp else ""!r} or skygate.MS_AUTH_URL
            skygate.MS_TOKEN_URL = {idp.token_url if idp else ""!r} or skygate.MS_TOKEN_URL
            skygate.MS_DEVICE_CODE_URL = {idp.devicecode_url if idp else ""!r} or skygate.MS_DEVICE_CODE_URL
            skygate.GRAPH_BASE_URL = {graph.base_url if graph else ""!r} or skygate.GRAPH_BASE_URL
        """))
        f.write(textwrap.dedent(setup))
    return folder


def signed_in_home(test, token="at-1") -> str:
    """A HOME whose configuration holds an access token that the fake Graph accepts."""
    home = temp_dir(test)
    config = os.path.join(home, ".config", "skorvin-cloud")
    os.makedirs(config)
    with open(os.path.join(config, "onedrive_token.json"), "w") as f:
        json.dump({"access_token": token}, f)
    return home
