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
    most one part is one the generators refuse, or that only Python writes (calc members);
    `refusal` gives its message per target ("" where the target runs it)."""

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

    def caller_bindings(self, family):
        """A for-expression's variable or a `where` name around calls: of a body that reads
        a top-level variable of that name (refused: the script reads the binding), or of
        bodies that read none."""
        held, reader, plain = self.fresh("cbk"), self.fresh("cbr"), self.fresh("cbp")
        self.lines.append(f"{held} = {self.operand(family)}\n{reader}(p) = p + {held}\n{plain}(p) = p * 2")
        items = "[" + ", ".join(self.literal(family) for _ in range(self.rng.randrange(1, 4))) + "]"
        name = self.fresh("val")
        if self.refuse():
            shape = self.rng.randrange(3)
            caller = "the top level"
            if shape == 0:
                self.lines.append(f"{name} = for {held} in {items} {{ {reader}({self.operand(family)}) }}")
            elif shape == 1:
                self.lines.append(f"{name} = {reader}({self.operand(family)}) where {held} = {self.literal(family)}")
            else:
                outer = self.fresh("cbo")
                caller = f"'{outer}'"
                self.lines.append(f"{outer}(q) = for {held} in {items} {{ {reader}(q) }}\n"
                                  f"{name} = {outer}({self.operand(family)})")
            self.refusal = lambda target: (
                f"Function '{reader}' reads '{held}' as bound where it is called, and {caller} calls it with a "
                f"'{held}' of its own: {WORD[target]} codegen cannot write what the script reads")
            return
        # The bound name passed as an argument, and read beside the calls: what the code writes.
        if self.rng.random() < 0.5:
            self.lines.append(f"{name} = for {held} in {items} {{ {plain}({held}) + {held} }}")
        else:
            self.lines.append(f"{name} = {plain}({held}) + {held} where {held} = {self.literal(family)}")
            self.quantities.append((name, family))
        again = self.fresh("val")
        self.lines.append(f"{again} = {reader}({self.operand(family)})")
        self.quantities.append((again, family))

    def use_aliases(self, family):
        """A name of a script function that a `use` then binds to a family's member: calls
        before the `use` call the function; a body calling the name, called on both sides
        of the `use`, is refused; a unit's name so bound reads as one of the unit."""
        alias, name = self.fresh("ual"), self.fresh("val")
        self.lines.append(f"{alias}(p) = p * {self.rng.choice(NUMBERS)}\n{name} = {alias}({self.operand(family)})")
        self.quantities.append((name, family))
        user = self.fresh("uus")
        both_sides = not self.typed and self.refuse()
        if both_sides:
            self.lines.append(f"{user}(p) = {alias}(p) + 1\n{self.fresh('val')} = {user}({self.literal('')})")
        self.lines.append(f"use norm as {alias} from array")
        if both_sides:
            # The member gives a vector's norm: the script runs it, the code cannot call both.
            self.lines.append(f"{self.fresh('val')} = {user}([3, 4])")
            self.refusal = lambda target: (
                f"Function '{user}' calls '{alias}', which names another function at another call of '{user}': "
                f"{WORD[target]} codegen cannot write the call as the script makes it")
        if self.rng.random() < 0.5:
            unit = self.rng.choice(["m", "s", "kg"])
            self.lines.append(f"use trapz as {unit} from array\n{self.fresh('txt')} = \"{{{unit}}} and {{{unit} * 2}}\"")

    def calc_members(self):
        """Calc members called as the script calls them, in a text and through a function:
        Python's prelude has them, the other targets none."""
        expression, variable, user = self.fresh("exr"), self.fresh("var"), self.fresh("cal")
        power = self.rng.choice([2, 3, 4])
        member = self.rng.choice(["deriv", "integral"])
        self.lines.append(f"use * from calc\n{expression} = \"x^{power} + x\"\n{variable} = \"x\"")
        self.lines.append(f"{self.fresh('txt')} = \"<{{{member}({expression}, {variable})}}>\"")
        if self.rng.random() < 0.5:
            self.lines.append(f"{user}(e) = {member}(e, \"x\")\n{self.fresh('txt')} = {user}({expression})")
        self.refusal = lambda target: "" if target == "py" else f"built-in '{member}' is not supported for {WORD[target]}"

    def statement(self):
        kind = self.rng.randrange(9)
        family = self.rng.choice(list(FAMILIES))
        if kind == 8 and self.refusal is None and self.rng.random() < 0.3:
            self.calc_members()
        elif kind == 1:
            self.loop_reads(family)
        elif kind == 2:
            self.redefined(family)
        elif kind == 3 and self.nested:
            self.nested_definitions(family)
        elif kind == 4 and not self.typed:  # typed targets read only a body's own names
            self.body_reads(family)
        elif kind == 5 and not self.typed:  # nor do they write for-expressions
            self.caller_bindings(family)
        elif kind == 6:
            self.use_aliases(family)
        else:
            super().statement()


