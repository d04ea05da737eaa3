#!/usr/bin/env python3
"""Random trees as level sequences in character form, for timing treesolve.

   randomtrees.py N COUNT [SEED]

Each tree is a random recursive tree (node i hangs below one of the nodes
before it, uniformly), written in preorder from node 0 as root."""
import random
import sys


def tree(n, rng):
    children = [[] for _ in range(n)]
    for i in range(1, n):
        children[rng.randrange(i)].append(i)
    out, stack = [], [(0, 0)]
    while stack:
        v, d = stack.pop()
        out.append(chr(48 + d))
        for c in reversed(children[v]):
            stack.append((c, d + 1))
    return "".join(out)


def main():
    n, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    for _ in range(count):
        print(tree(n, rng))


if __name__ == "__main__":
    main()
