#!/usr/bin/env python3
"""A small forward DRAT checker, written for the tests alone and sharing
nothing with the program that writes the CNF and runs the solver.

    drat_check.py CNF PROOF

CNF is in DIMACS form; PROOF a DRAT proof in text form: one clause per line,
closed by 0, "d" before a clause it deletes.  Every added clause must follow
by reverse unit propagation from the clauses present at that point, or be a
resolution asymmetric tautology on its first literal; the proof must add
the empty clause.  Exit 0 when the proof shows the CNF unsatisfiable, 1
when it does not, 2 on a malformed file.  Made for tiny formulas: every
check propagates over all clauses from scratch.
"""
import sys
from collections import Counter


def clauses_of(path, header):
    out, cur, seen_header = [], [], False
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words or words[0] == "c":
                continue
            if words[0] == "p":
                if not header or seen_header or words[1:2] != ["cnf"]:
                    raise ValueError(f"{path}: unexpected header: {line.strip()}")
                seen_header = True
                continue
            deleting = words[0] == "d"
            if deleting:
                if header:
                    raise ValueError(f"{path}: a deletion in a CNF")
                words = words[1:]
            for w in words:
                lit = int(w)
                if lit == 0:
                    out.append((deleting, tuple(cur)))
                    cur = []
                else:
                    cur.append(lit)
    if cur:
        raise ValueError(f"{path}: a clause without its closing 0")
    if header and not seen_header:
        raise ValueError(f"{path}: no 'p cnf' header")
    return out


class Clauses:
    """The clauses present, each with its multiplicity, and for every
    literal the clauses that hold it."""

    def __init__(self):
        self.count = Counter()
        self.holding = {}

    def add(self, clause):
        key = tuple(sorted(set(clause)))
        self.count[key] += 1
        for lit in key:
            self.holding.setdefault(lit, set()).add(key)

    def delete(self, clause):
        key = tuple(sorted(set(clause)))
        if self.count[key] == 0:
            return False
        self.count[key] -= 1
        if self.count[key] == 0:
            del self.count[key]
            for lit in key:
                self.holding[lit].discard(key)
        return True

    def propagates_to_conflict(self, assumed):
        """Unit propagation from the literals assumed true; True when some
        clause becomes false."""
        if () in self.count:
            return True
        value = set()
        queue = []

        def assign(lit):
            if -lit in value:
                return False
            if lit not in value:
                value.add(lit)
                queue.append(lit)
            return True

        for lit in assumed:
            if not assign(lit):
                return True
        for key in self.count:
            if len(key) == 1 and not assign(key[0]):
                return True
        while queue:
            falsified = -queue.pop()
            for key in list(self.holding.get(falsified, ())):
                free = [lit for lit in key if -lit not in value]
                if any(lit in value for lit in free):
                    continue
                if not free:
                    return True
                if len(free) == 1 and not assign(free[0]):
                    return True
        return False

    def rup(self, clause):
        return self.propagates_to_conflict([-lit for lit in clause])

    def rat(self, clause):
        if not clause:
            return False
        pivot = clause[0]
        for other in list(self.holding.get(-pivot, ())):
            resolvent = set(clause) | (set(other) - {-pivot})
            if any(-lit in resolvent for lit in resolvent):
                continue  # a tautology holds anyway
            if not self.rup(sorted(resolvent)):
                return False
        return True


def check(cnf_path, proof_path):
    db = Clauses()
    for _, clause in clauses_of(cnf_path, True):
        db.add(clause)
    added = deleted = 0
    for deleting, clause in clauses_of(proof_path, False):
        if deleting:
            if not db.delete(clause):
                print(f"deletion of a clause not present: {clause}")
                return 1
            deleted += 1
            continue
        if not db.rup(clause) and not db.rat(clause):
            print(f"lemma {added + 1} does not follow: {clause}")
            return 1
        added += 1
        if not clause:
            print(f"verified: {added} lemmas, {deleted} deletions, the empty clause derived")
            return 0
        db.add(clause)
    print(f"no empty clause after {added} lemmas")
    return 1


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    try:
        sys.exit(check(sys.argv[1], sys.argv[2]))
    except (OSError, ValueError) as e:
        print(e)
        sys.exit(2)
