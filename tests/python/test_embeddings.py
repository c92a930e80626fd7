"""t-SNE and UMAP embeddings: quality on clustered data, reproducibility, checks and messages."""
import numpy as np
import pyarrow as pa
import pytest
from sklearn.datasets import make_blobs
from sklearn.manifold import trustworthiness

import tarvex._core as core


@pytest.fixture(scope="module")
def blobs():
    x, _ = make_blobs(n_samples=400, n_features=10, centers=5, cluster_std=1.5, random_state=0)
    return x, pa.record_batch({f"f{i}": x[:, i] for i in range(x.shape[1])})


def coords(batch):
    b = pa.record_batch(batch)
    return b.schema.names, np.column_stack([b.column(i).to_numpy() for i in range(b.num_columns)])


def small(n):
    return pa.record_batch({"a": np.arange(float(n)), "b": np.arange(float(n)) ** 2})


def test_tsne_quality_and_reproducibility(blobs):
    x, b = blobs
    names, e = coords(core.tsne_embedding(b, 2, 3, perplexity=20, n_iter=500))
    assert names == ["dim_0", "dim_1"] and e.shape == (400, 2)
    assert trustworthiness(x, e, n_neighbors=10) > 0.9
    assert np.array_equal(coords(core.tsne_embedding(b, 2, 3, 20, None, 500))[1], e)


@pytest.mark.parametrize("dims", [2, 3])
def test_umap_quality_and_reproducibility(blobs, dims):
    x, b = blobs
    names, e = coords(core.umap_embedding(b, dims, 5))
    assert names == [f"dim_{i}" for i in range(dims)] and e.shape == (400, dims)
    assert trustworthiness(x, e, n_neighbors=10) > 0.9
    assert np.array_equal(coords(core.umap_embedding(b, dims, 5, n_neighbors=None, min_dist=None))[1], e)
    assert not np.array_equal(coords(core.umap_embedding(b, dims, 6))[1], e)


def test_umap_of_separate_components_and_ints_as_floats():
    x = np.vstack([np.zeros((20, 3)), np.full((20, 3), 100.0)]) + np.random.default_rng(0).random((40, 3))
    b = pa.record_batch({f"f{i}": x[:, i] for i in range(3)})
    _, e = coords(core.umap_embedding(b, 2, 0, 5, 0, 50))
    assert np.isfinite(e).all()
    _, t = coords(core.tsne_embedding(b, 2, 0, 5, 100, 100))
    assert np.isfinite(t).all()


def test_embeddings_do_not_move_with_the_origin():
    # Three clusters of four features with a spread of some thousands, in eighths so that adding
    # 1e12 (epoch milliseconds) is exact: the same neighbours, and the same quality, at 0 and 1e12
    # (UMAP's trustworthiness fell to 0.94 at 1e12).
    rng = np.random.default_rng(11)
    x = np.vstack([c + rng.normal(0, 2000, (50, 4)) for c in rng.uniform(-20000, 20000, (3, 4))])
    x = np.round(x * 8) / 8
    label = np.repeat([0, 1, 2], 50)
    for offset in [0.0, 1e12]:
        b = pa.record_batch({f"f{i}": x[:, i] + offset for i in range(4)})
        for e in [coords(core.umap_embedding(b, 2, 1))[1], coords(core.tsne_embedding(b, 2, 1))[1]]:
            assert trustworthiness(x, e, n_neighbors=10) > 0.965
            near = np.argsort(((e[:, None, :] - e[None, :, :]) ** 2).sum(-1), axis=1)[:, 1:11]
            assert (label[near] == label[:, None]).mean() > 0.99


@pytest.mark.parametrize("scale", [1e160, 1e-200])
def test_tsne_embeds_features_of_any_magnitude(scale):
    # Squared distances passed the largest double at 1e160 (every coordinate NaN) or vanished
    # at 1e-200 (trustworthiness 0.70): the features embed as they do near 1.
    x, label = make_blobs(n_samples=90, n_features=4, centers=3, cluster_std=1.0, random_state=2)
    at_one = coords(core.tsne_embedding(pa.record_batch({f"f{i}": x[:, i] for i in range(4)}), 2, 1))[1]
    far = coords(core.tsne_embedding(pa.record_batch({f"f{i}": x[:, i] * scale for i in range(4)}), 2, 1))[1]
    assert np.isfinite(far).all()

    def quality(e):  # trustworthiness, and the share of the ten nearest in the same cluster
        near = np.argsort(((e[:, None, :] - e[None, :, :]) ** 2).sum(-1), axis=1)[:, 1:11]
        return trustworthiness(x, e, n_neighbors=10), (label[near] == label[:, None]).mean()
    assert quality(far) == pytest.approx(quality(at_one), abs=0.03)
    assert min(quality(far)) > 0.95


