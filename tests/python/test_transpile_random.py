"""Random small well-typed scripts, transpiled to every target, compiled and run over the
stand-in runtimes, each printing what the interpreter gives for the same script: many
through Python and JavaScript, fewer through Rust, Java and TypeScript, whose compilers
are slower. The scripts come from a fixed seed, so a failure names a script that fails
again; each target is one batch (one compiler call, one process)."""

import random

import pytest

from codegen_runs import mismatch, run_target

# Units by dimension; the dimensionless family is "".
FAMILIES = {"length": ["m", "km", "cm"], "time": ["s", "min", "h"], "mass": ["kg", "g"], "": [""]}
NUMBERS = [0.5, 1, 1.5, 2, 2.5, 3, 4, 5, 7.25, 10]
COUNTS = {"py": 1500, "js": 1500, "rs": 150, "java": 150, "ts": 150}


class ScriptMaker:
    """One script: assignments of quantities and Bools, strings with placeholders,
    conditionals (over parameters, call results and texts too), conversions, built-ins,
    functions and loops, every value well typed."""

    def __init__(self, rng, typed):
        self.rng = rng
        self.typed = typed  # functions take and give Quantities only (Rust, Java, TypeScript)
        self.lines = []
        self.quantities = []  # (name, family)
        self.bools = []
        self.counter = 0

    def fresh(self, prefix):
        self.counter += 1
        return f"{prefix}{self.counter}"

    def literal(self, family):
        unit = self.rng.choice(FAMILIES[family])
        number = self.rng.choice(NUMBERS)
        return f"({number} {unit})" if unit else str(number)

    def operand(self, family):
        names = [name for name, kind in self.quantities if kind == family]
        if names and self.rng.random() < 0.7:
            return self.rng.choice(names)
        return self.literal(family)

    def quantity(self, family, depth=0):
        """A quantity expression of `family`."""
        choice = self.rng.randrange(9 if depth < 2 else 1)
        if choice == 0:
            return self.operand(family)
        if choice in (1, 2):
            terms = [self.quantity(family, depth + 1) for _ in range(self.rng.randrange(2, 5))]
            return "(" + f" {self.rng.choice('+-')} ".join(terms) + ")"
        if choice == 3:
            factor = self.quantity("", depth + 1)
            return f"({self.quantity(family, depth + 1)} * {factor})"
        if choice == 4:
            return f"({self.quantity(family, depth + 1)} / {self.rng.choice(NUMBERS)})"
        if choice == 5:
            test = self.boolean(depth + 1)
            if self.rng.random() < 0.5:
                return f"({test} ? {self.quantity(family, depth + 1)} : {self.quantity(family, depth + 1)})"
            return f"(if {test} then {self.quantity(family, depth + 1)} else {self.quantity(family, depth + 1)})"
        if choice == 6:
            return f"({self.quantity(family, depth + 1)} => {self.rng.choice(FAMILIES[family])})" if family else \
                self.operand(family)
        if choice == 7:
            function = self.rng.choice(["abs", "floor", "ceil"])
            return f"{function}({self.quantity(family, depth + 1)})"
        if family == "":
            function = self.rng.choice(["sin", "cos", "sqrt"])
            inner = self.quantity("", depth + 1)
            return f"{function}(abs({inner}))" if function == "sqrt" else f"{function}({inner})"
        return self.operand(family)

    def boolean(self, depth=0):
        choice = self.rng.randrange(4 if depth < 2 else 1)
        if choice == 0 or not self.bools:
            family = self.rng.choice(list(FAMILIES))
            op = self.rng.choice([">", "<", ">=", "<=", "==", "!="])
            return f"({self.quantity(family, depth + 1)} {op} {self.quantity(family, depth + 1)})"
        if choice == 1:
            return self.rng.choice(self.bools)
        if choice == 2:
            return f"(not {self.boolean(depth + 1)})"
        return f"({self.boolean(depth + 1)} {self.rng.choice(['and', 'or'])} {self.boolean(depth + 1)})"

    def tested(self):
        """A value whose kind the condition cannot see where it is written: a number, a
        text or (where functions take any kind) a Bool."""
        choices = [str(self.rng.choice([0, 1, 2.5])), f"\"{self.rng.choice(['0', '1', 'true', 'True', 'no', ''])}\""]
        if self.typed:
            choices.pop()
        else:
            choices.append(self.boolean(1))
        return self.rng.choice(choices)

    def condition_over_a_parameter(self, family):
        function = self.fresh("pick")
        self.lines.append(f"{function}(p, r) = p ? r : r * 2")
        name = self.fresh("val")
        argument = self.tested() if not self.typed else str(self.rng.choice([0, 1, 2.5]))
        self.lines.append(f"{name} = {function}({argument}, {self.operand(family)})")
        self.quantities.append((name, family))

    def condition_over_a_call(self, family):
        function = self.fresh("probe")
        body = self.rng.choice(["p - 1", "p * 0", "p"] if self.typed else ["p - 1", "p > 1", "\"0\"", "\"1\"", "p"])
        self.lines.append(f"{function}(p) = {body}")
        name = self.fresh("val")
        call = f"{function}({self.rng.choice([0, 1, 2.5])})"
        then, otherwise = self.quantity(family, 1), self.quantity(family, 1)
        if self.rng.random() < 0.5:
            self.lines.append(f"{name} = {call} ? {then} : {otherwise}")
        else:
            self.lines.append(f"{name} = if {call} then {then} else {otherwise}")
        self.quantities.append((name, family))

    def condition_over_a_text(self, family):
        text = self.fresh("txt")
        self.lines.append(f"{text} = \"{self.rng.choice(['0', '1', 'true', 'True', 'no', ''])}\"")
        name = self.fresh("val")
        self.lines.append(f"{name} = {text} ? {self.quantity(family, 1)} : {self.quantity(family, 1)}")
        self.quantities.append((name, family))

    def statement(self):
        kind = self.rng.randrange(13)
        family = self.rng.choice(list(FAMILIES))
        if kind < 5 or not self.quantities:
            name = self.fresh("val")
            self.lines.append(f"{name} = {self.quantity(family)}")
            self.quantities.append((name, family))
        elif kind == 5:
            name = self.fresh("flag")
            self.lines.append(f"{name} = {self.boolean()}")
            self.bools.append(name)
        elif kind == 6:
            shown = self.rng.choice(self.quantities)[0]
            flag = self.rng.choice(self.bools) if self.bools else "True"
            self.lines.append(f"{self.fresh('txt')} = \"value {{{shown}}} and {{{shown} * 2}} {{unbound}} {{{flag}}}\"")
        elif kind == 7:
            total, family = self.rng.choice(self.quantities)
            counter = self.fresh("cnt")
            step = self.operand(family)
            self.lines.append(f"{counter} = {self.rng.randrange(4)}\nwhile {counter} > 0 {{\n  {total} = {total} + "
                              f"{step}\n  {counter} = {counter} - 1\n}}\n{total}")
        elif kind == 8:
            function = self.fresh("fn")
            self.lines.append(f"{function}(p, r) = p * 2 + r * {self.rng.choice(NUMBERS)}")
            first = self.operand(family)
            name = self.fresh("val")
            self.lines.append(f"{name} = {function}({first}, {self.operand(family)})")
            self.quantities.append((name, family))
        elif kind == 9:
            self.lines.append(self.quantity(family))
        elif kind == 10:
            self.condition_over_a_parameter(family)
        elif kind == 11:
            self.condition_over_a_call(family)
        else:
            self.condition_over_a_text(family)

    def script(self):
        for _ in range(self.rng.randrange(3, 9)):
            self.statement()
        return "\n".join(self.lines)


