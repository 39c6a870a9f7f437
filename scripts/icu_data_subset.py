"""Builds a small ICU data library holding only the named items of the system's one.

Usage: python3 scripts/icu_data_subset.py LIBICUDATA OUT_DIR ITEM...

LIBICUDATA is the system's data library (libicudata.so.NN); its common data block (the
symbol icudtNN_dat) is read out, the items are taken from it with icupkg into a package
of their own, and genccode and the C compiler make that package a shared library with
the same soname and entry point. OUT_DIR then holds that library and nothing else.
"""

import os
import shutil
import subprocess
import sys
import tempfile

from elftools.elf.dynamic import DynamicSection
from elftools.elf.elffile import ELFFile


def read_common_data(library):
    """The soname, the entry point name (icudtNN) and the common data block of LIBRARY."""
    with open(library, "rb") as file:
        elf = ELFFile(file)
        soname = next(
            tag.soname
            for section in elf.iter_sections()
            if isinstance(section, DynamicSection)
            for tag in section.iter_tags()
            if tag.entry.d_tag == "DT_SONAME"
        )
        symbols = [
            symbol
            for symbol in elf.get_section_by_name(".dynsym").iter_symbols()
            if symbol.name.startswith("icudt") and symbol.name.endswith("_dat")
        ]
        if len(symbols) != 1:
            sys.exit(f"{library}: expected one ICU data entry point, found {[s.name for s in symbols]}")
        symbol = symbols[0]
        section = elf.get_section(symbol["st_shndx"])
        file.seek(symbol["st_value"] - section["sh_addr"] + section["sh_offset"])
        return soname, symbol.name.removesuffix("_dat"), file.read(symbol["st_size"])


def main(library, out_dir, items):
    soname, entry_point, common = read_common_data(library)
    # Items inside the package are named after it: icudt72l/nfkc.nrm (l: little-endian).
    package = entry_point + ("l" if sys.byteorder == "little" else "b")
    with tempfile.TemporaryDirectory() as work:
        whole = os.path.join(work, "whole", package + ".dat")
        os.makedirs(os.path.dirname(whole))
        with open(whole, "wb") as file:
            file.write(common)
        extracted = os.path.join(work, "items")
        os.makedirs(extracted)
        listing = os.path.join(work, "items.txt")
        with open(listing, "w") as file:
            file.write("".join(item + "\n" for item in items))
        subprocess.run(["icupkg", "-x", listing, "-d", extracted, whole], check=True)
        small = os.path.join(work, "small", package + ".dat")
        os.makedirs(os.path.dirname(small))
        subprocess.run(["icupkg", "-s", extracted, "-a", listing, "new", small], check=True)
        subprocess.run(["genccode", "-q", "-a", "gcc", "-e", entry_point, "-d", work, small], check=True)
        shutil.rmtree(out_dir, ignore_errors=True)
        os.makedirs(out_dir)
        compiler = os.environ.get("CC", "cc")
        subprocess.run(
            [compiler, "-shared", "-nostdlib", f"-Wl,-soname,{soname}", "-Wl,-z,noexecstack",
             "-o", os.path.join(out_dir, soname), os.path.join(work, package + "_dat.S")],
            check=True,
        )


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], sys.argv[3:])
