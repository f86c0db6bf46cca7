"""What the end-to-end scripts beside this file share.

The scripts run as `python3 tests/cli/NAME.py`, so this folder is first on
their import path.
"""


def report(failures):
    """Prints the failures, one a line; the exit status, 1 if there are any."""
    if failures:
        print("\n".join(failures))
        return 1
    return 0
