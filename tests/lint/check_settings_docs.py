#!/usr/bin/env python3
"""Every setting of the tool's settings table (public/settings.cpp) has its
row in the README's settings table, an entry in the man page's
ENVIRONMENT, and a commented line in the service's settings file
(contrib/systemd/asset-collector.default); and none of them names a
COLLECTOR_ setting the table does not have.

  tests/lint/check_settings_docs.py
"""
import os
import re
import sys

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def read(*parts):
    with open(os.path.join(SOURCE, *parts), encoding="utf-8") as f:
        return f.read()


def table():
    text = read("public", "settings.cpp")
    rows = text[text.index("const Row Table[]"):]
    rows = rows[:rows.index("};")]
    return set(re.findall(r'\{"(COLLECTOR_[A-Z_]+)", Kind::', rows))


def readme():
    text = read("README.md")
    section = text[text.index("\n## Settings\n"):]
    section = section[:section.index("\n## ", 5)]
    names = set()
    for line in section.splitlines():
        cells = line.split("|")
        # | setting | CMake variable | environment | default |
        if len(cells) >= 5:
            names.update(re.findall(r"`(COLLECTOR_[A-Z_]+)`", cells[3]))
    return names


def man_page():
    text = read("doc", "asset-collector.1")
    section = text[text.index(".SH ENVIRONMENT"):]
    section = section[:section.index("\n.SH ", 5)]
    return set(re.findall(r"^\.B (COLLECTOR_[A-Z_]+)$", section, re.M))


def settings_file():
    return set(re.findall(r"^#(COLLECTOR_[A-Z_]+)=", read("contrib", "systemd", "asset-collector.default"), re.M))


def main():
    settings = table()
    if not settings:
        print("check_settings_docs: no settings read from public/settings.cpp")
        return 1
    status = 0
    for where, names in (("README.md's settings table", readme()), ("the man page's ENVIRONMENT", man_page()),
                         ("contrib/systemd/asset-collector.default", settings_file())):
        for name in sorted(settings - names):
            print("check_settings_docs: %s lacks %s" % (where, name))
            status = 1
        for name in sorted(names - settings):
            # Packaging's own variables are documented beside the tool's.
            if where.startswith("README") and name.startswith(("COLLECTOR_SIGN", "COLLECTOR_PFX", "COLLECTOR_TIMESTAMP")):
                continue
            print("check_settings_docs: %s names %s, which is no setting of the tool" % (where, name))
            status = 1
    if status == 0:
        print("check_settings_docs: %d settings, each in the README, the man page and the settings file"
              % len(settings))
    return status


if __name__ == "__main__":
    sys.exit(main())