@pytest.mark.parametrize("scale", [1e30, 1e-200, 1e200])
def test_umap_embeds_features_of_any_magnitude(scale):
    # Two blobs kept silhouette 0.86 at scale 1 but 0.31 at 1e30 and 0 at 1e-200: each point's
    # bandwidth search started at a distance of 1 and never reached the data's.
    from sklearn.metrics import silhouette_score
    x, label = make_blobs(n_samples=200, n_features=5, centers=2, random_state=0)

    def quality(s):
        e = coords(core.umap_embedding(pa.record_batch({f"f{i}": x[:, i] * s for i in range(5)}), 2, 0))[1]
        return silhouette_score(e, label)
    assert quality(scale) == pytest.approx(quality(1.0), abs=0.05)


@pytest.mark.parametrize(
    "call, msg",
    [
        (lambda b: core.tsne_embedding(pa.record_batch({"s": pa.array(["x"])}), 3, 0),
         "tsne_embedding: the Barnes-Hut t-SNE library only supports n_components=2, got 3"),
        (lambda b: core.tsne_embedding(small(3), 2, 0), "tsne_embedding: need at least 4 observations"),
        (lambda b: core.umap_embedding(small(3), 2, 0), "umap_embedding: need at least 4 observations"),
        (lambda b: core.tsne_embedding(pa.record_batch({"s": pa.array(list("abcd"))}), 2, 0),
         "Column s must hold numbers or Booleans, got Utf8"),
        (lambda b: core.tsne_embedding(small(10), 2, 0, perplexity=10),
         "tsne_embedding: perplexity must be positive and less than the number of observations (10), got 10"),
        (lambda b: core.tsne_embedding(small(10), 2, 0, perplexity=0),
         "tsne_embedding: perplexity must be positive and less than the number of observations (10), got 0"),
        (lambda b: core.umap_embedding(small(10), 10, 0),
         "umap_embedding: n_components must be between 1 and the number of observations minus one (9), got 10"),
        (lambda b: core.umap_embedding(small(10), 0, 0),
         "umap_embedding: n_components must be between 1 and the number of observations minus one (9), got 0"),
        (lambda b: core.umap_embedding(small(10), 2, 0, n_neighbors=1),
         "umap_embedding: n_neighbors must be at least 2, got 1"),
        (lambda b: core.umap_embedding(pa.record_batch({"a": [1.0, 2.0, float("nan"), 4.0, 5.0]}), 2, 0),
         "umap_embedding failed: input contains NaN or infinite values"),
        (lambda b: core.tsne_embedding(pa.record_batch({"a": [1.0, 2.0, float("inf"), 4.0, 5.0]}), 2, 0, 2),
         "tsne_embedding failed: input contains NaN or infinite values"),
    ],
)
def test_messages(call, msg):
    with pytest.raises(ValueError) as info:
        call(None)
    assert str(info.value) == msg


# An embedding runs the iterations it is asked for (its layout follows the whole schedule: no
# convergence to stop at), so more than the limit are refused before any work, at once.
@pytest.mark.parametrize("call, msg", [
    (lambda n: core.tsne_embedding(small(20), 2, 0, perplexity=5.0, n_iter=n),
     "tsne_embedding: n_iter = {} iterations is more than the limit of 100000"),
    (lambda n: core.umap_embedding(small(20), 2, 0, n_epochs=n),
     "umap_embedding: n_epochs = {} epochs is more than the limit of 100000"),
])
def test_iterations_past_the_limit_are_refused_at_once(call, msg):
    import time
    for n in (10**12, 100001, 2**64 - 1):
        start = time.perf_counter()
        with pytest.raises(ValueError) as info:
            call(n)
        assert str(info.value) == msg.format(n) and time.perf_counter() - start < 1.0
    assert coords(call(20))[1].shape == (20, 2)


@pytest.mark.parametrize(
    "call, exc",
    [
        (lambda: core.umap_embedding(small(10), 2, -1), ValueError),
        (lambda: core.umap_embedding(small(10), 2, 0, n_neighbors=-3), ValueError),
        (lambda: core.tsne_embedding(small(10), 2), TypeError),
        (lambda: core.tsne_embedding(small(10), 2, 0, perplexity="3"), TypeError),
    ],
)
def test_argument_errors(call, exc):
    with pytest.raises(exc):
        call()


def test_large_n_neighbors_is_capped_at_the_row_count():
    _, e = coords(core.umap_embedding(small(12), 2, 1, n_neighbors=100, n_epochs=20))
    assert e.shape == (12, 2) and np.isfinite(e).all()


def test_umap_into_many_dimensions():
    x = np.random.default_rng(2).normal(size=(60, 4))
    b = pa.record_batch({f"f{i}": x[:, i] for i in range(4)})
    names, e = coords(core.umap_embedding(b, 59, 0, n_epochs=10))
    assert len(names) == 59 and np.isfinite(e).all()
