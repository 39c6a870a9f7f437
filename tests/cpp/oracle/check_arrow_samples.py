"""Reads the sample Arrow streams that korvane_arrow_samples writes with pyarrow, an
independent reader: schema, message kinds and versions, alignment, full validation and
the values. Exit code 77 (skipped) when pyarrow is missing, unless CI is set."""
import os
import subprocess
import sys
import tempfile

try:
    import pyarrow as pa
except ImportError:
    print("pyarrow is not installed")
    sys.exit(1 if os.environ.get("CI") == "true" else 77)

END_OF_STREAM = b"\xff\xff\xff\xff\x00\x00\x00\x00"

EXPECTED = {
    "three": ([1.5, 2.0, -3.0], [0.1, 0.0, 0.25], [0, 1, 0], ["m", "s"]),
    "km": ([1.0, 2.0], [0.5, 0.0], [0, 0], ["km"]),
    "dimensionless": ([4.0], [0.0], [0], [""]),
    "empty": ([], [], [], []),
    "fifty": (
        [i * 0.5 for i in range(50)],
        [0.125] * 50,
        list(range(50)),
        [f"u{(i * 37) % 50}" for i in range(50)],
    ),
}

SCHEMA = pa.schema(
    [
        pa.field("mean", pa.float64(), nullable=False),
        pa.field("std_dev", pa.float64(), nullable=False),
        pa.field("unit", pa.dictionary(pa.uint32(), pa.utf8(), ordered=False), nullable=False),
    ]
)


def check(name, data):
    means, std_devs, keys, units = EXPECTED[name]
    buffer = pa.py_buffer(data)
    assert data.endswith(END_OF_STREAM), name

    reader = pa.ipc.MessageReader.open_stream(buffer)
    kinds = [message.type for message in reader]
    assert kinds == ["schema", "dictionary", "record batch"], (name, kinds)
    for message in pa.ipc.MessageReader.open_stream(buffer):
        assert message.metadata_version == pa.ipc.MetadataVersion.V5, name

    stream = pa.ipc.open_stream(buffer)
    assert stream.schema.equals(SCHEMA, check_metadata=True), (name, stream.schema)
    assert stream.schema.metadata is None, name
    batches = list(stream)
    assert len(batches) == 1, name
    batch = batches[0]
    batch.validate(full=True)
    assert batch.num_rows == len(means), name
    assert batch.column(0).to_pylist() == means, name
    assert batch.column(1).to_pylist() == std_devs, name
    unit = batch.column(2)
    assert unit.indices.to_pylist() == keys, name
    assert unit.dictionary.to_pylist() == units, name

    # Buffers are read in place (zero-copy) and start at multiples of 64 bytes.
    for array in (batch.column(0), batch.column(1), unit.indices, unit.dictionary):
        for b in array.buffers():
            if b is None or b.size == 0:
                continue
            offset = b.address - buffer.address
            assert 0 <= offset < buffer.size, (name, "copied buffer")
            assert offset % 64 == 0, (name, offset)


def main():
    samples = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([samples, folder], check=True)
        for name in EXPECTED:
            with open(os.path.join(folder, name + ".arrows"), "rb") as f:
                data = f.read()
            check(name, data)
            # Same input, same bytes.
            subprocess.run([samples, folder], check=True)
            with open(os.path.join(folder, name + ".arrows"), "rb") as f:
                assert f.read() == data, name
    print("pyarrow read", len(EXPECTED), "streams")


if __name__ == "__main__":
    main()
