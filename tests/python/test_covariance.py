"""PruningConfig and CovarianceStore: settings and their pickling, registration,
propagation with cross blocks, block read-back, pruning, arrays in any layout, and
refused calls that leave the store as it was."""

import pickle

import numpy as np
import pytest

from korvane._core import CovarianceStore, PruningConfig


def blocks(store, ids):
    """Every stored block between the given ids, as (data, indices, indptr, shape) lists."""
    found = {}
    for i in ids:
        for j in ids:
            block = store.get_block_csr(i, j)
            if block is not None:
                data, indices, indptr, shape = block
                found[(i, j)] = (data.tolist(), indices.tolist(), indptr.tolist(), shape)
    return found


def dense(block):
    data, indices, indptr, (rows, cols) = block
    out = np.zeros((rows, cols))
    for r in range(rows):
        for k in range(indptr[r], indptr[r + 1]):
            out[r, indices[k]] = data[k]
    return out


# --- PruningConfig -------------------------------------------------------------------


def test_pruning_config_defaults_and_state():
    config = PruningConfig()
    assert (config.max_age, config.enabled, config.corr_threshold) == (100, False, 1e-6)
    assert config.__getstate__() == (100, False, 1e-06)
    assert PruningConfig.__text_signature__ == "(max_age=100, enabled=False, corr_threshold=1e-6)"
    assert CovarianceStore.__text_signature__ == "(config=None)"
    assert PruningConfig.__doc__ == "" and CovarianceStore.__doc__ == ""


@pytest.mark.parametrize(
    "method, signature",
    [
        (PruningConfig.__getstate__, "($self)"),
        (PruningConfig.__setstate__, "($self, state)"),
        (CovarianceStore.register_variable, "($self, var_id, variance)"),
        (CovarianceStore.register_diagonal, "($self, var_id, variance_diag)"),
        (CovarianceStore.propagate, "($self, out_id, input_ids, jacobians)"),
        (CovarianceStore.get_block_csr, "($self, id1, id2)"),
        (CovarianceStore.prune, "($self)"),
    ],
    ids=lambda m: getattr(m, "__name__", None),
)
def test_methods_have_signatures_and_no_docstrings(method, signature):
    assert method.__text_signature__ == signature
    assert method.__doc__ is None


@pytest.mark.parametrize(
    "args, state",
    [
        ((), (100, False, 1e-6)),
        ((7, True, 0.25), (7, True, 0.25)),
        ((2**64 - 1, np.bool_(True), -5.0), (2**64 - 1, True, -5.0)),
        ((0, False, float("nan")), None),
    ],
    ids=["defaults", "positional", "extremes and a NumPy bool", "NaN threshold"],
)
def test_pruning_config_pickles_its_three_fields(args, state):
    config = PruningConfig(*args)
    copy = pickle.loads(pickle.dumps(config))
    assert type(copy) is PruningConfig
    if state is None:
        assert copy.max_age == 0 and copy.enabled is False and np.isnan(copy.corr_threshold)
    else:
        assert copy.__getstate__() == state


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: PruningConfig(enabled=1), TypeError, "argument 'enabled': 'int' object cannot be converted to 'PyBool'"),
        (lambda: PruningConfig(max_age=-1), OverflowError, "can't convert negative int to unsigned"),
        (lambda: PruningConfig(max_age=2**64), OverflowError, None),
        (lambda: PruningConfig(max_age=1.5), TypeError, "argument 'max_age': 'float' object cannot be interpreted as an integer"),
        (lambda: PruningConfig(corr_threshold="x"), TypeError, "argument 'corr_threshold': must be real number, not str"),
        (lambda: CovarianceStore(5), TypeError, "argument 'config': 'int' object cannot be converted to 'PruningConfig'"),
    ],
    ids=["int for enabled", "negative age", "age beyond 64 bits", "float age", "text threshold", "config not a config"],
)
def test_pruning_config_refuses_bad_arguments(call, error, message):
    with pytest.raises(error) as raised:
        call()
    if message is not None:
        assert str(raised.value) == message


def test_pruning_config_accepts_any_threshold_and_index_objects():
    assert PruningConfig(corr_threshold=-5.0).corr_threshold == -5.0
    assert PruningConfig(max_age=np.uint64(2**64 - 1)).max_age == 2**64 - 1