class NameScriptMaker(ScriptMaker):
    """A script whose names the generated code must resolve as the script does: names
    read after loops, top-level names read by bodies, functions defined again (and bodies
    calling them), nested functions named like a top-level function or a parameter. At
    most one part is one the generators refuse; `refusal` gives its message per target."""

    def __init__(self, rng, typed, nested):
        super().__init__(rng, typed)
        self.nested = nested  # the target writes nested functions
        self.refusal = None  # target -> message, for a script that must be refused

    def refuse(self):
        """Whether this part is to be one the generators refuse (one per script)."""
        return self.refusal is None and self.rng.random() < 0.06

    def loop_reads(self, family):
        total, counter, step = self.fresh("acc"), self.fresh("cnt"), self.fresh("tmp")
        self.lines.append(f"{total} = {self.operand(family)}")
        self.lines.append(f"{counter} = {self.rng.randrange(3)}\nwhile {counter} > 0 {{\n  {step} = {total} * 2\n"
                          f"  {total} = {step} - {self.operand(family)}\n  {counter} = {counter} - 1\n}}")
        self.quantities.append((total, family))
        name = self.fresh("val")
        if self.refuse():
            # Bound only by the loop's passes, of which there may be none.
            self.lines.append(f"{name} = {step}")
            self.refusal = lambda target: (
                f"'{step}' is not a variable in scope here ({WORD[target]} codegen reads only parameters and "
                "earlier variables of the same function)" if target in ("rs", "java") else
                f"'{step}' is read where nothing binds it (the script reads it as its own text), which "
                f"{WORD[target]} codegen cannot write")
        else:
            self.lines.append(f"{name} = {total} + {self.operand(family)} * {counter}")
            self.quantities.append((name, family))

    def redefined(self, family):
        function, user = self.fresh("rep"), self.fresh("usr")
        first, second = self.rng.choice(NUMBERS), self.rng.choice(NUMBERS)
        early_user = self.rng.random() < 0.5  # the body calling it written before either definition
        if early_user:
            self.lines.append(f"{user}(p) = {function}(p) / 2")
        self.lines.append(f"{function}(p) = p * {first}")
        name = self.fresh("val")
        self.lines.append(f"{name} = {function}({self.operand(family)})")
        self.quantities.append((name, family))
        if early_user and self.refuse():
            # The body's call finds each definition at one of its calls.
            self.lines.append(f"{self.fresh('val')} = {user}({self.operand(family)})")
            self.refusal = lambda target: (
                f"Function '{user}' calls '{function}', which names another function at another call of '{user}': "
                f"{WORD[target]} codegen cannot write the call as the script makes it")
        self.lines.append(f"{function}(p) = p * {second} + p")
        if not early_user:
            self.lines.append(f"{user}(p) = {function}(p) / 2")
        for called in (function, user):
            name = self.fresh("val")
            self.lines.append(f"{name} = {called}({self.operand(family)})")
            self.quantities.append((name, family))
        if self.rng.random() < 0.5:
            self.lines.append(f"{self.fresh('txt')} = \"now {{{function}({self.operand(family)})}}\"")

    def nested_definitions(self, family):
        outer, name = self.fresh("out"), self.fresh("val")
        if self.rng.random() < 0.5:
            # Named like a top-level function, called before and after its definition.
            shadowed = self.fresh("shd")
            self.lines.append(f"{shadowed}(p) = p * {self.rng.choice(NUMBERS)}")
            self.lines.append(f"{outer}(x) =\n  a = {shadowed}(x)\n  {shadowed}(y) = y * {self.rng.choice(NUMBERS)}\n"
                              f"  a + {shadowed}(x)")
            self.lines.append(f"{name} = {outer}({self.operand(family)}) + {shadowed}({self.operand(family)})")
        else:
            # Named like a parameter, which holds a number before the definition.
            self.lines.append(f"{outer}(g, x) =\n  a = g * x\n  g(y) = y * {self.rng.choice(NUMBERS)}\n  a + g(x)")
            self.lines.append(f"{name} = {outer}({self.rng.choice(NUMBERS)}, {self.operand(family)})")
        self.quantities.append((name, family))

    def body_reads(self, family):
        held, function, name = self.fresh("top"), self.fresh("rd"), self.fresh("val")
        if self.refuse():
            # Called before the name it reads is bound: the script reads the name as text.
            self.lines.append(f"{function}(p) = {held}\n{self.fresh('val')} = {function}(1)\n{held} = 1")
            self.refusal = lambda target: (
                f"'{held}' is read where nothing binds it (the script reads it as its own text), which "
                f"{WORD[target]} codegen cannot write")
            return
        self.lines.append(f"{held} = {self.operand(family)}\n{function}(p) = p + {held}")
        self.lines.append(f"{name} = {function}({self.operand(family)})")
        self.quantities.append((name, family))
        if self.rng.random() < 0.5:
            again = self.fresh("val")
            self.lines.append(f"{held} = {self.operand(family)}\n{again} = {function}({self.operand(family)})")
            self.quantities.append((again, family))

    def statement(self):
        kind = self.rng.randrange(6)
        family = self.rng.choice(list(FAMILIES))
        if kind == 1:
            self.loop_reads(family)
        elif kind == 2:
            self.redefined(family)
        elif kind == 3 and self.nested:
            self.nested_definitions(family)
        elif kind == 4 and not self.typed:  # typed targets read only a body's own names
            self.body_reads(family)
        else:
            super().statement()


