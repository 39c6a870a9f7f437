"""The portable wheel: scripts/wheel.sh builds and repairs it; installed alone into a
fresh virtual environment, its extension finds every library it needs in the wheel or
among those the manylinux policy lets a wheel take from the system, and it works there
as the module built from this tree does."""

import json
import os
import re
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path

import pyarrow as pa
import pytest

from wheel_smoke import MESH_FORMATS, results

REPO = Path(__file__).resolve().parents[2]
TOOLS = ("auditwheel", "patchelf", "icupkg", "genccode")
WHEEL_NAME = re.compile(r"korvane-(?P<version>[0-9.]+)-cp311-abi3-(?P<platforms>[a-z0-9_.]+)\.whl")
MANYLINUX = re.compile(r"manylinux_2_(?P<minor>[0-9]+)_x86_64")


def project_version():
    return re.search(r"project\(korvane VERSION ([0-9.]+)", (REPO / "CMakeLists.txt").read_text()).group(1)


def platform_tags(wheel):
    return WHEEL_NAME.fullmatch(wheel.name).group("platforms").split(".")


def manylinux_policy(wheel):
    """auditwheel's manylinux policy of the wheel's (lowest) tag."""
    import auditwheel

    policies = json.loads((Path(auditwheel.__file__).parent / "policy" / "manylinux-policy.json").read_text())
    names = {tag.removesuffix("_x86_64") for tag in platform_tags(wheel)}
    # The more compatible a policy, the higher its priority.
    return max((policy for policy in policies if policy["name"] in names), key=lambda policy: policy["priority"])


def system_environment():
    """The environment without anything that points the loader or Python elsewhere."""
    return {key: value for key, value in os.environ.items() if key not in ("LD_LIBRARY_PATH", "LD_PRELOAD", "PYTHONPATH")}


@pytest.fixture(scope="module")
def wheel(tmp_path_factory):
    # scripts/wheel.sh finds Debian's icupkg and genccode in /usr/sbin as well.
    path = os.environ.get("PATH", "") + ":/usr/sbin"
    missing = [tool for tool in TOOLS if shutil.which(tool, path=path) is None]
    if missing:
        message = (f"building the portable wheel needs {', '.join(missing)} "
                   "(pip install auditwheel patchelf; apt-get install icu-devtools)")
        if os.environ.get("CI") == "true":
            pytest.fail(message)
        pytest.skip(message)
    out = tmp_path_factory.mktemp("wheelhouse")
    run = subprocess.run(["bash", str(REPO / "scripts" / "wheel.sh"), str(out)],
                         capture_output=True, text=True, env=system_environment())
    assert run.returncode == 0, run.stdout + run.stderr
    wheels = list(out.glob("*.whl"))
    assert len(wheels) == 1, wheels
    return wheels[0]


@pytest.fixture(scope="module")
def venv(wheel, tmp_path_factory):
    """A fresh virtual environment holding the wheel alone. It sees the system's site
    packages for NumPy, where an older korvane may be installed too: the checks below
    hold the extension to the venv's own copy."""
    root = tmp_path_factory.mktemp("venv")
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", "--system-site-packages", str(root)], check=True)
    python = root / "bin" / "python"
    subprocess.run([sys.executable, "-m", "pip", "--python", str(python), "install", "--quiet", "--no-deps",
                    "--no-index", "--ignore-installed", str(wheel)], check=True, env=system_environment())
    return python


@pytest.fixture(scope="module")
def smoke(venv, tmp_path_factory):
    run = subprocess.run([str(venv), "-I", str(Path(__file__).with_name("wheel_smoke.py"))],
                         capture_output=True, text=True, cwd=tmp_path_factory.mktemp("smoke"),
                         env=system_environment())
    assert run.returncode == 0, run.stderr
    return json.loads(run.stdout)


@pytest.fixture(scope="module")
def tree_results():
    return results()


def test_the_wheel_is_tagged_manylinux_2_35_or_older(wheel):
    name = WHEEL_NAME.fullmatch(wheel.name)
    assert name is not None, wheel.name
    assert name.group("version") == project_version()
    tags = platform_tags(wheel)
    assert all(MANYLINUX.fullmatch(tag) or re.fullmatch(r"manylinux[0-9]+_x86_64", tag) for tag in tags), tags
    assert min(int(MANYLINUX.fullmatch(tag).group("minor")) for tag in tags if MANYLINUX.fullmatch(tag)) <= 35
    with zipfile.ZipFile(wheel) as archive:
        recorded = archive.read(f"korvane-{project_version()}.dist-info/WHEEL").decode()
    assert sorted(re.findall(r"^Tag: (.*)$", recorded, re.M)) == sorted(f"cp311-abi3-{tag}" for tag in tags)


def test_the_wheel_bundles_icu_and_tbb_with_only_the_icu_data_read(wheel):
    with zipfile.ZipFile(wheel) as archive:
        bundled = {Path(info.filename).name: info.file_size for info in archive.infolist()
                   if info.filename.startswith("korvane.libs/") and not info.is_dir()}
    assert sorted(name.split("-")[0] for name in bundled) == ["libicudata", "libicuuc", "libtbb"]
    # The system's libicudata holds some 30 MB; the wheel's the NFKC data alone.
    (icudata_size,) = (size for name, size in bundled.items() if name.startswith("libicudata-"))
    assert icudata_size < 256 * 1024


def test_the_installed_extension_resolves_libraries_only_from_the_wheel_or_the_policy(wheel, venv, smoke):
    extension = Path(smoke["file"])
    assert extension.is_relative_to(venv.parent.parent), extension
    allowed = set(manylinux_policy(wheel)["lib_whitelist"])
    libs = extension.parent.parent / "korvane.libs"
    ldd = subprocess.run(["ldd", str(extension)], capture_output=True, text=True, check=True,
                         env=system_environment()).stdout
    # Lines without "=>" are the vDSO and the dynamic loader itself.
    resolved = [line.strip().split(" => ") for line in ldd.splitlines() if " => " in line]
    assert resolved, ldd
    outside = [(name, place) for name, place in resolved
               if not (Path(place.split(" (")[0]).resolve().parent == libs.resolve() or name in allowed)]
    assert outside == [], ldd


@pytest.mark.parametrize(
    "key", ["quantity", "converted", "script", "parallel_map", "transpiled", "arrow"]
    + [f"mesh_{format_name}" for format_name in MESH_FORMATS])
def test_the_installed_wheel_gives_what_the_tree_gives(smoke, tree_results, key):
    assert smoke["results"][key] == tree_results[key]


def test_the_installed_wheel_converts_reads_back_and_normalizes(smoke):
    got = smoke["results"]
    assert got["converted"] == [2.5 * 1000, "m"]
    table = pa.ipc.open_stream(pa.py_buffer(bytes.fromhex(got["arrow"]))).read_all()
    assert table.column("mean").to_pylist() == [2.5, 12.0]
    assert table.column("unit").to_pylist() == ["km", "m/s"]
    # NFKC reads fullwidth "ｉｆ" as the keyword `if`, so the Python name takes a suffix.
    assert "ｉｆ_ = " in got["transpiled"]
    assert got["mesh_glb"][1] == b"glTF".hex()
