"""to_arrow_record_batch: a list of quantities as the bytes of an Arrow IPC stream, read
back with pyarrow (an independent reader): schema, messages, validation, zero-copy
alignment, the values, the unit dictionary, and the argument errors."""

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
