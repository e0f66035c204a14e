"""Shared by the stand-ins: their throwaway certificates and the port they
listen on, written where the tests look for it."""
import os
import subprocess


def openssl(directory, *args):
    subprocess.run(["openssl", *args], check=True, cwd=directory, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def announce(directory, name, port):
    """Writes the port in one step: a reader never sees half a number."""
    with open(os.path.join(directory, name + ".tmp"), "w") as f:
        f.write(str(port))
    os.rename(os.path.join(directory, name + ".tmp"), os.path.join(directory, name))
