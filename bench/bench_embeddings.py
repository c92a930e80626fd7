"""t-SNE and UMAP of 10 000 clustered points beside scikit-learn's Barnes-Hut TSNE, openTSNE
and umap-learn (each with the same settings: perplexity 30, learning rate 200, 1000
iterations with 250 of early exaggeration 12; 15 neighbours, min_dist 0.1, 500 epochs), with
the trustworthiness of every embedding (15 neighbours) as the quality measure; and PCA of a
100 000 x 50 table beside scikit-learn.

Every library may use every core. umap-learn and openTSNE are warmed up on a smaller input first
(umap-learn compiles its kernels on first use); UMAP and PCA report the best of a few runs. The peers that are not installed are skipped:
`pip install -r bench/requirements.txt`.

Run with `python bench/bench_embeddings.py [n_points]` (default 10 000)."""
import sys
import time
import warnings

import numpy as np
import pyarrow as pa
from sklearn.datasets import make_blobs
from sklearn.manifold import trustworthiness

import tarvex._core as core

N = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000
warnings.filterwarnings("ignore")


def batch_of(x):
    return pa.record_batch({f"f{i}": x[:, i] for i in range(x.shape[1])})


def coords(batch):
    b = pa.record_batch(batch)
    return np.column_stack([b.column(i).to_numpy() for i in range(b.num_columns)])


def timed(fn, repeat=1):
    # The best of `repeat` runs: the machine may be shared.
    best = None
    for _ in range(repeat):
        t = time.perf_counter()
        out = fn()
        dt = time.perf_counter() - t
        best = dt if best is None else min(best, dt)
    return best, out


def trust(x, e):
    # On a subsample: the full n^2 ranking of trustworthiness would dominate the run.
    idx = np.random.default_rng(1).choice(len(x), size=min(len(x), 4000), replace=False)
    return trustworthiness(x[idx], e[idx], n_neighbors=15)


def row(name, seconds, quality, ours=None):
    ratio = "" if ours is None else f"   {seconds / ours:6.2f}x slower than tarvex"
    print(f"  {name:<28} {seconds:8.2f} s   trustworthiness {quality:.4f}{ratio}")


X, _ = make_blobs(n_samples=N, n_features=50, centers=12, cluster_std=4.0, random_state=0)
B = batch_of(X)

print(f"t-SNE, {N} points x 50 features")
t_ours, e = timed(lambda: coords(core.tsne_embedding(B, 2, 0)))
row("tarvex tsne_embedding", t_ours, trust(X, e))
from sklearn.manifold import TSNE

t, e = timed(lambda: TSNE(2, perplexity=30, learning_rate=200.0, max_iter=1000, early_exaggeration=12.0,
                          init="pca", method="barnes_hut", angle=0.5, n_jobs=-1, random_state=0).fit_transform(X))
row("scikit-learn TSNE", t, trust(X, e), t_ours)
try:
    import openTSNE

    def open_tsne(x, method):
        return np.asarray(openTSNE.TSNE(perplexity=30, learning_rate=200.0, n_iter=750, early_exaggeration_iter=250,
                                        early_exaggeration=12.0, initialization="pca", negative_gradient_method=method,
                                        theta=0.5, neighbors="exact", n_jobs=-1, random_state=0).fit(x))

    open_tsne(X[:500], "bh")
    for method in ("bh", "fft"):
        t, e = timed(lambda: open_tsne(X, method))
        row(f"openTSNE ({method})", t, trust(X, e), t_ours)
except ImportError:
    print("  openTSNE not installed")

print(f"UMAP, {N} points x 50 features")
t_ours, e = timed(lambda: coords(core.umap_embedding(B, 2, 0)), repeat=3)
row("tarvex umap_embedding", t_ours, trust(X, e))
try:
    import umap

    # Compile the kernels first, the nearest-neighbour descent of large inputs included.
    umap.UMAP(n_neighbors=15, min_dist=0.1, n_epochs=50).fit_transform(X[:5000])
    t, e = timed(lambda: umap.UMAP(n_neighbors=15, min_dist=0.1, n_epochs=500, n_jobs=-1).fit_transform(X), repeat=3)
    row("umap-learn", t, trust(X, e), t_ours)
except ImportError:
    print("  umap-learn not installed")

print("PCA, 100000 x 50")
P = make_blobs(n_samples=100_000, n_features=50, centers=5, random_state=1)[0]
PB = batch_of(P)
from sklearn.decomposition import PCA

core.pca_scores(batch_of(P[:1000]))
t_ours, _ = timed(lambda: core.pca_scores(PB), repeat=5)
print(f"  {'tarvex pca_scores':<28} {t_ours:8.3f} s")
t, _ = timed(lambda: PCA().fit_transform(P), repeat=5)
print(f"  {'scikit-learn PCA':<28} {t:8.3f} s   {t / t_ours:6.2f}x slower than tarvex")