WORD = {"py": "Python", "rs": "Rust", "java": "Java", "js": "JavaScript", "ts": "TypeScript"}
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
        message = maker.refusal(target) if maker.refusal else ""
        expected = "refused: " + message if message else ""
        why = mismatch(source, outcome)
        if why != expected:
            failures.append(f"--- script:\n{source}\n--- {why[:2000]}\n--- expected: {expected}")
    assert not failures, f"{len(failures)} of {len(sources)} scripts differ; the first:\n" + "\n".join(failures[:3])


class HigherOrderMaker(ScriptMaker):
    """A script whose functions run functions given as values: a body reading a top-level
    name, run through a helper's parameter (given by name, through an alias, as another
    function's result or from a placeholder), beside bindings of that name that reach no
    call of it. At most one part binds the name where a call through the helper may run
    the body (a for-expression, a `where`, a helper's parameter or assignment, a caller's
    parameter), which the generators refuse; `refusal` holds the message then. A function
    value handed to a call in a placeholder is passed as anywhere else."""

    def __init__(self, rng, typed):
        super().__init__(rng, typed)
        self.refusal = ""

    def higher_order(self):
        held, reader, helper, plain = self.fresh("hk"), self.fresh("hf"), self.fresh("hh"), self.fresh("hp")
        self.lines.append(f"{held} = {self.literal('')}\n{reader}(x) = x * 2 + {held}\n{plain}(x) = x * 3")
        if self.rng.random() < 0.5:
            self.lines.append(f"{helper}(fn, x) = fn(x)")
        else:
            self.lines.append(f"{helper}(fn, n) = n < 1 ? fn(n) : {helper}(fn, n - 1)")
        given = reader
        way = self.rng.randrange(3)
        if way == 1:
            given = self.fresh("hm")
            self.lines.append(f"{given}(x) = {reader}")
            given = f"{given}(1)"
        call = f"{helper}({given}, {self.rng.choice(NUMBERS)})"
        if way == 2:
            self.lines.append(f"{self.fresh('txt')} = \"<{{{call}}}>\"")
        else:
            self.lines.append(f"{self.fresh('val')} = {call}")
        # Bindings of the name that reach no call of a function value.
        self.lines.append(f"{self.fresh('hb')}({held}) = {held} * 2 + {plain}({held})")
        self.lines.append(f"{self.fresh('vec')} = for {held} in [1, 2] {{ {plain}({held}) + {held} }}")
        if self.refusal or self.rng.random() < 0.6:
            return
        shape = self.rng.randrange(5)
        caller = "the top level"
        if shape == 0:
            self.lines.append(f"{self.fresh('vec')} = for {held} in [2, 3] {{ {call} }}")
        elif shape == 1:
            self.lines.append(f"{self.fresh('val')} = {call} where {held} = {self.literal('')}")
        elif shape == 2:
            other = self.fresh("hq")
            caller = f"'{other}'"
            self.lines.append(f"{other}(fn, {held}) = fn(1)\n{self.fresh('val')} = {other}({reader}, 9)")
        elif shape == 3:
            other = self.fresh("hq")
            caller = f"'{other}'"
            self.lines.append(f"{other}(fn) =\n  {held} = 7\n  fn(1)\n{self.fresh('val')} = {other}({reader})")
        else:
            other = self.fresh("hq")
            caller = f"'{other}'"
            self.lines.append(f"{other}({held}) = {call}\n{self.fresh('val')} = {other}(4)")
        self.refusal = (f"Function '{reader}' reads '{held}' as bound where it is called, and {caller} calls it with a "
                        f"'{held}' of its own: {{language}} codegen cannot write what the script reads")

    def statement(self):
        if self.rng.randrange(4) == 0:
            self.higher_order()
        else:
            super().statement()