@pytest.mark.parametrize(
    "mutate, error, message",
    [
        (lambda c: c.__setstate__([1, True, 2.0]), TypeError, "argument 'state': 'list' object cannot be converted to 'PyTuple'"),
        (lambda c: c.__setstate__((1, True)), ValueError, "expected tuple of length 3, but got tuple of length 2"),
        (lambda c: c.__setstate__((1, 1, 2.0)), TypeError, "argument 'state': 'int' object cannot be converted to 'PyBool'"),
        (lambda c: c.__setstate__((-1, True, 2.0)), OverflowError, "can't convert negative int to unsigned"),
        (lambda c: setattr(c, "enabled", 1), TypeError, "argument 'v': 'int' object cannot be converted to 'PyBool'"),
        (lambda c: setattr(c, "max_age", -3), OverflowError, "can't convert negative int to unsigned"),
        (lambda c: setattr(c, "corr_threshold", None), TypeError, "argument 'v': must be real number, not NoneType"),
        (lambda c: delattr(c, "enabled"), AttributeError, "can't delete attribute"),
        (lambda c: delattr(c, "max_age"), AttributeError, "can't delete attribute"),
    ],
    ids=[
        "state a list",
        "state too short",
        "state with an int flag",
        "state with a negative age",
        "assign an int flag",
        "assign a negative age",
        "assign None threshold",
        "delete enabled",
        "delete max_age",
    ],
)
def test_a_refused_change_leaves_the_config_as_it_was(mutate, error, message):
    config = PruningConfig(7, True, 0.5)
    with pytest.raises(error) as raised:
        mutate(config)
    assert str(raised.value) == message
    assert config.__getstate__() == (7, True, 0.5)


def test_assignment_and_setstate_replace_the_fields():
    config = PruningConfig()
    config.max_age = 3
    config.enabled = np.True_
    config.corr_threshold = 2
    assert config.__getstate__() == (3, True, 2.0)
    assert config.__setstate__((9, False, 0.125)) is None
    assert config.__getstate__() == (9, False, 0.125)


# --- CovarianceStore: registration and read-back ---------------------------------------


@pytest.mark.parametrize(
    "method, array, expected",
    [
        ("register_variable", [[4.0, 0.5], [0.5, 9.0]], ([4.0, 0.5, 0.5, 9.0], [0, 1, 0, 1], [0, 2, 4], (2, 2))),
        ("register_variable", [1.0, 2.0], ([1.0, 2.0], [0, 0], [0, 1, 2], (2, 1))),
        ("register_variable", np.ones((2, 2, 2)), ([], [], [0], (0, 0))),
        ("register_variable", [[1e-12, -1.1e-12], [np.inf, 0.0]], ([-1.1e-12, np.inf], [1, 0], [0, 1, 2], (2, 2))),
        ("register_diagonal", [1.0, 0.0, 2.0], ([1.0, 2.0], [0, 2], [0, 1, 1, 2], (3, 3))),
        ("register_diagonal", [4.0, 0.0, 1e-13, 9.0], ([4.0, 9.0], [0, 3], [0, 1, 1, 1, 2], (4, 4))),
        ("register_diagonal", [[1.0, 2.0], [3.0, 0.0]], ([1.0, 2.0, 3.0], [0, 1, 2], [0, 1, 2, 3, 3], (4, 4))),
        ("register_variable", 5.0, ([], [], [0], (0, 0))),
        ("register_diagonal", 5.0, ([5.0], [0], [0, 1], (1, 1))),
    ],
    ids=[
        "2-D",
        "1-D is a column",
        "3-D is empty",
        "cutoff and infinity",
        "diagonal",
        "diagonal cutoff",
        "diagonal of a 2-D array",
        "0-D is empty",
        "diagonal of a 0-D array",
    ],
)
def test_registration_stores_the_sparse_block(method, array, expected):
    store = CovarianceStore()
    array = np.array(array, dtype=np.float64)
    array.setflags(write=False)  # read-only arrays are fine: nothing is written
    assert getattr(store, method)(1, array) is None
    data, indices, indptr, shape = store.get_block_csr(1, 1)
    assert data.dtype == np.float64 and indices.dtype == np.int32 and indptr.dtype == np.int32
    assert (data.tolist(), indices.tolist(), indptr.tolist(), shape) == expected
    assert all(type(n) is int for n in shape)


