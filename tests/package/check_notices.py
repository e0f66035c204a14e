#!/usr/bin/env python3
"""Every static part the Windows .exe carries is covered by a notice.

Reads the linker's map of the .exe (collector/asset-collector.map, written
at every link) and sorts each archive member and object it took into the
notice of THIRD-PARTY-NOTICES.txt that covers it, by the table below; a
part that no row matches fails the check, and so does a row whose notice
is missing from the file.

  tests/package/check_notices.py BUILD/windows
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
NOTICES = os.path.join(HERE, "..", "..", "packaging", "THIRD-PARTY-NOTICES.txt")

# (pattern on "archive(member)" or an object's path, heading of its notice;
# None: the project's own code, under LICENSE)
RULES = [
    (r"(^|/)(collector|public)/[^/]+\.(a|obj)(\(|$)", None),
    (r"CMakeFiles/asset-collector\.dir/", None),
    (r"libpthread\.a\(libwinpthread", "2. winpthreads"),
    (r"libmingwex\.a\(lib64_libmingwex_a-(dmisc|gdtoa|gethex|gmisc|hd_init|hexnan|misc|smisc|strtodg|strtodnrp|"
     r"strtof|strtopx|sum|ulp|g_[a-z_]+|qnan|mingw_pformat)\.o\)", "5. gdtoa"),
    (r"/(libstdc\+\+|libgcc|libgcc_eh|libsupc\+\+)\.a\(", "1. The GCC run-time libraries"),
    (r"/crt(begin|end)\.o$", "1. The GCC run-time libraries"),
    (r"/(libmingw32|libmingwex|libmsvcrt|libmoldname)\.a\(", "3. The mingw-w64 C run-time"),
    (r"/crt2u?\.o$", "3. The mingw-w64 C run-time"),
    # Import libraries: the names of system DLLs' functions, from mingw-w64.
    (r"/lib(kernel32|advapi32|user32|ws2_32|shell32|ole32|iphlpapi|secur32|winhttp|crypt32|ntdll)\.a\(",
     "3. The mingw-w64 C run-time"),
]


def parts(map_text):
    """Archive members the linker took, and the objects it loaded."""
    found = set()
    section = map_text.split("Archive member included to satisfy reference by file (symbol)", 1)[-1]
    section = section.split("\nDiscarded input sections", 1)[0]
    for line in section.splitlines():
        if line and not line[0].isspace() and "(" in line:
            found.add(line.strip())
    for line in map_text.splitlines():
        match = re.match(r"^LOAD (\S+\.(o|obj))$", line)
        if match:
            found.add(match.group(1))
    return found


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/windows"
    map_path = os.path.join(build, "collector", "asset-collector.map")
    if not os.path.exists(map_path):
        print("check_notices: no %s (build the Windows preset first)" % map_path)
        return 1
    with open(map_path, errors="replace") as f:
        taken = parts(f.read())
    with open(NOTICES, encoding="utf-8") as f:
        notices = f.read()
    uncovered, covered = [], {}
    for part in sorted(taken):
        for pattern, notice in RULES:
            if re.search(pattern, part):
                covered.setdefault(notice, 0)
                covered[notice] += 1
                break
        else:
            uncovered.append(part)
    missing = [n for n in covered if n is not None and n not in notices]
    for part in uncovered:
        print("check_notices: no notice covers %s" % part)
    for notice in missing:
        print("check_notices: THIRD-PARTY-NOTICES.txt lacks \"%s\"" % notice)
    print("check_notices: %d parts: %s" % (len(taken), ", ".join(
        "%s %d" % (n or "the project's own", c) for n, c in sorted(covered.items(), key=lambda i: str(i[0])))))
    return 1 if uncovered or missing else 0


if __name__ == "__main__":
    sys.exit(main())
