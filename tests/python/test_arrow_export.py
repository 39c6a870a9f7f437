"""to_arrow_record_batch: a list of quantities as the bytes of an Arrow IPC stream, read
back with pyarrow (an independent reader): schema, messages, validation, zero-copy
alignment, the values, the unit dictionary, and the argument errors."""

import numpy as np
import pyarrow as pa
import pytest

from korvane._core import Quantity, RationalUnit, to_arrow_record_batch
from sequences import Unsized

M = RationalUnit({"m": 1})
S = RationalUnit({"s": 1})
KM = RationalUnit({"m": 1}, scale=1000.0, display_name="km")
KILOMETRE = RationalUnit({"m": 1}, scale=1000.0, display_name="kilometre")
END_OF_STREAM = b"\xff\xff\xff\xff\x00\x00\x00\x00"
SCHEMA = pa.schema(
    [
        pa.field("mean", pa.float64(), nullable=False),
        pa.field("std_dev", pa.float64(), nullable=False),
        pa.field("unit", pa.dictionary(pa.uint32(), pa.utf8(), ordered=False), nullable=False),
    ]
)


class Length(Quantity):
    pass


class Items(list):
    """A list subclass: read through the iteration protocol, not by index."""


def read(data):
    """The one batch of a stream, after checking its frame, schema and alignment."""
    assert isinstance(data, bytes)
    assert data.endswith(END_OF_STREAM)
    buffer = pa.py_buffer(data)
    messages = list(pa.ipc.MessageReader.open_stream(buffer))
    assert [message.type for message in messages] == ["schema", "dictionary", "record batch"]
    assert all(message.metadata_version == pa.ipc.MetadataVersion.V5 for message in messages)
    stream = pa.ipc.open_stream(buffer)
    assert stream.schema.equals(SCHEMA, check_metadata=True)
    assert stream.schema.metadata is None
    batches = list(stream)
    assert len(batches) == 1
    batch = batches[0]
    batch.validate(full=True)
    unit = batch.column(2)
    for array in (batch.column(0), batch.column(1), unit.indices, unit.dictionary):
        for b in array.buffers():
            if b is not None and b.size > 0:
                offset = b.address - buffer.address
                assert 0 <= offset < buffer.size  # read in place, not copied
                assert offset % 64 == 0
    return batch


@pytest.mark.parametrize(
    ("quantities", "means", "std_devs", "keys", "units"),
    [
        ([Quantity(1.5, M, 0.1), Quantity(2.0, S), Quantity(-3.0, M, 0.25)], [1.5, 2.0, -3.0], [0.1, 0.0, 0.25],
         [0, 1, 0], ["m", "s"]),
        ([Quantity(1.0, KM, 0.5), Quantity(2.0, KILOMETRE)], [1.0, 2.0], [0.5, 0.0], [0, 0], ["km"]),
        ([Quantity(4.0, RationalUnit({}))], [4.0], [0.0], [0], [""]),
        ((Length(7.0, M), Quantity(8.0, M)), [7.0, 8.0], [0.0, 0.0], [0, 0], ["m"]),
        ([], [], [], [], []),
        (Unsized([Quantity(1.0, M), Quantity(2.0, S)]), [1.0, 2.0], [0.0, 0.0], [0, 1], ["m", "s"]),
        (Unsized([Quantity(1.0, M)], 2**62), [1.0], [0.0], [0], ["m"]),
    ],
    ids=["metres-and-seconds", "first-display-name", "dimensionless", "tuple-with-subclass", "empty",
         "length-refused", "length-misstated"],
)
def test_stream_holds_the_quantities_in_order(quantities, means, std_devs, keys, units):
    batch = read(to_arrow_record_batch(quantities))
    assert batch.num_rows == len(means)
    assert batch.column(0).to_pylist() == means
    assert batch.column(1).to_pylist() == std_devs
    assert batch.column(2).indices.to_pylist() == keys
    assert batch.column(2).dictionary.to_pylist() == units


