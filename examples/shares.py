#!/usr/bin/python3
"""Sets keys of one section of a sectioned file in one batch, under a lock
file, lists the file's sections, and keeps each section's keys in a store.

usage: shares.py CONF STORE SECTION KEY=VALUE...

Exit status 0; 1 when the library fails (the message names the file and
the reason); 2 for a usage error or a value the file cannot hold.
"""

import sys

import quoncore


def main(argv: list[str]) -> int:
    if len(argv) < 4 or any("=" not in a for a in argv[3:]):
        print(__doc__.strip().splitlines()[-4], file=sys.stderr)
        return 2
    conf, store, section = argv[0], argv[1], argv[2]
    pairs = [a.split("=", 1) for a in argv[3:]]
    ini = quoncore.IniFile(conf)
    try:
        # Writers of the same file agree on its lock file; the batch is
        # checked whole before the file changes.
        with quoncore.lock_file(conf + ".lock", timeout=5):
            with ini.edit() as edit:
                for key, value in pairs:
                    edit[section][key] = value
        with quoncore.Store(store, "c") as db:
            for name in ini.sections():
                print(f"[{name}]")
                for key, value in ini[name].items():
                    print(f"{key} = {value}")
                db[name] = "\n".join(ini[name])
            print(f"store: {len(db)} records, first {db.keys()[0].decode()!r}")
    except ValueError as e:
        print(f"shares.py: {conf}: {e}", file=sys.stderr)
        return 2
    except quoncore.Error as e:
        print(f"shares.py: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
