#!/usr/bin/env python3
"""Fails when the program's includes go round in a circle.

A header and the source file of the same name are one unit; a unit depends
on every unit whose header it includes. The layers keep circles between
folders from building; this finds the ones inside a folder too. Prints the units
of each circle and exits 1 when there is one.

    scripts/include_cycles.py [ROOT]
"""
import os
import re
import sys

FOLDERS = ["run", "platform", "platform/linux", "platform/linux/base", "platform/linux/console", "platform/linux/images",
           "platform/linux/drives", "select", "archive", "walk", "app", "tools"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def units(root):
    graph = {}
    for folder in FOLDERS:
        directory = os.path.join(root, folder)
        for name in sorted(os.listdir(directory)):
            if not name.endswith((".h", ".cpp")):
                continue
            unit = f"{folder}/{os.path.splitext(name)[0]}"
            with open(os.path.join(directory, name), encoding="utf-8") as source:
                included = {os.path.splitext(i)[0] for i in INCLUDE.findall(source.read())}
            graph.setdefault(unit, set()).update(included - {unit})
    return {unit: sorted(d for d in deps if d in graph) for unit, deps in graph.items()}


def circles(graph):
    """The strongly connected components of more than one unit (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(unit):
        index[unit] = low[unit] = len(index)
        stack.append(unit)
        on_stack.add(unit)
        for dep in graph[unit]:
            if dep not in index:
                visit(dep)
                low[unit] = min(low[unit], low[dep])
            elif dep in on_stack:
                low[unit] = min(low[unit], index[dep])
        if low[unit] == index[unit]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == unit:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    sys.setrecursionlimit(10000)
    for unit in sorted(graph):
        if unit not in index:
            visit(unit)
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    found = circles(units(root))
    for component in found:
        print("include circle: " + " ".join(component), file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