def test_fifty_units_keep_their_order_and_the_bytes_repeat():
    units = [RationalUnit({f"u{(i * 37) % 50}": 1}) for i in range(50)]
    quantities = [Quantity(i * 0.5, unit, 0.125) for i, unit in enumerate(units)]
    data = to_arrow_record_batch(quantities=quantities)
    batch = read(data)
    assert batch.column(2).dictionary.to_pylist() == [f"u{(i * 37) % 50}" for i in range(50)]
    assert batch.column(2).indices.to_pylist() == list(range(50))
    assert to_arrow_record_batch(quantities) == data


def test_signature():
    assert to_arrow_record_batch.__text_signature__ == "(quantities)"


def mixed_models(count):
    """Quantities of every kind the function reads: Gaussian, exact, Monte Carlo,
    unscented, NumPy-valued and a subclass, in several units."""
    units = [M, S, KM, KILOMETRE, RationalUnit({})]
    kinds = [
        lambda i, u: Quantity(i * 0.5, u, 0.25),
        lambda i, u: Quantity(-i, u),
        lambda i, u: Quantity(i + 0.5, u, 0.5, mode="monte_carlo", samples=16),
        lambda i, u: Quantity(i * 2.0, u, 0.125, mode="unscented"),
        lambda i, u: Quantity(np.array(i * 1.5), u, np.array(0.75)),
        lambda i, u: Length(i * 3.0, u, 1.0),
    ]
    return [kinds[i % len(kinds)](i, units[i % len(units)]) for i in range(count)]


def named_units(count, name_length):
    return [RationalUnit({f"u{i}": 1}, display_name=f"{i:0{name_length}d}") for i in range(count)]


def in_units(units, count):
    return [Quantity(i * 0.5, units[i % len(units)], 0.125) for i in range(count)]


@pytest.mark.parametrize(
    "quantities",
    [
        mixed_models(300),
        in_units([M, S, RationalUnit({"kg": 1})], 400),
        in_units(named_units(15, 4), 300),  # 64 bytes of unit text
        in_units(named_units(16, 4), 300),  # one unit more
        in_units(named_units(2, 33), 300),  # 66 bytes of unit text
        in_units([RationalUnit({})], 300),  # no unit text at all
        in_units([M], 1),
    ],
    ids=["mixed-models", "three-units", "fifteen-units", "sixteen-units", "long-texts", "dimensionless", "one"],
)
def test_a_list_a_tuple_and_an_iterated_sequence_give_the_same_stream(quantities):
    data = to_arrow_record_batch(quantities)
    assert to_arrow_record_batch(tuple(quantities)) == data
    assert to_arrow_record_batch(Items(quantities)) == data
    batch = read(data)
    assert batch.column(0).to_pylist() == [q.mean for q in quantities]
    assert batch.column(1).to_pylist() == [q.std_dev for q in quantities]
    first_of_equals = []
    for q in quantities:
        first_of_equals.append(next((u for u in first_of_equals if u == q.unit), q.unit))
    assert batch.column(2).to_pylist() == [repr(u) for u in first_of_equals]


KMH = RationalUnit({"m": 1, "s": -1}, scale=1000.0 / 3600.0)
SQUARE_KM = RationalUnit({"m": 2}, scale=1e6)
KN = RationalUnit({"kg": 1, "m": 1, "s": -2}, scale=1000.0)  # its text "kN" names the scale
# The factor from the numbers a quantity is made of to those beside each unit's text.
SCALE_BESIDE = {"m * s^-1": 1000.0 / 3600.0, "m^2": 1e6, "kN": 1.0, "m": 1.0, "km": 1.0}


def given_in_units(count):
    """The (mean, spread) pairs in_units gives the constructor."""
    return [(i * 0.5, 0.125) for i in range(count)]


def made_by_arithmetic(count):
    """Quantities whose units come from arithmetic, a new unit block for each."""
    hour = RationalUnit({"s": 1}, scale=3600.0, display_name="h")
    return [Quantity(float(i), KM, 0.5) / Quantity(2.0, hour) for i in range(count)]