WORD = {"py": "Python", "rs": "Rust", "java": "Java", "js": "JS/TS", "ts": "JS/TS"}
NAME_COUNTS = {"py": 400, "js": 400, "rs": 60, "java": 60, "ts": 60}


def scripts(count, seed, typed):
    rng = random.Random(seed)
    return [ScriptMaker(rng, typed).script() for _ in range(count)]


@pytest.mark.parametrize("target", list(COUNTS))
def test_random_scripts_print_what_the_interpreter_gives(target, tmp_path):
    sources = scripts(COUNTS[target], seed=20261214, typed=target in ("rs", "java", "ts"))
    outcomes = run_target(target, sources, tmp_path)
    failures = []
    for source, outcome in zip(sources, outcomes):
        why = mismatch(source, outcome)
        if why:
            failures.append(f"--- script:\n{source}\n--- {why[:2000]}")
    assert not failures, f"{len(failures)} of {len(sources)} scripts differ; the first:\n" + "\n".join(failures[:3])


@pytest.mark.parametrize("target", list(NAME_COUNTS))
def test_random_scripts_resolve_names_as_the_interpreter_does(target, tmp_path):
    rng = random.Random(20261215)
    makers = [NameScriptMaker(rng, typed=target in ("rs", "java", "ts"), nested=target != "java")
              for _ in range(NAME_COUNTS[target])]
    sources = [maker.script() for maker in makers]
    outcomes = run_target(target, sources, tmp_path)
    failures = []
    for maker, source, outcome in zip(makers, sources, outcomes):
        expected = "refused: " + maker.refusal(target) if maker.refusal else ""
        why = mismatch(source, outcome)
        if why != expected:
            failures.append(f"--- script:\n{source}\n--- {why[:2000]}\n--- expected: {expected}")
    assert not failures, f"{len(failures)} of {len(sources)} scripts differ; the first:\n" + "\n".join(failures[:3])
