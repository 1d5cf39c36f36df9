"""--minimized starts the window in the tray: on a desktop with a tray host the
icon stands in the tray and the window is not shown; SIGTERM still closes it
the orderly way."""

import signal

import e2e

SETTINGS = e2e.crlf_lines(b"514", b"false", b"false", b"", b"", b"false")


def starts_in_tray(context):
    e2e.require_tools("Xvfb", "openbox", "trayer", "xdotool", "xwininfo", "xprop")
    installation = e2e.Installation(context, files={"config.cfg": SETTINGS})
    session = e2e.XSession(context, desktop=True)
    program = e2e.Program(context, installation, display=session.display, arguments=["--minimized"])
    program.wait_listening()

    def icon_in_tray():
        program.ensure_running()
        icons = session.embedded_windows("corvane")
        return len(icons) == 1 and session.is_viewable(icons[0][0])
    e2e.wait_until("the icon in the tray", icon_in_tray, timeout=e2e.STARTUP_SECONDS)
    shown = session.search("--all", "--onlyvisible", "--pid", str(program.pid), "--name", "^Corvane version")
    if shown:
        raise e2e.Failure("the main window is shown although the program was started with --minimized")

    program.end_with(signal.SIGTERM)
    e2e.expect_file(installation, "config.cfg", SETTINGS)


if __name__ == "__main__":
    raise SystemExit(e2e.main({
        "starts-in-tray": starts_in_tray,
    }))