@pytest.mark.parametrize("kind", [list, tuple, Items], ids=["list", "tuple", "iterated"])
@pytest.mark.parametrize(
    ("quantities", "given", "scale_beside"),
    [
        (in_units([KMH, SQUARE_KM, KN, M, KM], 300), given_in_units(300), SCALE_BESIDE),
        # Results of arithmetic are made in the coherent unit of their text already.
        (made_by_arithmetic(300), None, {"m * s^-1": 1.0}),
        (in_units([SQUARE_KM], 1), given_in_units(1), SCALE_BESIDE),
    ],
    ids=["five-units", "arithmetic-blocks", "one"],
)
def test_numbers_beside_a_unit_text_that_names_no_scale_are_scaled(kind, quantities, given, scale_beside):
    """The constructor makes a quantity in a unit whose text names no scale in the
    coherent unit, so the stream holds its own numbers: those given times the scale."""
    given = given or [(q.mean, q.std_dev) for q in quantities]
    batch = read(to_arrow_record_batch(kind(quantities)))
    texts = batch.column(2).to_pylist()
    assert texts == [repr(q.core_unit) for q in quantities]
    assert batch.column(0).to_pylist() == [m * scale_beside[t] for (m, _), t in zip(given, texts)]
    assert batch.column(1).to_pylist() == [s * scale_beside[t] for (_, s), t in zip(given, texts)]
    assert batch.column(0).to_pylist() == [q.mean for q in quantities]
    assert batch.column(1).to_pylist() == [q.std_dev for q in quantities]


def test_the_stream_of_a_speed_in_km_per_h_holds_metres_per_second():
    batch = read(to_arrow_record_batch(made_by_arithmetic(101)[100:]))
    assert batch.column(2).to_pylist() == ["m * s^-1"]
    assert batch.column(0).to_pylist() == [pytest.approx(13.888888888888889, rel=1e-15)]
    assert batch.column(1).to_pylist() == [pytest.approx(0.5 / 3.6 / 2, rel=1e-15)]


class Meddler:
    """A NumPy-like value whose reading changes the list being read (once)."""

    def __init__(self, value, change):
        self.value, self.change = value, change

    def item(self):
        change, self.change = self.change, None
        if change is not None:
            change()
        return self.value


def meddled_list(change_of, kind=list):
    items = kind(in_units([M, S], 10))
    items.insert(3, Quantity(Meddler(99.0, lambda: change_of(items)), M, 0.5))
    return items


@pytest.mark.parametrize(
    ("change_of", "rows"),
    [
        (lambda items: items.extend(in_units([KM], 5)), 16),
        (lambda items: items.__delitem__(slice(6, None)), 6),
        (lambda items: items.clear(), 4),
    ],
    ids=["grows", "shrinks", "emptied"],
)
def test_a_list_changed_while_read_gives_what_its_iterator_gives(change_of, rows):
    data = to_arrow_record_batch(meddled_list(change_of))
    assert to_arrow_record_batch(meddled_list(change_of, Items)) == data
    assert read(data).num_rows == rows


def test_quantities_made_in_turn_from_equal_units_keep_their_own_texts():
    names = ["km", "kilometre", "klick", "Km", "KM", "kilometer"]
    units = [RationalUnit({"m": 1}, scale=1000.0, display_name=name) for name in names]
    quantities = [Quantity(float(i), units[i % len(units)]) for i in range(3 * len(units))]
    assert [repr(q) for q in quantities] == [f"Quantity({i}, {names[i % len(names)]})" for i in range(len(quantities))]
    assert [repr(q.core_unit) for q in quantities] == [names[i % len(names)] for i in range(len(quantities))]
    batch = read(to_arrow_record_batch(quantities))
    assert batch.column(2).dictionary.to_pylist() == ["km"]


@pytest.mark.parametrize(
    ("argument", "message"),
    [
        ([Quantity(1.0, M), 2.0], "argument 'quantities': 'float' object cannot be converted to 'Quantity'"),
        ("m", "argument 'quantities': a str is not accepted where a sequence is expected"),
        (5, "argument 'quantities': 'int' object cannot be converted to 'Sequence'"),
    ],
    ids=["float-item", "str", "not-a-sequence"],
)
def test_arguments_that_are_not_quantities_raise_type_errors(argument, message):
    with pytest.raises(TypeError) as raised:
        to_arrow_record_batch(argument)
    assert str(raised.value) == message
