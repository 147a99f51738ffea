#!/usr/bin/env python3
"""A package manager on paper, for deb-check's tests: apt-get, dpkg,
dpkg-query and sudo, by the name it is called under, over a JSON state file
($FAKE_DPKG_STATE):

  packages  name -> [status abbreviation ("ii", "rc"), version]
  install   what `apt-get install` sets (the same shape), or "fail"
  install_removes  the names `apt-get install` takes out with it (a
            Conflicts or Breaks resolved), as its simulation (-s) shows
  install_removes_later  taken out by the install, but not shown by its
            simulation (the machine changed in between)
  needs     name -> the names that depend on it (removed with it)
  log       every command that changed something, as its words

Names are the ones apt uses; dpkg-query shows those of the "multiarch"
list with ":amd64", as dpkg does for libraries.
"""
import json
import os
import re
import sys

STATE = os.environ["FAKE_DPKG_STATE"]


def load():
    with open(STATE) as f:
        return json.load(f)


def save(state):
    with open(STATE, "w") as f:
        json.dump(state, f)


def shown(state, name):
    return name + ":amd64" if name in state.get("multiarch", []) else name


def dpkg_query(state, args):
    fmt = next(a[3:] for a in args if a.startswith("-f="))
    fmt = fmt.replace("\\n", "\n").replace("\\t", "\t")
    names = [a for a in args if not a.startswith("-")]
    status = 0
    for name in names or sorted(state["packages"]):
        if name not in state["packages"]:
            print("dpkg-query: no packages found matching " + name, file=sys.stderr)
            status = 1
            continue
        abbrev, version = state["packages"][name]
        fields = {"db:Status-Abbrev": abbrev + " ", "binary:Package": shown(state, name),
                  "Version": version}
        sys.stdout.write(re.sub(r"\$\{([^}]+)\}", lambda m: fields[m.group(1)], fmt))
    return status


def with_dependents(state, names):
    """names and, transitively, the installed packages that need them."""
    out, todo = [], list(names)
    while todo:
        name = todo.pop(0)
        if name in out:
            continue
        out.append(name)
        todo += state.get("needs", {}).get(name, [])
    return [n for n in out if state["packages"].get(n, ["un"])[0][1] == "i"]


def plain(name):
    """apt and dpkg take a package of the machine's architecture by either name."""
    return name[:-len(":amd64")] if name.endswith(":amd64") else name


def apt_get(state, args):
    words = [plain(a) for a in args if not a.startswith("-")]
    simulate = "-s" in args
    command, names = words[0], words[1:]
    if command == "install":
        gone = with_dependents(state, state.get("install_removes", []))
        if simulate:
            for name in gone:
                print("Remv %s [%s]" % (name, state["packages"][name][1]))
            # An install that fails half way (a maintainer script) is
            # simulated as any other.
            if state["install"] != "fail":
                for name, (_, version) in sorted(state["install"].items()):
                    print("Inst %s (%s Debian:12/stable [amd64])" % (name, version))
            return 0
        gone += with_dependents(state, state.get("install_removes_later", []))
        if gone and "--no-remove" in args:
            print("E: Packages need to be removed but remove is disabled.", file=sys.stderr)
            return 100
        if state["install"] == "fail":
            return 100
        for name in gone:
            state["packages"][name][0] = "rc"
        state["packages"].update(state["install"])
    elif command in ("remove", "purge"):
        gone = with_dependents(state, names)
        if simulate:
            for name in gone:
                print("%s %s [%s]" % ("Purg" if command == "purge" else "Remv", name,
                                      state["packages"][name][1]))
            return 0
        for name in gone:
            if command == "purge":
                del state["packages"][name]
            else:
                state["packages"][name][0] = "rc"
    else:
        return 100
    state["log"].append(["apt-get"] + words)
    save(state)
    return 0


def dpkg(state, args):
    if args == ["--print-architecture"]:
        print("amd64")
        return 0
    if args[:1] == ["--purge"]:
        args = ["--purge"] + [plain(a) for a in args[1:]]
        for name in args[1:]:
            state["packages"].pop(name, None)
        state["log"].append(["dpkg"] + args)
        save(state)
        return 0
    return 2


def main():
    name = os.path.basename(sys.argv[0])
    args = sys.argv[1:]
    if name == "sudo":
        args = [a for a in args if a != "-n"]
        os.execvp(args[0], args)
    state = load()
    return {"dpkg-query": dpkg_query, "apt-get": apt_get, "dpkg": dpkg}[name](state, args)


if __name__ == "__main__":
    sys.exit(main())
