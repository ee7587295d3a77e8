"""The set-up scripts and using the package from one's own scripts."""
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent


def _env_without_pythonpath():
    return {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}


def test_the_set_up_puts_this_checkout_on_the_venv_path(tmp_path):
    # Importable without the Makefile's PYTHONPATH. A venv of its
    # own (its requirements taken as installed), since other checkouts may share .venv.
    venv = tmp_path / "venv"
    subprocess.run([sys.base_prefix + "/bin/python3", "-m", "venv", "--without-pip", str(venv)], check=True)
    (venv / ".stamp").touch()
    env = _env_without_pythonpath()
    subprocess.run(["make", "-s", "-C", str(ROOT), "develop", f"VENV={venv}"], env=env, check=True,
                   capture_output=True, timeout=300)
    run = subprocess.run([str(venv / "bin" / "python"), "-c",
                          "import varnok; print(varnok.__file__, varnok.library.rectangular_section(2, 3).area)"],
                         cwd=tmp_path, env=env, capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == [str(ROOT / "python" / "varnok" / "__init__.py"), "6.0"]


def _stub(folder, name, body):
    path = folder / name
    path.write_text("#!/bin/sh\n" + body + "\n")
    path.chmod(0o755)


@pytest.mark.parametrize("with_sudo", [False, True])
def test_deps_as_a_user_uses_sudo_or_prints_the_install_line(tmp_path, with_sudo):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    _stub(bin_dir, "id", "echo 1000")
    _stub(bin_dir, "dpkg-query", "exit 1")  # nothing installed
    (bin_dir / "grep").symlink_to(shutil.which("grep"))
    log = tmp_path / "sudo.log"
    if with_sudo:
        _stub(bin_dir, "sudo", f'echo "$@" >> {log}')
    run = subprocess.run(["/bin/bash", str(ROOT / "scripts" / "deps.sh")], env={"PATH": str(bin_dir)},
                         capture_output=True, text=True, timeout=60)
    if with_sudo:
        assert run.returncode == 0, run.stderr
        calls = log.read_text().splitlines()
        assert calls[0] == "apt-get update -qq"
        assert calls[1].startswith("env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ")
        assert {"python3-venv", "python3-dev"} <= set(calls[1].split())
    else:
        assert run.returncode != 0
        line = run.stderr.splitlines()[-1].strip()
        assert line.startswith("apt-get update && apt-get install -y ")
        assert {"python3-venv", "python3-dev", "libcgal-dev"} <= set(line.split())


def test_a_venv_without_pip_is_created_again(tmp_path):
    venv = tmp_path / "venv"
    subprocess.run([sys.base_prefix + "/bin/python3", "-m", "venv", "--without-pip", str(venv)], check=True)
    run = subprocess.run(["bash", str(ROOT / "scripts" / "venv.sh"), sys.base_prefix + "/bin/python3", str(venv)],
                         capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    assert "has no pip" in run.stdout
    assert subprocess.run([str(venv / "bin" / "python"), "-m", "pip", "--version"],
                          capture_output=True).returncode == 0


_IMPORT_COST = """
import json
def status():
    s = dict(line.split(":", 1) for line in open("/proc/self/status"))
    return int(s["Threads"]), int(s["VmSize"].split()[0]) * 1024
before = status()
import varnok
after = status()
maps = {line.split()[-1].rsplit("/", 1)[-1] for line in open("/proc/self/maps") if ".so" in line}
print(json.dumps([before, after, sorted(maps)]))
"""


def test_import_starts_no_thread_and_maps_little():
    # The module loads no BLAS, LAPACK or sparse solver it never calls: a threaded
    # OpenBLAS would start a thread per processor at load and reserve 1 GB of address
    # space on 8 processors, which an address-space limit then lacks.
    import json

    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, "-c", _IMPORT_COST], capture_output=True, text=True, env=env, timeout=60)
    assert done.returncode == 0, done.stderr
    (threads_before, size_before), (threads_after, size_after), maps = json.loads(done.stdout)
    assert threads_after == threads_before
    unused = ("blas", "lapack", "cholmod", "gomp", "gfortran", "metis", "suitesparse")
    assert not [m for m in maps if any(u in m for u in unused)]
    if "libasan" not in " ".join(maps):
        # The module and its libraries: about 50 MB.
        assert size_after - size_before < 200 * 2**20


def test_the_library_imports_under_the_package_name():
    # A fresh interpreter: the submodule is found by both import forms before anything
    # else of the package was touched.
    run = subprocess.run([sys.executable, "-c",
                          "import varnok.library\n"
                          "from varnok.library import i_section\n"
                          "import varnok\n"
                          "print(i_section is varnok.library.i_section, i_section(200, 100, 10, 6, 0, 4).area)"],
                         env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)),
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == ["True", str(2 * 100 * 10 + 6 * 180.0)]
