"""The appliance's web API as a user's browser or script calls it: digest
authentication with the factory credentials, over curl."""

import subprocess


def call(target):
    """GETs a target such as "/set_sys?ts_over_rtsp=1": (curl's exit code, body)."""
    r = subprocess.run(["curl", "-sS", "--max-time", "15", "--digest", "-u", "admin:trelk", "-g",
                        "http://127.0.0.1" + target], capture_output=True)
    return r.returncode, r.stdout.decode("utf-8", "replace")