@pytest.mark.parametrize("target", ["py", "js"])
def test_random_functions_run_as_values_read_the_names_the_script_reads(target, tmp_path):
    rng = random.Random(20261217)
    makers = [HigherOrderMaker(rng, False) for _ in range(COUNTS[target] // 3)]
    assert_runs_as_expected(target, makers, tmp_path, lambda maker: "refused: " + maker.refusal.replace(
                            "{language}", WORD[target]) if maker.refusal else "")


class KindsMaker(ScriptMaker):
    """A script whose functions take and give values of every kind the target holds:
    texts showing parameters and call results, arithmetic, conversions and methods in
    placeholders where only Quantities reach them, and (where vectors exist) vector
    arithmetic, and (where functions may give nothing) what a body ending in `export` or
    `use` gives, and a body's arithmetic called from a text. Some scripts let a Bool or a
    String (or, through a body, a Bool) reach such an operation, which the
    untyped targets must refuse: `refusal` holds the message then."""

    def __init__(self, rng, typed):
        super().__init__(rng, typed)
        self.refusal = ""

    def any_value(self):
        """An argument of any kind the target's functions take, and its kind."""
        kinds = ["quantity"] if self.typed else ["quantity", "bool", "string", "vector"]
        kind = self.rng.choice(kinds)
        family = self.rng.choice(list(FAMILIES))
        if kind == "quantity":
            return self.quantity(family, 1), kind
        if kind == "bool":
            return self.boolean(1), kind
        if kind == "string":
            return f"\"{self.rng.choice(['ab', 'm', '1', 'True', ''])}\"", kind
        return "[" + ", ".join(self.literal(family) for _ in range(self.rng.randrange(1, 4))) + "]", kind

    def shown_parameter(self):
        """A function that shows its parameter in a text, called with a value of any kind."""
        if self.typed:
            super().statement()  # its text is no Quantity: a typed function cannot give it
            return
        function = self.fresh("show")
        self.lines.append(f"{function}(p{self.counter}) = \"<{{p{self.counter}}}>\"")
        value, _ = self.any_value()
        self.lines.append(f"{self.fresh('txt')} = {function}({value})")

    def operated_parameter(self):
        """A function whose text computes with its parameter: run where only Quantities
        reach it, refused where a Bool or a String may."""
        family = self.rng.choice([name for name in FAMILIES if name])
        function = self.fresh("calc")
        param = f"p{self.counter}"
        unit = self.rng.choice(FAMILIES[family])
        # (the placeholder's code over `{0}`, the operation a refusal names)
        operation, applied = self.rng.choice([("{0} * 2", "*"), (f"{{0}} => {unit}", "=>"), ("abs({0})", "abs"),
                                              ("-{0}", "-"), (f"{{0}} + {self.literal(family)}", "+"),
                                              (f"{{0}} > {self.literal(family)}", ">")])
        if self.typed:
            # A typed function gives a Quantity: the text computes with its result, at the top level.
            self.lines.append(f"{function}({param}) = {param} * 2")
            code = operation.format(f"{function}({self.literal(family)})")
            self.lines.append(f"{self.fresh('txt')} = \"{{{code}}}\"")
            return
        code = operation.format(param)
        self.lines.append(f"{function}({param}) = \"{{{code}}}\"")
        calls = [self.literal(family) for _ in range(self.rng.randrange(1, 3))]
        if self.rng.random() < 0.25:
            stray, kind = self.rng.choice([("1 < 2", "Bool"), ("\"m\"", "String")])
            calls.insert(self.rng.randrange(len(calls) + 1), stray)
            if not self.refusal:  # the first function refused is the one named
                self.refusal = (f"The placeholder {{{code}}} applies '{applied}' to '{param}', which may hold a {kind} "
                                "when the code runs: the generated code cannot show it as the script does")
        for value in calls:
            self.lines.append(f"{self.fresh('txt')} = {function}({value})")

    def shown_result(self):
        """A call's result of any kind shown in a text, and a Quantity result computed with."""
        function = self.fresh("res")
        if self.typed:
            self.lines.append(f"{function}(p) = p * 2")
        else:
            body = self.rng.choice(["p * 2", "p > 1", "\"r\"", "p"])
            self.lines.append(f"{function}(p) = {body}")
        literal = self.literal("")
        text = f"{{{function}({literal})}}"
        if self.typed or self.lines[-1].endswith("p * 2"):
            text += f" {{{function}({literal}) * 3}}"
        self.lines.append(f"{self.fresh('txt')} = \"{text}\"")

    def vector_arithmetic(self):
        family = self.rng.choice(list(FAMILIES))
        size = self.rng.randrange(1, 4)
        items = lambda: "[" + ", ".join(self.literal(family) for _ in range(size)) + "]"
        choice = self.rng.randrange(5)
        if choice == 0:
            expression = f"{items()} {self.rng.choice('+-')} {items()}"
        elif choice == 1:
            expression = f"{items()} {self.rng.choice('*/')} {self.rng.choice(NUMBERS)}"
        elif choice == 2:
            expression = f"{self.rng.choice(NUMBERS)} * {items()}"
        elif choice == 3:
            function = self.fresh("scale")
            self.lines.append(f"{function}(v) = v * {self.rng.choice(NUMBERS)} + v")
            expression = f"{function}({items()})"
        else:
            unit = self.rng.choice(FAMILIES[family])
            expression = f"-{items()} => {unit}" if unit else f"-{items()}"
        self.lines.append(f"{self.fresh('vec')} = {expression}")

    def nothing_shown(self):
        """A function ending in `export` or `use` gives the script nothing, which a text
        shows as no text: directly, through a name and through a function passing it on."""
        function, passing, name = self.fresh("none"), self.fresh("pass"), self.fresh("nil")
        ending = self.rng.choice(["export p", "use deriv from calc"])
        self.lines.append(f"{function}(p) =\n  q = p * 2\n  {ending}\n{passing}(p) = {function}(p)")
        self.lines.append(f"{name} = {self.rng.choice([function, passing])}({self.literal('')})")
        self.lines.append(f"{self.fresh('txt')} = \"<{{{name}}}> <{{{passing}(1)}}> {{{name} ? 1 : 2}}\"")

    def arithmetic_reached_from_a_text(self):
        """A body's arithmetic on its parameter, called from a text: with a Bool or nothing
        the script stops there and keeps the text, which the untyped targets refuse."""
        function, param = self.fresh("arith"), f"p{self.counter}"
        factor = self.rng.choice([2, 3, 5, 10])
        self.lines.append(f"{function}({param}) = {param} * {factor} + 1")
        if self.rng.random() < 0.3 and not self.refusal:
            stray, held = self.rng.choice([("1 < 2", "a Bool"), ("1 > 2", "a Bool")])
            self.lines.append(f"{self.fresh('txt')} = \"<{{{function}({stray})}}>\"")
            self.refusal = (f"'({param} * {factor})' applies '*' to '{param}', which may hold {held} when the code "
                            "runs, where the script stops (or keeps the text of the placeholder that reached it): "
                            "{language} codegen cannot do what the script does")
        self.lines.append(f"{self.fresh('txt')} = \"<{{{function}({self.literal('')})}}>\"")

    def statement(self):
        kind = self.rng.randrange(8)
        if kind == 7 and not self.typed:  # a typed function takes Quantities only
            self.arithmetic_reached_from_a_text()
        elif kind == 6 and not self.typed:  # a typed function ends in a value
            self.nothing_shown()
        elif kind == 0:
            self.shown_parameter()
        elif kind == 1:
            self.operated_parameter()
        elif kind == 2:
            self.shown_result()
        elif kind == 3 and not self.typed:
            self.vector_arithmetic()
        else:
            super().statement()


def assert_runs_as_expected(target, makers, tmp_path, expected):
    """Runs the scripts of `makers` on `target` as one batch; each must give what
    `expected(maker)` says: "" (what the interpreter gives) or "refused: " and a message."""
    sources = [maker.script() for maker in makers]
    outcomes = run_target(target, sources, tmp_path)
    failures = []
    for maker, source, outcome in zip(makers, sources, outcomes):
        why = mismatch(source, outcome)
        if why != expected(maker):
            failures.append(f"--- script:\n{source}\n--- {why[:2000]}\n--- expected: {expected(maker)}")
    assert not failures, f"{len(failures)} of {len(sources)} scripts differ; the first:\n" + "\n".join(failures[:3])


@pytest.mark.parametrize("target", list(COUNTS))
def test_random_scripts_of_every_kind_print_what_the_interpreter_gives(target, tmp_path):
    rng = random.Random(20261215)
    makers = [KindsMaker(rng, target in ("rs", "java", "ts")) for _ in range(COUNTS[target] // 3)]
    assert_runs_as_expected(target, makers, tmp_path, lambda maker: "refused: " + maker.refusal.replace(
                            "{language}", WORD[target]) if maker.refusal and target in ("py", "js") else "")


class TruthMaker(ScriptMaker):
    """A script whose functions test and compare their parameters, called with values of
    every kind the target's functions take (Numbers near the truth threshold, texts the
    script calls true and false, Bools, vectors empty and not), and vectors tested at the
    top level. At most one part passes a String or a vector to a parameter compared with
    a Quantity, which the untyped targets refuse; `refusal` gives its message per target."""

    TEXTS = ["0", "1", "true", "True", "TRUE", "yes", "1.0", ""]
    TESTED_NUMBERS = ["0", "1e-15", "2e-15", "-3", "0.5"]

    def __init__(self, rng, typed):
        super().__init__(rng, typed)
        self.refusal = None  # target -> message

    def vector(self):
        return "[" + ", ".join(self.rng.choice(self.TESTED_NUMBERS) for _ in range(self.rng.randrange(3))) + "]"

    def tested_value(self):
        """A value of any kind the target's functions take."""
        kinds = ["number"] if self.typed else ["number", "text", "bool", "vector"]
        kind = self.rng.choice(kinds)
        if kind == "number":
            return self.rng.choice(self.TESTED_NUMBERS)
        if kind == "text":
            return f"\"{self.rng.choice(self.TEXTS)}\""
        if kind == "bool":
            return self.boolean(1)
        return self.vector()

    def truth_of_a_parameter(self):
        function = self.fresh("truth")
        yes, no = self.literal(""), self.literal("")
        form = self.rng.randrange(4)
        if form == 0:
            self.lines.append(f"{function}(p) = p ? {yes} : {no}")
        elif form == 1:
            self.lines.append(f"{function}(p) = if p then {yes} else {no}")
        elif form == 2:
            self.lines.append(f"{function}(p) =\n  if p then return {yes}\n  {no}")
        else:
            self.lines.append(f"{function}(p) =\n  n = 0\n  while (if p then n < 2 else 1 > 2) {{\n    n = n + 1\n  }}\n"
                              f"  n + {yes}")
        for _ in range(self.rng.randrange(1, 4)):
            self.lines.append(f"{self.fresh('val')} = {function}({self.tested_value()})")

    def comparison_of_a_parameter(self):
        function = self.fresh("cmp")
        op = self.rng.choice([">", "<", ">=", "<=", "==", "!="])
        self.lines.append(f"{function}(p) = if p {op} {self.literal('')} then {self.literal('')} else "
                          f"{self.literal('')}")
        calls = [self.rng.choice(self.TESTED_NUMBERS) for _ in range(self.rng.randrange(1, 3))]
        if not self.typed and self.refusal is None and self.rng.random() < 0.15:
            stray, kind = self.rng.choice([(f"\"{self.rng.choice(self.TEXTS)}\"", "String"), (self.vector(), "vector")])
            calls.insert(self.rng.randrange(len(calls) + 1), stray)
            self.refusal = lambda target: (f"Comparing a {kind} with a Quantity by '{op}' is not supported in "
                                           f"{WORD[target]} codegen")
        for value in calls:
            self.lines.append(f"{self.fresh('val')} = {function}({value})")

    def equality_of_parameters(self):
        """Two parameters of one kind, equal or not: Quantities, or where functions take
        them, two Strings or two Bools."""
        function = self.fresh("eq")
        op = self.rng.choice(["==", "!="])
        self.lines.append(f"{function}(p, q) = if p {op} q then {self.literal('')} else {self.literal('')}")
        kind = "number" if self.typed else self.rng.choice(["number", "text", "bool"])
        for _ in range(self.rng.randrange(1, 3)):
            if kind == "number":
                pair = [self.rng.choice(self.TESTED_NUMBERS) for _ in range(2)]
            elif kind == "text":
                pair = [f"\"{self.rng.choice(self.TEXTS[:3])}\"" for _ in range(2)]
            else:
                pair = [self.boolean(1) for _ in range(2)]
            self.lines.append(f"{self.fresh('val')} = {function}({pair[0]}, {pair[1]})")

    def truth_of_a_vector(self):
        name = self.fresh("vec")
        self.lines.append(f"{name} = {self.vector()}")
        self.lines.append(f"{self.fresh('val')} = {name} ? {self.literal('')} : {self.literal('')}")

    def truth_of_a_for_variable(self):
        items = ", ".join(self.tested_value() for _ in range(self.rng.randrange(1, 4)))
        self.lines.append(f"{self.fresh('vec')} = for b in [{items}] {{ b ? 1 : 2 }}")

    def statement(self):
        kind = self.rng.randrange(8)
        if kind in (0, 1):
            self.truth_of_a_parameter()
        elif kind == 2:
            self.comparison_of_a_parameter()
        elif kind == 3:
            self.equality_of_parameters()
        elif kind == 4 and not self.typed:
            self.truth_of_a_vector()
        elif kind == 5 and not self.typed:
            self.truth_of_a_for_variable()
        else:
            super().statement()


@pytest.mark.parametrize("target", list(COUNTS))
def test_random_truth_and_comparisons_of_every_kind_match_the_interpreter(target, tmp_path):
    rng = random.Random(20261216)
    makers = [TruthMaker(rng, target in ("rs", "java", "ts")) for _ in range(COUNTS[target] // 3)]
    assert_runs_as_expected(target, makers, tmp_path,
                            lambda maker: "refused: " + maker.refusal(target) if maker.refusal else "")


class HeldVectorMaker(KindsMaker):
    """A KindsMaker whose scripts also loop over vectors held elsewhere: a vector a name
    holds (or a second name holding the same), one a call gives, one a parameter takes;
    the loop's body compares its variable, computes with it or shows it in a text, which
    the untyped targets write as the script runs it."""

    def held_vector_loop(self):
        family = self.rng.choice(list(FAMILIES))
        items = "[" + ", ".join(self.literal(family) for _ in range(self.rng.randrange(1, 4))) + "]"
        element, bound = self.fresh("el"), self.literal(family)
        body = self.rng.choice([f"{element} == {bound}", f"{element} < {bound}", f"{element} >= {bound}",
                                f"{element} + {bound}", f"\"{{{element} * 2}}\"", f"\"<{{{element}}}>\""])
        shape = self.rng.randrange(4)
        if shape < 2:
            held = self.fresh("vv")
            self.lines.append(f"{held} = {items}")
            if shape == 1:
                alias = self.fresh("vw")
                self.lines.append(f"{alias} = {held}")
                held = alias
            self.lines.append(f"{self.fresh('val')} = for {element} in {held} {{ {body} }}")
        elif shape == 2:
            maker = self.fresh("mk")
            self.lines.append(f"{maker}(x) = [x, {self.literal(family)}]\n"
                              f"{self.fresh('val')} = for {element} in {maker}({self.literal(family)}) {{ {body} }}")
        else:
            looper = self.fresh("lp")
            self.lines.append(f"{looper}(p) = for {element} in p {{ {body} }}\n{self.fresh('val')} = {looper}({items})")

    def statement(self):
        if self.rng.randrange(3) == 0:
            self.held_vector_loop()
        else:
            super().statement()


@pytest.mark.parametrize("target", ["py", "js"])
def test_random_loops_over_held_vectors_print_what_the_interpreter_gives(target, tmp_path):
    rng = random.Random(20261217)
    makers = [HeldVectorMaker(rng, False) for _ in range(COUNTS[target] // 5)]
    assert_runs_as_expected(target, makers, tmp_path, lambda maker: "refused: " + maker.refusal.replace(
                            "{language}", WORD[target]) if maker.refusal else "")


COMPARED_UNITS = {"length": ["m", "cm", "km"], "speed": ["km/h", "m/s"], "time": ["s", "h"], "": [""]}
COMPARED_VALUES = ["0.3", "1.7", "2.4", "2", "3", "0.5", "1e-3", "1e6", "12.5"]


def compared_script(rng):
    """Placeholder comparisons as users write them: quantities mostly of one dimension
    (now and then another), decimals, negations, products, quotients and squares, at the
    top level and in a function's text through a helper."""
    family = rng.choice(list(COMPARED_UNITS))
    every = [unit for units in COMPARED_UNITS.values() for unit in units]

    def quantity():
        unit = rng.choice(COMPARED_UNITS[family] if rng.random() < 0.85 else every)
        sign = "-" if rng.random() < 0.2 else ""
        return f"{sign}{rng.choice(COMPARED_VALUES)} {unit}".strip()

    def term(names, depth=0):
        pick = rng.random()
        if depth < 2 and pick < 0.35:
            return f"{term(names, depth + 1)} {rng.choice(['*', '/', '*', '+', '-'])} {term(names, depth + 1)}"
        if depth < 2 and pick < 0.45:
            return f"-{rng.choice(names)}"
        if depth < 2 and pick < 0.5:
            return f"({term(names, depth + 1)})^2"
        return rng.choice(names) if pick < 0.8 else quantity()

    names = ["a", "b", "c"][: rng.randint(1, 3)]
    lines = [f"{name} = {quantity()}" for name in names]
    operators = ["<", ">", "<=", ">=", "==", "!="]
    if rng.random() < 0.5:
        lines.append(f"g(x) = x * {rng.choice(COMPARED_VALUES)}")
        lines.append(f"f(x) = \"{{{term(['x', 'g(x)', *names])} {rng.choice(operators)} {term(['x', *names])}}}\"")
        lines.append(f"r = f({quantity()})")
    lines.append(f"t = \"{{{term(names)} {rng.choice(operators)} {term(names)}}}\"")
    return "\n".join(lines)


# Where the script keeps a comparison's text (two dimensions meet), the code refuses;
# where it answers, the code answers the same: never another answer or a failed run.
@pytest.mark.parametrize("target", list(COUNTS))
def test_random_placeholder_comparisons_answer_as_the_script_or_are_refused(target, tmp_path):
    rng = random.Random(20261216)
    sources = [compared_script(rng) for _ in range(COUNTS[target] // 5)]
    outcomes = run_target(target, sources, tmp_path)
    failures = []
    answered = 0
    for source, outcome in zip(sources, outcomes):
        why = mismatch(source, outcome)
        answered += not why
        if why and not why.startswith("refused: "):
            failures.append(f"--- script:\n{source}\n--- {why[:2000]}")
    assert not failures, f"{len(failures)} of {len(sources)} scripts differ; the first:\n" + "\n".join(failures[:3])
    assert answered >= len(sources) // 10  # the rule leaves the comparisons of one dimension written


# Decimal constants and units as users write them; per family, units that convert.
SWEPT = [0.3, 1.7, 2.4, 0.25, 3.5, 12]
SPEEDS = ["", "km/h", "m/s"]


class EquationSweepMaker:
    """A constant that an equation reads, and calls of the equation by name made where the
    script reads another binding of the constant: a for-expression sweeping it, a `where`,
    a caller's parameter or assignment (at most one; `refusal` then holds the message), or
    where it reads the constant itself (after a rebinding, in a text, in a body with
    parameters of other names, in a sweep of another name)."""

    def __init__(self, rng):
        self.rng = rng
        self.refusal = ""
        self.named_in_body = False  # a body calls the equation by name (JavaScript refuses)

    def number(self, unit):
        return f"{self.rng.choice(SWEPT)} {unit}".strip()

    def script(self):
        rng = self.rng
        held, equation = rng.choice(["rate", "k", "price", "c0"]), rng.choice(["cost", "e1", "total"])
        self.equation = equation
        unit = rng.choice(SPEEDS)
        # (A reciprocal of km/h shows as 1/(km/h) in generated code, as m^-1 * s in the script: not named here.)
        form = rng.choice(["{h} * n", "{h} * n + {h}", "2 * {h} * n^2"] + (["n / {h}"] if not unit else []))
        form = form.format(h=held)
        lines = [f"{held} = {self.number(unit)}", f'{equation} = "y = {form}"', f"r0 = {equation}(n = {self.number('')})"]
        swept = "[" + ", ".join(self.number(unit) for _ in range(rng.randrange(1, 4))) + "]"
        shapes = rng.sample(range(4, 8), rng.randrange(1, 4))
        if rng.random() < 0.4:
            shapes.insert(rng.randrange(len(shapes) + 1), rng.randrange(4))
        for index, shape in enumerate(shapes):
            value = self.number("")
            if shape == 0:
                lines.append(f"v{index} = for {held} in {swept} {{ {equation}(n = {value}) }}")
                caller = "the top level"
            elif shape == 1:
                lines.append(f"w{index} = {equation}(n = {value}) where {held} = {self.number(unit)}")
                caller = "the top level"
            elif shape == 2:
                lines.append(f"f{index}({held}) = {equation}(n = {value})\ns{index} = f{index}({self.number(unit)})")
                caller = f"'f{index}'"
            elif shape == 3:
                lines.append(f"g{index}(x) =\n  {held} = {self.number(unit)}\n  {equation}(n = x)\n"
                             f"u{index} = g{index}({value})")
                caller = f"'g{index}'"
            elif shape == 4:
                lines.append(f"{held} = {self.number(unit)}\nq{index} = {equation}(n = {value})")
            elif shape == 5:
                lines.append(f't{index} = "at {value}: {{{equation}(n = {value})}}"')
            elif shape == 6:
                lines.append(f"h{index}(x) = {equation}(n = x) * 2\nb{index} = h{index}({value})")
                self.named_in_body = True
            else:
                lines.append(f"p{index} = for j in [{value}, {self.number('')}] {{ {equation}(n = j) }}")
            if shape < 4:
                self.refusal = (f"Equation '{equation}' reads '{held}' as bound where it is called, and {caller} calls "
                                f"it with a '{held}' of its own: {{language}} codegen cannot write what the script reads")
        return "\n".join(lines)

    def expected(self, target):
        if self.refusal:
            return "refused: " + self.refusal.replace("{language}", WORD[target])
        if self.named_in_body and target == "js":
            return f"refused: Named arguments are not supported in JavaScript codegen (call to '{self.equation}')"
        return ""


class GlobalTextMaker:
    """Functions whose texts read a constant of the top level, bound before every call of
    them (before or after the definition), sometimes bound again between calls, beside a
    function with a parameter of the same name and a sweep of another name: all run as the
    script does."""

    def __init__(self, rng):
        self.rng = rng

    def script(self):
        rng = self.rng
        held, function = rng.choice(["base", "lim", "k", "v0"]), rng.choice(["f", "tag", "lbl"])
        unit = rng.choice(SPEEDS)
        number = lambda: f"{rng.choice(SWEPT)} {unit}".strip()
        text = rng.choice(['"{{v < {h}}}"', '"sum {{v + {h}}}"', '"{{v - {h}}} left"', '"{{v >= {h}}} and {{v}}"'])
        definition = f"{function}(v) = " + text.format(h=held)
        lines = [f"{held} = {number()}", definition]
        if rng.random() < 0.5:
            lines.reverse()  # the constant bound after the definition, still before any call
        if rng.random() < 0.4:
            lines.append(f"other({held}) = {held} * 2\nw = other({number()})")
        lines.append(f"r = {function}({number()})")
        if rng.random() < 0.5:
            lines.append(f"{held} = {number()}\nr2 = {function}({number()})")
        if rng.random() < 0.4:
            lines.append(f"t = for j in [{number()}, {number()}] {{ {function}(j) }}")
        if rng.random() < 0.3:
            lines.append(f'u = "then {{{function}({number()})}}"')
        return "\n".join(lines)


@pytest.mark.parametrize("target", ["py", "js"])
def test_random_equations_read_the_constant_the_script_reads(target, tmp_path):
    rng = random.Random(20261218)
    makers = [EquationSweepMaker(rng) for _ in range(120)]
    assert_runs_as_expected(target, makers, tmp_path, lambda maker: maker.expected(target))


@pytest.mark.parametrize("target", ["py", "js"])
def test_random_texts_of_functions_read_constants_bound_before_every_call(target, tmp_path):
    rng = random.Random(20261219)
    assert_runs_as_expected(target, [GlobalTextMaker(rng) for _ in range(120)], tmp_path, lambda maker: "")