def test_a_new_store_has_no_blocks():
    store = CovarianceStore(None)
    assert store.get_block_csr(0, 0) is None
    assert store.get_block_csr(2**64 - 1, 3) is None
    store.prune()


def test_propagation_stores_the_output_and_the_cross_block():
    store = CovarianceStore()
    c = np.array([[4.0, 1.0], [1.0, 9.0]])
    j = np.array([[1.0, 2.0], [0.0, 3.0], [5.0, 0.0]])
    store.register_variable(1, c)
    assert store.propagate(3, [1], [j]) is None
    assert np.array_equal(dense(store.get_block_csr(3, 3)), j @ c @ j.T)
    assert np.array_equal(dense(store.get_block_csr(3, 1)), j @ c)
    assert np.array_equal(dense(store.get_block_csr(1, 3)), (j @ c).T)
    assert store.get_block_csr(3, 1)[3] == (3, 2)
    assert store.get_block_csr(1, 3)[3] == (2, 3)


def test_a_config_changed_after_construction_does_not_reach_the_store():
    config = PruningConfig(max_age=100, enabled=False)
    store = CovarianceStore(config)
    config.max_age = 0
    config.enabled = True
    store.register_variable(1, np.array([[1.0]]))
    store.propagate(2, [1], [np.array([[1.0]])])
    assert store.get_block_csr(1, 1) is not None


def test_max_age_zero_keeps_only_the_output():
    store = CovarianceStore(PruningConfig(max_age=0))
    store.register_variable(1, np.array([[4.0]]))
    store.register_variable(5, np.array([[1.0]]))
    store.propagate(2, [1], [np.array([[3.0]])])
    store.prune()
    assert list(blocks(store, [1, 2, 5])) == [(2, 2)]


# --- arrays in any layout -------------------------------------------------------------


def layouts(matrix):
    """The same matrix as a C-ordered array, an F-ordered one, a strided view and a
    reversed view."""
    c_ordered = np.ascontiguousarray(matrix)
    wide = np.zeros((matrix.shape[0] * 2, matrix.shape[1] * 3))
    wide[::2, ::3] = matrix
    reversed_twice = np.ascontiguousarray(matrix[::-1, ::-1])[::-1, ::-1]
    return {
        "F-ordered": np.asfortranarray(matrix),
        "strided view": wide[::2, ::3],
        "negative strides": reversed_twice,
        "C-ordered": c_ordered,
    }


@pytest.mark.parametrize("layout", ["F-ordered", "strided view", "negative strides", "C-ordered"])
def test_arrays_are_read_as_their_c_ordered_copies(layout):
    c = np.array([[4.0, 1.0, 0.0], [1.0, 9.0, 2.0], [0.0, 2.0, 16.0]])
    j = np.array([[1.0, 2.0, 0.0], [0.0, -3.0, 7.0]])  # not symmetric, not square
    reference = CovarianceStore()
    reference.register_variable(1, c)
    reference.propagate(2, [1], [j])
    store = CovarianceStore()
    store.register_variable(1, layouts(c)[layout])
    store.propagate(2, [1], [layouts(j)[layout]])
    assert not layouts(j)[layout].flags.c_contiguous or layout == "C-ordered"
    assert blocks(store, [1, 2]) == blocks(reference, [1, 2])


def test_register_diagonal_reads_a_strided_view():
    store = CovarianceStore()
    store.register_diagonal(1, np.array([1.0, -7.0, 2.0, -7.0, 3.0])[::2])
    assert store.get_block_csr(1, 1)[0].tolist() == [1.0, 2.0, 3.0]


@pytest.mark.parametrize(
    "array, message",
    [
        ([[1.0]], "argument 'variance': 'list' object cannot be converted to 'PyArray<f64>'"),
        (np.array([[1.0]], dtype=np.float32), "argument 'variance': 'ndarray' object cannot be converted to 'PyArray<f64>'"),
        (np.array([[1]]), "argument 'variance': 'ndarray' object cannot be converted to 'PyArray<f64>'"),
        (np.array([[1.0]], dtype=">f8"), "argument 'variance': 'ndarray' object cannot be converted to 'PyArray<f64>'"),
    ],
    ids=["list", "float32", "int64", "big-endian float64"],
)
def test_arrays_must_be_float64_in_native_order(array, message):
    with pytest.raises(TypeError) as raised:
        CovarianceStore().register_variable(1, array)
    assert str(raised.value) == message


