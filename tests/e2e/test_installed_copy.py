"""An installed copy (<prefix>/bin/corvane beside <prefix>/share/corvane/port.csv)
keeps its files in $XDG_DATA_HOME/corvane, created at start, and never beside
the executable, even where it may write there."""

import os
import shutil
import signal

import e2e

DEFAULT_CONFIG = e2e.crlf_lines(b"514", b"false", b"false", b"", b"", b"false")


def files_in_user_data_directory(context):
    prefix = os.path.join(context.root, "prefix")
    os.makedirs(os.path.join(prefix, "bin"))
    os.makedirs(os.path.join(prefix, "share", "corvane"))
    executable = os.path.join(prefix, "bin", "corvane")
    shutil.copy2(context.program, executable)
    shutil.copy2(context.port_csv, os.path.join(prefix, "share", "corvane", "port.csv"))
    data_home = os.path.join(context.root, "data-home")
    os.environ["XDG_DATA_HOME"] = data_home  # inherited through the case's base environment

    program = e2e.Program(context, None, executable=executable)
    program.wait_listening()
    program_directory = os.path.join(data_home, "corvane")
    if not os.path.isdir(os.path.join(program_directory, "logfiles")):
        raise e2e.Failure("logfiles/ was not created in %s" % program_directory)
    program.end_with(signal.SIGTERM)

    with open(os.path.join(program_directory, "config.cfg"), "rb") as config:
        if config.read() != DEFAULT_CONFIG:
            raise e2e.Failure("config.cfg in the user's data directory is not the default")
    if os.listdir(os.path.join(prefix, "bin")) != ["corvane"]:
        raise e2e.Failure("files were written beside the installed executable: %s"
                          % os.listdir(os.path.join(prefix, "bin")))


if __name__ == "__main__":
    raise SystemExit(e2e.main({
        "files-in-user-data-directory": files_in_user_data_directory,
    }))
