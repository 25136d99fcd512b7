"""The background agent (`agent` command): scheduled backup profiles, the live folder and the
WebDAV mount kept up, without a terminal left open.

- `agent`: the agent itself, its loop and what it owns;
- `schedule`: when each scheduled profile runs next (sleep and clock jumps included);
- `session`: whether the agent may send anything (network outage, refused sign-in);
- `jobs`: long work on threads of their own, with progress and cancellation;
- `events`: the stream of what happens, for subscribers;
- `config`: what the user turned on (`agent-config`), in the settings file;
- `state_file`: the state file that `agent-status` reads;
- `instance`: one agent per user;
- `unit`: the systemd user service.
"""