# --- refused calls ---------------------------------------------------------------------


def make_store():
    """x1 (2 components) registered at tick 0, y2 = J·x1 at tick 1; with max_age 1 a
    prune removes x1 only if the tick moved on."""
    store = CovarianceStore(PruningConfig(max_age=1))
    store.register_variable(1, np.array([[4.0, 1.0], [1.0, 9.0]]))
    store.propagate(2, [1], [np.array([[1.0, 1.0]])])
    return store


@pytest.mark.parametrize(
    "inputs, jacobians, error, message",
    [
        ([1, 2], [np.array([[1.0, 0.0]])], ValueError, "Covariance error: input 2 has no Jacobian (input ids: 2, Jacobians: 1)"),
        ([1], [np.ones((1, 3))], ValueError, "Covariance error: the Jacobian of input 1 does not fit its covariance (Jacobian columns: 3, input components: 2)"),
        ([1, 2], [np.ones((1, 2)), np.ones((2, 1))], ValueError, "Covariance error: the Jacobians of inputs 1 and 2 differ in rows (1 and 2)"),
        ([1], [np.array([[1.0, np.nan]])], ValueError, "Covariance error: jacobians[0] holds NaN at [0, 1]"),
        ([1], [np.ones((1, 2)), np.array([np.nan])], ValueError, "Covariance error: jacobians[1] holds NaN at [0]"),
        ("12", [np.ones((1, 2))], TypeError, "argument 'input_ids': a str is not accepted where a sequence is expected"),
        (5, [np.ones((1, 2))], TypeError, "argument 'input_ids': 'int' object cannot be converted to 'Sequence'"),
        ([1], "J", TypeError, "argument 'jacobians': a str is not accepted where a sequence is expected"),
        ([1], [[[1.0, 1.0]]], TypeError, "argument 'jacobians': 'list' object cannot be converted to 'PyArray<f64>'"),
        ([-1], [np.ones((1, 2))], OverflowError, "can't convert negative int to unsigned"),
        ([1.0], [np.ones((1, 2))], TypeError, "argument 'input_ids': 'float' object cannot be interpreted as an integer"),
    ],
    ids=[
        "too few Jacobians",
        "columns not matching the input",
        "unequal row counts",
        "NaN in a Jacobian",
        "NaN in an unused Jacobian",
        "ids as text",
        "ids not a sequence",
        "Jacobians as text",
        "a Jacobian as a list",
        "a negative id",
        "a float id",
    ],
)
def test_a_failed_propagate_changes_nothing(inputs, jacobians, error, message):
    store = make_store()
    before = blocks(store, [1, 2, 3])
    with pytest.raises(error) as raised:
        store.propagate(3, inputs, jacobians)
    assert str(raised.value) == message
    assert blocks(store, [1, 2, 3]) == before
    # The tick did not move: at tick 1 with max_age 1 nothing is stale yet.
    store.prune()
    assert blocks(store, [1, 2, 3]) == before


def test_a_refused_registration_changes_nothing():
    store = make_store()
    before = blocks(store, [1, 2, 7])
    with pytest.raises(ValueError) as raised:
        store.register_variable(1, np.array([[1.0, np.nan], [0.0, 1.0]]))
    assert str(raised.value) == "Covariance error: variance holds NaN at [0, 1]"
    with pytest.raises(ValueError) as raised:
        store.register_diagonal(7, np.array([np.nan]))
    assert str(raised.value) == "Covariance error: variance_diag holds NaN at [0]"
    assert blocks(store, [1, 2, 7]) == before


def test_too_wide_an_array_is_refused():
    store = CovarianceStore()
    store.register_variable(1, np.zeros((0, 2**31 - 1)))
    assert store.get_block_csr(1, 1)[3] == (0, 2**31 - 1)
    with pytest.raises(ValueError) as raised:
        store.register_variable(2, np.zeros((0, 2**31)))
    assert str(raised.value) == (
        "Covariance error: variance has a dimension of 2147483648, more than the limit of 2147483647"
    )
    assert store.get_block_csr(2, 2) is None
