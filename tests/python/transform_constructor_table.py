# The constructor table of the transform classes: (class, call, outcome), where the outcome is
# the representation of the instance or the exception's type and message: each argument wrong
# on its own, and all of them wrong at once. Checked by test_transform_constructors.py.
CASES = [
    ('Bin', "('a')", "repr: Bin(field='a', bin_count=None, bin_width=None, extent=None, nice=True, cumulative=False)"),
    ('Bin', "('a', 1)", 'TypeError: Bin.__new__() takes 1 positional arguments but 2 were given'),
    ('Bin', "('a', bogus_kw=1)", "TypeError: Bin.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('Bin', '()', "TypeError: Bin.__new__() missing 1 required positional argument: 'field'"),
    ('Bin', '(object())', "TypeError: argument 'field': 'object' object is not an instance of 'str'"),
    ('Bin', "('a', bin_count=object())", "TypeError: argument 'bin_count': 'object' object cannot be interpreted as an integer"),
    ('Bin', "('a', bin_width=object())", "TypeError: argument 'bin_width': must be real number, not object"),
    ('Bin', "('a', bin_width=float('nan'))", 'ValueError: Bin: bin_width must be a positive finite number'),
    ('Bin', "('a', extent=object())", "TypeError: argument 'extent': 'object' object is not an instance of 'tuple'"),
    ('Bin', "('a', nice=object())", "TypeError: argument 'nice': 'object' object is not an instance of 'bool'"),
    ('Bin', "('a', cumulative=object())", "TypeError: argument 'cumulative': 'object' object is not an instance of 'bool'"),
    ('Bin', "('a', shared_extent=object())", "TypeError: argument 'shared_extent': 'object' object is not an instance of 'bool'"),
    ('Bin', "('a', groupby=object())", "TypeError: argument 'groupby': 'object' object is not an instance of 'str'"),
    ('Bin', "('a', groupby='bogus')", "repr: Bin(field='a', bin_count=None, bin_width=None, extent=None, nice=True, cumulative=False)"),
    ('Bin', "('a', name=object())", "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('Bin', "('a', name='bogus')", "repr: Bin(field='a', bin_count=None, bin_width=None, extent=None, nice=True, cumulative=False)"),
    ('Bin', "('a', bin_count=None, bin_width=None, extent=None, nice=None, cumulative=None, shared_extent=None, groupby=None, name=None)", "TypeError: argument 'nice': 'None' is not an instance of 'bool'"),
    ('Bin', "('a', bin_count=object(), bin_width=object(), extent=object(), nice=object(), cumulative=object(), shared_extent=object(), groupby=object(), name=object())", "TypeError: argument 'bin_count': 'object' object cannot be interpreted as an integer"),
    ('Bin', "('a', bin_count='bogus', bin_width='bogus', extent='bogus', nice='bogus', cumulative='bogus', shared_extent='bogus', groupby='bogus', name='bogus')", "TypeError: argument 'bin_count': 'str' object cannot be interpreted as an integer"),
    ('Bin', "('a', bin_count=-1, bin_width=-1, extent=-1, nice=-1, cumulative=-1, shared_extent=-1, groupby=-1, name=-1)", "ValueError: argument 'bin_count': expected an integer from 0 to 18446744073709551615, got -1"),
    ('Bin', "('a', bin_count=0, bin_width=0, extent=0, nice=0, cumulative=0, shared_extent=0, groupby=0, name=0)", "TypeError: argument 'extent': 'int' object is not an instance of 'tuple'"),
    ('Bin', "('a', bin_count=float('nan'), bin_width=float('nan'), extent=float('nan'), nice=float('nan'), cumulative=float('nan'), shared_extent=float('nan'), groupby=float('nan'), name=float('nan'))", "TypeError: argument 'bin_count': 'float' object cannot be interpreted as an integer"),
    ('Bin2D', "('a', 'b')", "repr: Bin2D(x='a', y='b', cumulative=false)"),
    ('Bin2D', "('a', 'b', 1)", 'TypeError: Bin2D.__new__() takes 2 positional arguments but 3 were given'),
    ('Bin2D', "('a', 'b', bogus_kw=1)", "TypeError: Bin2D.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('Bin2D', "('a')", "TypeError: Bin2D.__new__() missing 1 required positional argument: 'y'"),
    ('Bin2D', "(object(), 'b')", "TypeError: argument 'x': 'object' object is not an instance of 'str'"),
    ('Bin2D', "('a', object())", "TypeError: argument 'y': 'object' object is not an instance of 'str'"),
    ('Bin2D', "('a', 'b', bins_x=object())", "ValueError: Bin2D: bins must be 'sturges'|'fd'|int|float"),
    ('Bin2D', "('a', 'b', bins_x='bogus')", "ValueError: Bin2D: unknown bins value 'bogus'; expected 'sturges'|'fd'|int|float"),
    ('Bin2D', "('a', 'b', bins_x=float('nan'))", 'ValueError: bins_x must be a finite number'),
    ('Bin2D', "('a', 'b', bins_y=object())", "ValueError: Bin2D: bins must be 'sturges'|'fd'|int|float"),
    ('Bin2D', "('a', 'b', bins_y='bogus')", "ValueError: Bin2D: unknown bins value 'bogus'; expected 'sturges'|'fd'|int|float"),
    ('Bin2D', "('a', 'b', bins_y=float('nan'))", 'ValueError: bins_y must be a finite number'),
    ('Bin2D', "('a', 'b', extent_x=object())", "TypeError: argument 'extent_x': 'object' object is not an instance of 'tuple'"),
    ('Bin2D', "('a', 'b', extent_y=object())", "TypeError: argument 'extent_y': 'object' object is not an instance of 'tuple'"),
    ('Bin2D', "('a', 'b', cumulative=object())", "TypeError: argument 'cumulative': 'object' object is not an instance of 'bool'"),
    ('Bin2D', "('a', 'b', name=object())", "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('Bin2D', "('a', 'b', name='bogus')", "repr: Bin2D(x='a', y='b', cumulative=false)"),
    ('Bin2D', "('a', 'b', bins_x=None, bins_y=None, extent_x=None, extent_y=None, cumulative=None, name=None)", "TypeError: argument 'cumulative': 'None' is not an instance of 'bool'"),
    ('Bin2D', "('a', 'b', bins_x=object(), bins_y=object(), extent_x=object(), extent_y=object(), cumulative=object(), name=object())", "TypeError: argument 'extent_x': 'object' object is not an instance of 'tuple'"),
    ('Bin2D', "('a', 'b', bins_x='bogus', bins_y='bogus', extent_x='bogus', extent_y='bogus', cumulative='bogus', name='bogus')", "TypeError: argument 'extent_x': 'str' object is not an instance of 'tuple'"),
    ('Bin2D', "('a', 'b', bins_x=-1, bins_y=-1, extent_x=-1, extent_y=-1, cumulative=-1, name=-1)", "TypeError: argument 'extent_x': 'int' object is not an instance of 'tuple'"),
    ('Bin2D', "('a', 'b', bins_x=0, bins_y=0, extent_x=0, extent_y=0, cumulative=0, name=0)", "TypeError: argument 'extent_x': 'int' object is not an instance of 'tuple'"),
    ('Bin2D', "('a', 'b', bins_x=float('nan'), bins_y=float('nan'), extent_x=float('nan'), extent_y=float('nan'), cumulative=float('nan'), name=float('nan'))", "TypeError: argument 'extent_x': 'float' object is not an instance of 'tuple'"),
    ('Kde', "('a')", "repr: Kde(field='a', bandwidth=Scott, n=512, extent=None, cumulative=False, kernel='gaussian')"),
    ('Kde', "('a', 1)", 'TypeError: Kde.__new__() takes 1 positional arguments but 2 were given'),
    ('Kde', "('a', bogus_kw=1)", "TypeError: Kde.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('Kde', '()', "TypeError: Kde.__new__() missing 1 required positional argument: 'field'"),
    ('Kde', '(object())', "TypeError: argument 'field': 'object' object is not an instance of 'str'"),
    ('Kde', "('a', bandwidth=object())", "ValueError: Kde: bandwidth must be 'scott', 'silverman', or a positive float"),
    ('Kde', "('a', bandwidth='bogus')", "ValueError: Kde: unknown bandwidth 'bogus'; expected 'scott' | 'silverman' | float"),
    ('Kde', "('a', bandwidth=float('nan'))", 'ValueError: Kde: numeric bandwidth must be a positive finite number'),
    ('Kde', "('a', bandwidth='silverman')", "repr: Kde(field='a', bandwidth=Silverman, n=512, extent=None, cumulative=False, kernel='gaussian')"),
    ('Kde', "('a', bw_adjust=object())", "TypeError: argument 'bw_adjust': must be real number, not object"),
    ('Kde', "('a', bw_adjust=float('nan'))", 'ValueError: Kde: bw_adjust must be a positive finite number'),
    ('Kde', "('a', n=object())", "TypeError: argument 'n': 'object' object cannot be interpreted as an integer"),
    ('Kde', "('a', extent=object())", "TypeError: argument 'extent': 'object' object is not an instance of 'tuple'"),
    ('Kde', "('a', cumulative=object())", "TypeError: argument 'cumulative': 'object' object is not an instance of 'bool'"),
    ('Kde', "('a', shared_extent=object())", "TypeError: argument 'shared_extent': 'object' object is not an instance of 'bool'"),
    ('Kde', "('a', kernel=object())", "TypeError: argument 'kernel': 'object' object is not an instance of 'str'"),
    ('Kde', "('a', kernel='bogus')", "ValueError: Kde: unknown kernel 'bogus'; expected 'gaussian' | 'epanechnikov' | 'epan' | 'tophat' | 'uniform' | 'cosine'"),
    ('Kde', "('a', kernel='cosine')", "repr: Kde(field='a', bandwidth=Scott, n=512, extent=None, cumulative=False, kernel='cosine')"),
    ('Kde', "('a', kernel='uniform')", "repr: Kde(field='a', bandwidth=Scott, n=512, extent=None, cumulative=False, kernel='uniform')"),
    ('Kde', "('a', groupby=object())", "TypeError: argument 'groupby': 'object' object is not an instance of 'str'"),
    ('Kde', "('a', groupby='bogus')", "repr: Kde(field='a', bandwidth=Scott, n=512, extent=None, cumulative=False, kernel='gaussian')"),
    ('Kde', "('a', name=object())", "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('Kde', "('a', name='bogus')", "repr: Kde(field='a', bandwidth=Scott, n=512, extent=None, cumulative=False, kernel='gaussian')"),
    ('Kde', "('a', bandwidth=None, bw_adjust=None, n=None, extent=None, cumulative=None, shared_extent=None, kernel=None, groupby=None, name=None)", "TypeError: argument 'bw_adjust': must be real number, not NoneType"),
    ('Kde', "('a', bandwidth=object(), bw_adjust=object(), n=object(), extent=object(), cumulative=object(), shared_extent=object(), kernel=object(), groupby=object(), name=object())", "TypeError: argument 'bw_adjust': must be real number, not object"),
    ('Kde', "('a', bandwidth='bogus', bw_adjust='bogus', n='bogus', extent='bogus', cumulative='bogus', shared_extent='bogus', kernel='bogus', groupby='bogus', name='bogus')", "TypeError: argument 'bw_adjust': must be real number, not str"),
    ('Kde', "('a', bandwidth=-1, bw_adjust=-1, n=-1, extent=-1, cumulative=-1, shared_extent=-1, kernel=-1, groupby=-1, name=-1)", "ValueError: argument 'n': expected an integer from 0 to 18446744073709551615, got -1"),
    ('Kde', "('a', bandwidth=0, bw_adjust=0, n=0, extent=0, cumulative=0, shared_extent=0, kernel=0, groupby=0, name=0)", "TypeError: argument 'extent': 'int' object is not an instance of 'tuple'"),
    ('Kde', "('a', bandwidth=float('nan'), bw_adjust=float('nan'), n=float('nan'), extent=float('nan'), cumulative=float('nan'), shared_extent=float('nan'), kernel=float('nan'), groupby=float('nan'), name=float('nan'))", "TypeError: argument 'n': 'float' object cannot be interpreted as an integer"),
    ('Smooth', "('a', 'b')", "repr: Smooth(x='a', y='b', method=Loess, ci=Some(0.95), bandwidth=0.75, degree=2, n=200, seed=0, x_bins=None, x_estimator=None, output=Fitted, inject_zero_ref=false, inject_metrics=false, groupby=None, name=None)"),
    ('Smooth', "('a', 'b', 1)", 'TypeError: Smooth.__new__() takes 2 positional arguments but 3 were given'),
    ('Smooth', "('a', 'b', bogus_kw=1)", "TypeError: Smooth.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('Smooth', "('a')", "TypeError: Smooth.__new__() missing 1 required positional argument: 'y'"),
    ('Smooth', "(object(), 'b')", "TypeError: argument 'x': 'object' object is not an instance of 'str'"),
    ('Smooth', "('a', object())", "TypeError: argument 'y': 'object' object is not an instance of 'str'"),
    ('Smooth', "('a', 'b', method=object())", "TypeError: argument 'method': 'object' object is not an instance of 'str'"),
    ('Smooth', "('a', 'b', method='bogus')", "ValueError: Smooth: unknown method 'bogus'; expected 'lm' | 'linear' | 'loess' | 'quadratic' | 'cubic' | 'log' | 'sqrt'"),
    ('Smooth', "('a', 'b', method='lm')", "repr: Smooth(x='a', y='b', method=Lm, ci=Some(0.95), bandwidth=0.75, degree=2, n=200, seed=0, x_bins=None, x_estimator=None, output=Fitted, inject_zero_ref=false, inject_metrics=false, groupby=None, name=None)"),
    ('Smooth', "('a', 'b', method='linear')", "repr: Smooth(x='a', y='b', method=Lm, ci=Some(0.95), bandwidth=0.75, degree=2, n=200, seed=0, x_bins=None, x_estimator=None, output=Fitted, inject_zero_ref=false, inject_metrics=false, groupby=None, name=None)"),
    ('Smooth', "('a', 'b', ci=object())", "TypeError: argument 'ci': must be real number, not object"),
    ('Smooth', "('a', 'b', ci=float('nan'))", 'ValueError: Smooth: ci must be in (0, 1)'),
    ('Smooth', "('a', 'b', bandwidth=object())", "TypeError: argument 'bandwidth': must be real number, not object"),
    ('Smooth', "('a', 'b', bandwidth=float('nan'))", 'ValueError: Smooth: LOESS bandwidth must be a finite value in (0, 1]'),
    ('Smooth', "('a', 'b', degree=object())", "TypeError: argument 'degree': 'object' object cannot be interpreted as an integer"),
    ('Smooth', "('a', 'b', n=object())", "TypeError: argument 'n': 'object' object cannot be interpreted as an integer"),
    ('Smooth', "('a', 'b', seed=object())", "TypeError: argument 'seed': 'object' object cannot be interpreted as an integer"),
    ('Smooth', "('a', 'b', x_bins=object())", "TypeError: argument 'x_bins': 'object' object cannot be interpreted as an integer"),
    ('Smooth', "('a', 'b', x_estimator=object())", "TypeError: argument 'x_estimator': 'object' object is not an instance of 'str'"),
    ('Smooth', "('a', 'b', x_estimator='bogus')", "ValueError: Smooth: unknown x_estimator 'bogus'; expected 'mean'|'median'|'sum'|'min'|'max'"),
    ('Smooth', "('a', 'b', x_estimator='mean')", "repr: Smooth(x='a', y='b', method=Loess, ci=Some(0.95), bandwidth=0.75, degree=2, n=200, seed=0, x_bins=None, x_estimator=Some(Mean), output=Fitted, inject_zero_ref=false, inject_metrics=false, groupby=None, name=None)"),
    ('Smooth', "('a', 'b', x_estimator='median')", "repr: Smooth(x='a', y='b', method=Loess, ci=Some(0.95), bandwidth=0.75, degree=2, n=200, seed=0, x_bins=None, x_estimator=Some(Median), output=Fitted, inject_zero_ref=false, inject_metrics=false, groupby=None, name=None)"),
    ('Smooth', "('a', 'b', output=object())", "TypeError: argument 'output': 'object' object is not an instance of 'str'"),
    ('Smooth', "('a', 'b', output='bogus')", "ValueError: Smooth: unknown output 'bogus'; expected 'fitted'|'residuals'"),
    ('Smooth', "('a', 'b', output='residuals')", "repr: Smooth(x='a', y='b', method=Loess, ci=Some(0.95), bandwidth=0.75, degree=2, n=200, seed=0, x_bins=None, x_estimator=None, output=Residuals, inject_zero_ref=false, inject_metrics=false, groupby=None, name=None)"),
    ('Smooth', "('a', 'b', inject_zero_ref=object())", "TypeError: argument 'inject_zero_ref': 'object' object is not an instance of 'bool'"),
    ('Smooth', "('a', 'b', inject_metrics=object())", "TypeError: argument 'inject_metrics': 'object' object is not an instance of 'bool'"),
    ('Smooth', "('a', 'b', groupby=object())", "TypeError: argument 'groupby': 'object' object is not an instance of 'str'"),
    ('Smooth', "('a', 'b', groupby='bogus')", 'repr: Smooth(x=\'a\', y=\'b\', method=Loess, ci=Some(0.95), bandwidth=0.75, degree=2, n=200, seed=0, x_bins=None, x_estimator=None, output=Fitted, inject_zero_ref=false, inject_metrics=false, groupby=Some("bogus"), name=None)'),
    ('Smooth', "('a', 'b', groupby='lm')", 'repr: Smooth(x=\'a\', y=\'b\', method=Loess, ci=Some(0.95), bandwidth=0.75, degree=2, n=200, seed=0, x_bins=None, x_estimator=None, output=Fitted, inject_zero_ref=false, inject_metrics=false, groupby=Some("lm"), name=None)'),
    ('Smooth', "('a', 'b', groupby='linear')", 'repr: Smooth(x=\'a\', y=\'b\', method=Loess, ci=Some(0.95), bandwidth=0.75, degree=2, n=200, seed=0, x_bins=None, x_estimator=None, output=Fitted, inject_zero_ref=false, inject_metrics=false, groupby=Some("linear"), name=None)'),
    ('Smooth', "('a', 'b', name=object())", "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('Smooth', "('a', 'b', name='bogus')", 'repr: Smooth(x=\'a\', y=\'b\', method=Loess, ci=Some(0.95), bandwidth=0.75, degree=2, n=200, seed=0, x_bins=None, x_estimator=None, output=Fitted, inject_zero_ref=false, inject_metrics=false, groupby=None, name=Some("bogus"))'),
    ('Smooth', "('a', 'b', name='lm')", 'repr: Smooth(x=\'a\', y=\'b\', method=Loess, ci=Some(0.95), bandwidth=0.75, degree=2, n=200, seed=0, x_bins=None, x_estimator=None, output=Fitted, inject_zero_ref=false, inject_metrics=false, groupby=None, name=Some("lm"))'),
    ('Smooth', "('a', 'b', name='linear')", 'repr: Smooth(x=\'a\', y=\'b\', method=Loess, ci=Some(0.95), bandwidth=0.75, degree=2, n=200, seed=0, x_bins=None, x_estimator=None, output=Fitted, inject_zero_ref=false, inject_metrics=false, groupby=None, name=Some("linear"))'),
    ('Smooth', "('a', 'b', x_range=object())", "TypeError: argument 'x_range': 'object' object is not an instance of 'Sequence'"),
    ('Smooth', "('a', 'b', x_range='bogus')", 'ValueError: expected a sequence of length 2 (got 5)'),
    ('Smooth', "('a', 'b', method=None, ci=None, bandwidth=None, degree=None, n=None, seed=None, x_bins=None, x_estimator=None, output=None, inject_zero_ref=None, inject_metrics=None, groupby=None, name=None, x_range=None)", "TypeError: argument 'method': 'None' is not an instance of 'str'"),
    ('Smooth', "('a', 'b', method=object(), ci=object(), bandwidth=object(), degree=object(), n=object(), seed=object(), x_bins=object(), x_estimator=object(), output=object(), inject_zero_ref=object(), inject_metrics=object(), groupby=object(), name=object(), x_range=object())", "TypeError: argument 'method': 'object' object is not an instance of 'str'"),
    ('Smooth', "('a', 'b', method='bogus', ci='bogus', bandwidth='bogus', degree='bogus', n='bogus', seed='bogus', x_bins='bogus', x_estimator='bogus', output='bogus', inject_zero_ref='bogus', inject_metrics='bogus', groupby='bogus', name='bogus', x_range='bogus')", "TypeError: argument 'ci': must be real number, not str"),
    ('Smooth', "('a', 'b', method=-1, ci=-1, bandwidth=-1, degree=-1, n=-1, seed=-1, x_bins=-1, x_estimator=-1, output=-1, inject_zero_ref=-1, inject_metrics=-1, groupby=-1, name=-1, x_range=-1)", "TypeError: argument 'method': 'int' object is not an instance of 'str'"),
    ('Smooth', "('a', 'b', method=0, ci=0, bandwidth=0, degree=0, n=0, seed=0, x_bins=0, x_estimator=0, output=0, inject_zero_ref=0, inject_metrics=0, groupby=0, name=0, x_range=0)", "TypeError: argument 'method': 'int' object is not an instance of 'str'"),
    ('Smooth', "('a', 'b', method=float('nan'), ci=float('nan'), bandwidth=float('nan'), degree=float('nan'), n=float('nan'), seed=float('nan'), x_bins=float('nan'), x_estimator=float('nan'), output=float('nan'), inject_zero_ref=float('nan'), inject_metrics=float('nan'), groupby=float('nan'), name=float('nan'), x_range=float('nan'))", "TypeError: argument 'method': 'float' object is not an instance of 'str'"),
    ('Aggregate', "([AggregateOp('a', 'mean', 'm')])", 'repr: Aggregate(ops=[1 ops], groupby=[])'),
    ('Aggregate', "([AggregateOp('a', 'mean', 'm')], 1)", 'TypeError: Aggregate.__new__() takes 1 positional arguments but 2 were given'),
    ('Aggregate', "([AggregateOp('a', 'mean', 'm')], bogus_kw=1)", "TypeError: Aggregate.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('Aggregate', '()', "TypeError: Aggregate.__new__() missing 1 required positional argument: 'ops'"),
    ('Aggregate', '(object())', 'ValueError: Aggregate: ops must be a list of AggregateOp'),
    ('Aggregate', "([AggregateOp('a', 'mean', 'm')], groupby=object())", "TypeError: argument 'groupby': 'object' object is not an instance of 'Sequence'"),
    ('Aggregate', "([AggregateOp('a', 'mean', 'm')], name=object())", "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('Aggregate', "([AggregateOp('a', 'mean', 'm')], name='bogus')", 'repr: Aggregate(ops=[1 ops], groupby=[])'),
    ('Aggregate', "([AggregateOp('a', 'mean', 'm')], groupby=None, name=None)", 'repr: Aggregate(ops=[1 ops], groupby=[])'),
    ('Aggregate', "([AggregateOp('a', 'mean', 'm')], groupby=object(), name=object())", "TypeError: argument 'groupby': 'object' object is not an instance of 'Sequence'"),
    ('Aggregate', "([AggregateOp('a', 'mean', 'm')], groupby='bogus', name='bogus')", "TypeError: argument 'groupby': a str is not accepted as a sequence of items"),
    ('Aggregate', "([AggregateOp('a', 'mean', 'm')], groupby=-1, name=-1)", "TypeError: argument 'groupby': 'int' object is not an instance of 'Sequence'"),
    ('Aggregate', "([AggregateOp('a', 'mean', 'm')], groupby=0, name=0)", "TypeError: argument 'groupby': 'int' object is not an instance of 'Sequence'"),
    ('Aggregate', "([AggregateOp('a', 'mean', 'm')], groupby=float('nan'), name=float('nan'))", "TypeError: argument 'groupby': 'float' object is not an instance of 'Sequence'"),
    ('Summary', "('a')", "repr: Summary(field='a', groupby=[], error_fn=Ci, ci=0.95, n_boot=1000, seed=0)"),
    ('Summary', "('a', 1)", 'TypeError: Summary.__new__() takes 1 positional arguments but 2 were given'),
    ('Summary', "('a', bogus_kw=1)", "TypeError: Summary.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('Summary', '()', "TypeError: Summary.__new__() missing 1 required positional argument: 'field'"),
    ('Summary', '(object())', "TypeError: argument 'field': 'object' object is not an instance of 'str'"),
    ('Summary', "('a', groupby=object())", "TypeError: argument 'groupby': 'object' object is not an instance of 'Sequence'"),
    ('Summary', "('a', error_fn=object())", "TypeError: argument 'error_fn': 'object' object is not an instance of 'str'"),
    ('Summary', "('a', error_fn='bogus')", "ValueError: Summary: unknown error_fn 'bogus'; expected ci|stderr|stdev"),
    ('Summary', "('a', error_fn='stderr')", "repr: Summary(field='a', groupby=[], error_fn=Stderr, ci=0.95, n_boot=1000, seed=0)"),
    ('Summary', "('a', error_fn='stdev')", "repr: Summary(field='a', groupby=[], error_fn=Stdev, ci=0.95, n_boot=1000, seed=0)"),
    ('Summary', "('a', ci=object())", "TypeError: argument 'ci': must be real number, not object"),
    ('Summary', "('a', ci=float('nan'))", 'ValueError: Summary: ci must be in (0, 1)'),
    ('Summary', "('a', n_boot=object())", "TypeError: argument 'n_boot': 'object' object cannot be interpreted as an integer"),
    ('Summary', "('a', seed=object())", "TypeError: argument 'seed': 'object' object cannot be interpreted as an integer"),
    ('Summary', "('a', name=object())", "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('Summary', "('a', name='bogus')", "repr: Summary(field='a', groupby=[], error_fn=Ci, ci=0.95, n_boot=1000, seed=0)"),
    ('Summary', "('a', groupby=None, error_fn=None, ci=None, n_boot=None, seed=None, name=None)", "TypeError: argument 'error_fn': 'None' is not an instance of 'str'"),
    ('Summary', "('a', groupby=object(), error_fn=object(), ci=object(), n_boot=object(), seed=object(), name=object())", "TypeError: argument 'groupby': 'object' object is not an instance of 'Sequence'"),
    ('Summary', "('a', groupby='bogus', error_fn='bogus', ci='bogus', n_boot='bogus', seed='bogus', name='bogus')", "TypeError: argument 'groupby': a str is not accepted as a sequence of items"),
    ('Summary', "('a', groupby=-1, error_fn=-1, ci=-1, n_boot=-1, seed=-1, name=-1)", "TypeError: argument 'groupby': 'int' object is not an instance of 'Sequence'"),
    ('Summary', "('a', groupby=0, error_fn=0, ci=0, n_boot=0, seed=0, name=0)", "TypeError: argument 'groupby': 'int' object is not an instance of 'Sequence'"),
    ('Summary', "('a', groupby=float('nan'), error_fn=float('nan'), ci=float('nan'), n_boot=float('nan'), seed=float('nan'), name=float('nan'))", "TypeError: argument 'groupby': 'float' object is not an instance of 'Sequence'"),
    ('Outliers', "('a')", "repr: Outliers(field='a', groupby=[], extent=1.5, name=None)"),
    ('Outliers', "('a', 1)", 'TypeError: Outliers.__new__() takes 1 positional arguments but 2 were given'),
    ('Outliers', "('a', bogus_kw=1)", "TypeError: Outliers.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('Outliers', '()', "TypeError: Outliers.__new__() missing 1 required positional argument: 'field'"),
    ('Outliers', '(object())', "TypeError: argument 'field': 'object' object is not an instance of 'str'"),
    ('Outliers', "('a', groupby=object())", "TypeError: argument 'groupby': 'object' object is not an instance of 'Sequence'"),
    ('Outliers', "('a', extent=object())", "TypeError: argument 'extent': must be real number, not object"),
    ('Outliers', "('a', extent=float('nan'))", 'ValueError: Outliers: extent must be a non-negative finite number'),
    ('Outliers', "('a', name=object())", "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('Outliers', "('a', name='bogus')", 'repr: Outliers(field=\'a\', groupby=[], extent=1.5, name=Some("bogus"))'),
    ('Outliers', "('a', name='lm')", 'repr: Outliers(field=\'a\', groupby=[], extent=1.5, name=Some("lm"))'),
    ('Outliers', "('a', name='linear')", 'repr: Outliers(field=\'a\', groupby=[], extent=1.5, name=Some("linear"))'),
    ('Outliers', "('a', groupby=None, extent=None, name=None)", "TypeError: argument 'groupby': 'None' is not an instance of 'Sequence'"),
    ('Outliers', "('a', groupby=object(), extent=object(), name=object())", "TypeError: argument 'groupby': 'object' object is not an instance of 'Sequence'"),
    ('Outliers', "('a', groupby='bogus', extent='bogus', name='bogus')", "TypeError: argument 'groupby': a str is not accepted as a sequence of items"),
    ('Outliers', "('a', groupby=-1, extent=-1, name=-1)", "TypeError: argument 'groupby': 'int' object is not an instance of 'Sequence'"),
    ('Outliers', "('a', groupby=0, extent=0, name=0)", "TypeError: argument 'groupby': 'int' object is not an instance of 'Sequence'"),
    ('Outliers', "('a', groupby=float('nan'), extent=float('nan'), name=float('nan'))", "TypeError: argument 'groupby': 'float' object is not an instance of 'Sequence'"),
    ('ErrorExtent', "('a')", "repr: ErrorExtent(field='a', groupby=[], method=Ci, seed=0, n_boot=1000)"),
    ('ErrorExtent', "('a', 1)", 'TypeError: ErrorExtent.__new__() takes 1 positional arguments but 2 were given'),
    ('ErrorExtent', "('a', bogus_kw=1)", "TypeError: ErrorExtent.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('ErrorExtent', '()', "TypeError: ErrorExtent.__new__() missing 1 required positional argument: 'field'"),
    ('ErrorExtent', '(object())', "TypeError: argument 'field': 'object' object is not an instance of 'str'"),
    ('ErrorExtent', "('a', method=object())", "TypeError: argument 'method': 'object' object is not an instance of 'str'"),
    ('ErrorExtent', "('a', method='bogus')", "ValueError: ErrorExtent: unknown method 'bogus'; expected ci|stderr|stdev|iqr"),
    ('ErrorExtent', "('a', method='stderr')", "repr: ErrorExtent(field='a', groupby=[], method=Stderr, seed=0, n_boot=1000)"),
    ('ErrorExtent', "('a', method='stdev')", "repr: ErrorExtent(field='a', groupby=[], method=Stdev, seed=0, n_boot=1000)"),
    ('ErrorExtent', "('a', groupby=object())", "TypeError: argument 'groupby': 'object' object is not an instance of 'Sequence'"),
    ('ErrorExtent', "('a', seed=object())", "TypeError: argument 'seed': 'object' object cannot be interpreted as an integer"),
    ('ErrorExtent', "('a', n_boot=object())", "TypeError: argument 'n_boot': 'object' object cannot be interpreted as an integer"),
    ('ErrorExtent', "('a', name=object())", "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('ErrorExtent', "('a', name='bogus')", "repr: ErrorExtent(field='a', groupby=[], method=Ci, seed=0, n_boot=1000)"),
    ('ErrorExtent', "('a', method=None, groupby=None, seed=None, n_boot=None, name=None)", "TypeError: argument 'method': 'None' is not an instance of 'str'"),
    ('ErrorExtent', "('a', method=object(), groupby=object(), seed=object(), n_boot=object(), name=object())", "TypeError: argument 'method': 'object' object is not an instance of 'str'"),
    ('ErrorExtent', "('a', method='bogus', groupby='bogus', seed='bogus', n_boot='bogus', name='bogus')", "TypeError: argument 'groupby': a str is not accepted as a sequence of items"),
    ('ErrorExtent', "('a', method=-1, groupby=-1, seed=-1, n_boot=-1, name=-1)", "TypeError: argument 'method': 'int' object is not an instance of 'str'"),
    ('ErrorExtent', "('a', method=0, groupby=0, seed=0, n_boot=0, name=0)", "TypeError: argument 'method': 'int' object is not an instance of 'str'"),
    ('ErrorExtent', "('a', method=float('nan'), groupby=float('nan'), seed=float('nan'), n_boot=float('nan'), name=float('nan'))", "TypeError: argument 'method': 'float' object is not an instance of 'str'"),
    ('BoxStats', "('a')", "repr: BoxStats(field='a', groupby=[], whisker_extent=IqrMultiplier(1.5), name=None)"),
    ('BoxStats', "('a', 1)", 'TypeError: BoxStats.__new__() takes 1 positional arguments but 2 were given'),
    ('BoxStats', "('a', bogus_kw=1)", "TypeError: BoxStats.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('BoxStats', '()', "TypeError: BoxStats.__new__() missing 1 required positional argument: 'field'"),
    ('BoxStats', '(object())', "TypeError: argument 'field': 'object' object is not an instance of 'str'"),
    ('BoxStats', "('a', groupby=object())", "TypeError: argument 'groupby': 'object' object is not an instance of 'Sequence'"),
    ('BoxStats', "('a', whisker_extent=object())", "TypeError: argument 'whisker_extent': must be real number, not object"),
    ('BoxStats', "('a', whisker_extent='bogus')", "ValueError: BoxStats: whisker_extent string must be 'min-max'; got 'bogus'"),
    ('BoxStats', "('a', whisker_extent=float('nan'))", 'ValueError: BoxStats: whisker_extent multiplier must be a non-negative finite number; got NaN'),
    ('BoxStats', "('a', whisker_extent='min-max')", 'repr: BoxStats(field=\'a\', groupby=[], whisker_extent=MinMax("min-max"), name=None)'),
    ('BoxStats', "('a', name=object())", "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('BoxStats', "('a', name='bogus')", 'repr: BoxStats(field=\'a\', groupby=[], whisker_extent=IqrMultiplier(1.5), name=Some("bogus"))'),
    ('BoxStats', "('a', name='lm')", 'repr: BoxStats(field=\'a\', groupby=[], whisker_extent=IqrMultiplier(1.5), name=Some("lm"))'),
    ('BoxStats', "('a', name='linear')", 'repr: BoxStats(field=\'a\', groupby=[], whisker_extent=IqrMultiplier(1.5), name=Some("linear"))'),
    ('BoxStats', "('a', groupby=None, whisker_extent=None, name=None)", "TypeError: argument 'groupby': 'None' is not an instance of 'Sequence'"),
    ('BoxStats', "('a', groupby=object(), whisker_extent=object(), name=object())", "TypeError: argument 'groupby': 'object' object is not an instance of 'Sequence'"),
    ('BoxStats', "('a', groupby='bogus', whisker_extent='bogus', name='bogus')", "TypeError: argument 'groupby': a str is not accepted as a sequence of items"),
    ('BoxStats', "('a', groupby=-1, whisker_extent=-1, name=-1)", "TypeError: argument 'groupby': 'int' object is not an instance of 'Sequence'"),
    ('BoxStats', "('a', groupby=0, whisker_extent=0, name=0)", "TypeError: argument 'groupby': 'int' object is not an instance of 'Sequence'"),
    ('BoxStats', "('a', groupby=float('nan'), whisker_extent=float('nan'), name=float('nan'))", "TypeError: argument 'groupby': 'float' object is not an instance of 'Sequence'"),
    ('Violin', "('a')", "repr: Violin(field='a', groupby=[], bandwidth=Scott, n=256, width=0.4)"),
    ('Violin', "('a', 1)", 'TypeError: Violin.__new__() takes 1 positional arguments but 2 were given'),
    ('Violin', "('a', bogus_kw=1)", "TypeError: Violin.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('Violin', '()', "TypeError: Violin.__new__() missing 1 required positional argument: 'field'"),
    ('Violin', '(object())', "TypeError: argument 'field': 'object' object is not an instance of 'str'"),
    ('Violin', "('a', groupby=object())", "TypeError: argument 'groupby': 'object' object is not an instance of 'Sequence'"),
    ('Violin', "('a', bandwidth=object())", "ValueError: Violin: bandwidth must be 'scott', 'silverman', or a positive float"),
    ('Violin', "('a', bandwidth='bogus')", "ValueError: Violin: unknown bandwidth 'bogus'; expected 'scott' | 'silverman' | float"),
    ('Violin', "('a', bandwidth=float('nan'))", 'ValueError: Violin: numeric bandwidth must be a positive finite number'),
    ('Violin', "('a', bandwidth='silverman')", "repr: Violin(field='a', groupby=[], bandwidth=Silverman, n=256, width=0.4)"),
    ('Violin', "('a', bw_adjust=object())", "TypeError: argument 'bw_adjust': must be real number, not object"),
    ('Violin', "('a', bw_adjust=float('nan'))", 'ValueError: Violin: bw_adjust must be a positive finite number'),
    ('Violin', "('a', n=object())", "TypeError: argument 'n': 'object' object cannot be interpreted as an integer"),
    ('Violin', "('a', width=object())", "TypeError: argument 'width': must be real number, not object"),
    ('Violin', "('a', width=float('nan'))", 'ValueError: Violin: width must be a positive finite number'),
    ('Violin', "('a', name=object())", "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('Violin', "('a', name='bogus')", "repr: Violin(field='a', groupby=[], bandwidth=Scott, n=256, width=0.4)"),
    ('Violin', "('a', groupby=None, bandwidth=None, bw_adjust=None, n=None, width=None, name=None)", "TypeError: argument 'groupby': 'None' is not an instance of 'Sequence'"),
    ('Violin', "('a', groupby=object(), bandwidth=object(), bw_adjust=object(), n=object(), width=object(), name=object())", "TypeError: argument 'groupby': 'object' object is not an instance of 'Sequence'"),
    ('Violin', "('a', groupby='bogus', bandwidth='bogus', bw_adjust='bogus', n='bogus', width='bogus', name='bogus')", "TypeError: argument 'groupby': a str is not accepted as a sequence of items"),
    ('Violin', "('a', groupby=-1, bandwidth=-1, bw_adjust=-1, n=-1, width=-1, name=-1)", "TypeError: argument 'groupby': 'int' object is not an instance of 'Sequence'"),
    ('Violin', "('a', groupby=0, bandwidth=0, bw_adjust=0, n=0, width=0, name=0)", "TypeError: argument 'groupby': 'int' object is not an instance of 'Sequence'"),
    ('Violin', "('a', groupby=float('nan'), bandwidth=float('nan'), bw_adjust=float('nan'), n=float('nan'), width=float('nan'), name=float('nan'))", "TypeError: argument 'groupby': 'float' object is not an instance of 'Sequence'"),
    ('Kde2D', "('a', 'b')", "repr: Kde2D(x='a', y='b', bandwidth=Scott, n=128, extent=None, groupby=None)"),
    ('Kde2D', "('a', 'b', 1)", 'TypeError: Kde2D.__new__() takes 2 positional arguments but 3 were given'),
    ('Kde2D', "('a', 'b', bogus_kw=1)", "TypeError: Kde2D.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('Kde2D', "('a')", "TypeError: Kde2D.__new__() missing 1 required positional argument: 'y'"),
    ('Kde2D', "(object(), 'b')", "TypeError: argument 'x': 'object' object is not an instance of 'str'"),
    ('Kde2D', "('a', object())", "TypeError: argument 'y': 'object' object is not an instance of 'str'"),
    ('Kde2D', "('a', 'b', bandwidth=object())", "ValueError: Kde2D: bandwidth must be 'scott', 'silverman', or a positive float"),
    ('Kde2D', "('a', 'b', bandwidth='bogus')", "ValueError: Kde2D: unknown bandwidth 'bogus'; expected 'scott' | 'silverman' | float"),
    ('Kde2D', "('a', 'b', bandwidth=float('nan'))", 'ValueError: Kde2D: numeric bandwidth must be a positive finite number'),
    ('Kde2D', "('a', 'b', bandwidth='silverman')", "repr: Kde2D(x='a', y='b', bandwidth=Silverman, n=128, extent=None, groupby=None)"),
    ('Kde2D', "('a', 'b', n=object())", "TypeError: argument 'n': 'object' object cannot be interpreted as an integer"),
    ('Kde2D', "('a', 'b', extent=object())", "TypeError: argument 'extent': 'object' object is not an instance of 'tuple'"),
    ('Kde2D', "('a', 'b', groupby=object())", "TypeError: argument 'groupby': 'object' object is not an instance of 'str'"),
    ('Kde2D', "('a', 'b', groupby='bogus')", 'repr: Kde2D(x=\'a\', y=\'b\', bandwidth=Scott, n=128, extent=None, groupby=Some("bogus"))'),
    ('Kde2D', "('a', 'b', groupby='lm')", 'repr: Kde2D(x=\'a\', y=\'b\', bandwidth=Scott, n=128, extent=None, groupby=Some("lm"))'),
    ('Kde2D', "('a', 'b', groupby='linear')", 'repr: Kde2D(x=\'a\', y=\'b\', bandwidth=Scott, n=128, extent=None, groupby=Some("linear"))'),
    ('Kde2D', "('a', 'b', name=object())", "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('Kde2D', "('a', 'b', name='bogus')", "repr: Kde2D(x='a', y='b', bandwidth=Scott, n=128, extent=None, groupby=None)"),
    ('Kde2D', "('a', 'b', bandwidth=None, n=None, extent=None, groupby=None, name=None)", "TypeError: argument 'n': 'NoneType' object cannot be interpreted as an integer"),
    ('Kde2D', "('a', 'b', bandwidth=object(), n=object(), extent=object(), groupby=object(), name=object())", "TypeError: argument 'n': 'object' object cannot be interpreted as an integer"),
    ('Kde2D', "('a', 'b', bandwidth='bogus', n='bogus', extent='bogus', groupby='bogus', name='bogus')", "TypeError: argument 'n': 'str' object cannot be interpreted as an integer"),
    ('Kde2D', "('a', 'b', bandwidth=-1, n=-1, extent=-1, groupby=-1, name=-1)", "ValueError: argument 'n': expected an integer from 0 to 18446744073709551615, got -1"),
    ('Kde2D', "('a', 'b', bandwidth=0, n=0, extent=0, groupby=0, name=0)", "TypeError: argument 'extent': 'int' object is not an instance of 'tuple'"),
    ('Kde2D', "('a', 'b', bandwidth=float('nan'), n=float('nan'), extent=float('nan'), groupby=float('nan'), name=float('nan'))", "TypeError: argument 'n': 'float' object cannot be interpreted as an integer"),
    ('Contour', '()', 'repr: Contour(thresholds=6, fill=false, smooth=true)'),
    ('Contour', '(1)', 'TypeError: Contour.__new__() takes 0 positional arguments but 1 was given'),
    ('Contour', '(bogus_kw=1)', "TypeError: Contour.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('Contour', '(thresholds=None)', "TypeError: argument 'thresholds': 'NoneType' object cannot be interpreted as an integer"),
    ('Contour', '(thresholds=object())', "TypeError: argument 'thresholds': 'object' object cannot be interpreted as an integer"),
    ('Contour', '(fill=object())', "TypeError: argument 'fill': 'object' object is not an instance of 'bool'"),
    ('Contour', '(smooth=object())', "TypeError: argument 'smooth': 'object' object is not an instance of 'bool'"),
    ('Contour', '(name=object())', "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('Contour', "(name='bogus')", 'repr: Contour(thresholds=6, fill=false, smooth=true)'),
    ('Contour', '(thresholds=None, fill=None, smooth=None, name=None)', "TypeError: argument 'thresholds': 'NoneType' object cannot be interpreted as an integer"),
    ('Contour', '(thresholds=object(), fill=object(), smooth=object(), name=object())', "TypeError: argument 'thresholds': 'object' object cannot be interpreted as an integer"),
    ('Contour', "(thresholds='bogus', fill='bogus', smooth='bogus', name='bogus')", "TypeError: argument 'thresholds': 'str' object cannot be interpreted as an integer"),
    ('Contour', '(thresholds=-1, fill=-1, smooth=-1, name=-1)', "ValueError: argument 'thresholds': expected an integer from 0 to 4294967295, got -1"),
    ('Contour', '(thresholds=0, fill=0, smooth=0, name=0)', "TypeError: argument 'fill': 'int' object is not an instance of 'bool'"),
    ('Contour', "(thresholds=float('nan'), fill=float('nan'), smooth=float('nan'), name=float('nan'))", "TypeError: argument 'thresholds': 'float' object cannot be interpreted as an integer"),
    ('QQ', "('a')", "repr: QQ(field='a', distribution='normal', dequantize=false, emit_line=true, seed=0)"),
    ('QQ', "('a', 1)", 'TypeError: QQ.__new__() takes 1 positional arguments but 2 were given'),
    ('QQ', "('a', bogus_kw=1)", "TypeError: QQ.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('QQ', '()', "TypeError: QQ.__new__() missing 1 required positional argument: 'field'"),
    ('QQ', '(object())', "TypeError: argument 'field': 'object' object is not an instance of 'str'"),
    ('QQ', "('a', distribution=object())", "TypeError: argument 'distribution': 'object' object is not an instance of 'str'"),
    ('QQ', "('a', distribution='bogus')", "ValueError: QQ: unknown distribution 'bogus'; expected normal|uniform|exponential"),
    ('QQ', "('a', distribution='exponential')", "repr: QQ(field='a', distribution='exponential', dequantize=false, emit_line=true, seed=0)"),
    ('QQ', "('a', distribution='uniform')", "repr: QQ(field='a', distribution='uniform', dequantize=false, emit_line=true, seed=0)"),
    ('QQ', "('a', dequantize=object())", "TypeError: argument 'dequantize': 'object' object is not an instance of 'bool'"),
    ('QQ', "('a', emit_line=object())", "TypeError: argument 'emit_line': 'object' object is not an instance of 'bool'"),
    ('QQ', "('a', seed=object())", "TypeError: argument 'seed': 'object' object cannot be interpreted as an integer"),
    ('QQ', "('a', name=object())", "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('QQ', "('a', name='bogus')", "repr: QQ(field='a', distribution='normal', dequantize=false, emit_line=true, seed=0)"),
    ('QQ', "('a', distribution=None, dequantize=None, emit_line=None, seed=None, name=None)", "TypeError: argument 'distribution': 'None' is not an instance of 'str'"),
    ('QQ', "('a', distribution=object(), dequantize=object(), emit_line=object(), seed=object(), name=object())", "TypeError: argument 'distribution': 'object' object is not an instance of 'str'"),
    ('QQ', "('a', distribution='bogus', dequantize='bogus', emit_line='bogus', seed='bogus', name='bogus')", "TypeError: argument 'dequantize': 'str' object is not an instance of 'bool'"),
    ('QQ', "('a', distribution=-1, dequantize=-1, emit_line=-1, seed=-1, name=-1)", "TypeError: argument 'distribution': 'int' object is not an instance of 'str'"),
    ('QQ', "('a', distribution=0, dequantize=0, emit_line=0, seed=0, name=0)", "TypeError: argument 'distribution': 'int' object is not an instance of 'str'"),
    ('QQ', "('a', distribution=float('nan'), dequantize=float('nan'), emit_line=float('nan'), seed=float('nan'), name=float('nan'))", "TypeError: argument 'distribution': 'float' object is not an instance of 'str'"),
    ('Linkage', '()', 'repr: Linkage(method=Ward, metric=Euclidean, axis=Rows)'),
    ('Linkage', '(1)', 'TypeError: Linkage.__new__() takes 0 positional arguments but 1 was given'),
    ('Linkage', '(bogus_kw=1)', "TypeError: Linkage.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('Linkage', '(method=None)', "TypeError: argument 'method': 'None' is not an instance of 'str'"),
    ('Linkage', '(method=object())', "TypeError: argument 'method': 'object' object is not an instance of 'str'"),
    ('Linkage', "(method='bogus')", "ValueError: Linkage: unknown method 'bogus'; expected single|complete|average|weighted|centroid|median|ward"),
    ('Linkage', "(method='median')", 'repr: Linkage(method=Median, metric=Euclidean, axis=Rows)'),
    ('Linkage', "(method='single')", 'repr: Linkage(method=Single, metric=Euclidean, axis=Rows)'),
    ('Linkage', '(metric=object())', "TypeError: argument 'metric': 'object' object is not an instance of 'str'"),
    ('Linkage', "(metric='bogus')", "ValueError: Linkage: unknown metric 'bogus'; expected euclidean|manhattan|cosine|correlation|chebyshev"),
    ('Linkage', "(metric='manhattan')", 'repr: Linkage(method=Ward, metric=Manhattan, axis=Rows)'),
    ('Linkage', "(metric='cosine')", 'repr: Linkage(method=Ward, metric=Cosine, axis=Rows)'),
    ('Linkage', '(axis=object())', "TypeError: argument 'axis': 'object' object is not an instance of 'str'"),
    ('Linkage', "(axis='bogus')", "ValueError: Linkage: unknown axis 'bogus'; expected rows|columns"),
    ('Linkage', "(axis='columns')", 'repr: Linkage(method=Ward, metric=Euclidean, axis=Columns)'),
    ('Linkage', '(z_score=object())', "TypeError: argument 'z_score': 'object' object is not an instance of 'str'"),
    ('Linkage', "(z_score='bogus')", "ValueError: Linkage: unknown z_score axis 'bogus'; expected rows|columns"),
    ('Linkage', '(standard_scale=object())', "TypeError: argument 'standard_scale': 'object' object is not an instance of 'str'"),
    ('Linkage', "(standard_scale='bogus')", "ValueError: Linkage: unknown standard_scale axis 'bogus'; expected rows|columns"),
    ('Linkage', '(name=object())', "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('Linkage', "(name='bogus')", 'repr: Linkage(method=Ward, metric=Euclidean, axis=Rows)'),
    ('Linkage', '(method=None, metric=None, axis=None, z_score=None, standard_scale=None, name=None)', "TypeError: argument 'method': 'None' is not an instance of 'str'"),
    ('Linkage', '(method=object(), metric=object(), axis=object(), z_score=object(), standard_scale=object(), name=object())', "TypeError: argument 'method': 'object' object is not an instance of 'str'"),
    ('Linkage', "(method='bogus', metric='bogus', axis='bogus', z_score='bogus', standard_scale='bogus', name='bogus')", "ValueError: Linkage: unknown method 'bogus'; expected single|complete|average|weighted|centroid|median|ward"),
    ('Linkage', '(method=-1, metric=-1, axis=-1, z_score=-1, standard_scale=-1, name=-1)', "TypeError: argument 'method': 'int' object is not an instance of 'str'"),
    ('Linkage', '(method=0, metric=0, axis=0, z_score=0, standard_scale=0, name=0)', "TypeError: argument 'method': 'int' object is not an instance of 'str'"),
    ('Linkage', "(method=float('nan'), metric=float('nan'), axis=float('nan'), z_score=float('nan'), standard_scale=float('nan'), name=float('nan'))", "TypeError: argument 'method': 'float' object is not an instance of 'str'"),
    ('Raster', "('a', 'b')", 'repr: Raster(x=\'a\', y=\'b\', aggregate=\'count\', field=None, resolution=Named("screen"), min_count=None, log_scale=false)'),
    ('Raster', "('a', 'b', 1)", 'TypeError: Raster.__new__() takes 2 positional arguments but 3 were given'),
    ('Raster', "('a', 'b', bogus_kw=1)", "TypeError: Raster.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('Raster', "('a')", "TypeError: Raster.__new__() missing 1 required positional argument: 'y'"),
    ('Raster', "(object(), 'b')", "TypeError: argument 'x': 'object' object is not an instance of 'str'"),
    ('Raster', "('a', object())", "TypeError: argument 'y': 'object' object is not an instance of 'str'"),
    ('Raster', "('a', 'b', aggregate=object())", "TypeError: argument 'aggregate': 'object' object is not an instance of 'str'"),
    ('Raster', "('a', 'b', aggregate='bogus')", "ValueError: Raster: unknown aggregate 'bogus'; expected 'count' | 'density' | 'mean' | 'sum' | 'any'"),
    ('Raster', "('a', 'b', field=object())", "TypeError: argument 'field': 'object' object is not an instance of 'str'"),
    ('Raster', "('a', 'b', field='bogus')", 'repr: Raster(x=\'a\', y=\'b\', aggregate=\'count\', field=Some("bogus"), resolution=Named("screen"), min_count=None, log_scale=false)'),
    ('Raster', "('a', 'b', field='lm')", 'repr: Raster(x=\'a\', y=\'b\', aggregate=\'count\', field=Some("lm"), resolution=Named("screen"), min_count=None, log_scale=false)'),
    ('Raster', "('a', 'b', field='linear')", 'repr: Raster(x=\'a\', y=\'b\', aggregate=\'count\', field=Some("linear"), resolution=Named("screen"), min_count=None, log_scale=false)'),
    ('Raster', "('a', 'b', resolution=object())",
     "ValueError: Raster: resolution must be 'screen' | int | (int, int), got an object"),
    ('Raster', "('a', 'b', resolution='bogus')", "ValueError: Raster: resolution string must be 'screen'; got 'bogus'"),
    ('Raster', "('a', 'b', resolution=float('nan'))",
     "ValueError: Raster: resolution must be 'screen' | int | (int, int), got nan"),
    ('Raster', "('a', 'b', min_count=object())", "TypeError: argument 'min_count': 'object' object cannot be interpreted as an integer"),
    ('Raster', "('a', 'b', log_scale=object())", "TypeError: argument 'log_scale': 'object' object is not an instance of 'bool'"),
    ('Raster', "('a', 'b', name=object())", "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('Raster', "('a', 'b', name='bogus')", 'repr: Raster(x=\'a\', y=\'b\', aggregate=\'count\', field=None, resolution=Named("screen"), min_count=None, log_scale=false)'),
    ('Raster', "('a', 'b', aggregate=None, field=None, resolution=None, min_count=None, log_scale=None, name=None)", "TypeError: argument 'aggregate': 'None' is not an instance of 'str'"),
    ('Raster', "('a', 'b', aggregate=object(), field=object(), resolution=object(), min_count=object(), log_scale=object(), name=object())", "TypeError: argument 'aggregate': 'object' object is not an instance of 'str'"),
    ('Raster', "('a', 'b', aggregate='bogus', field='bogus', resolution='bogus', min_count='bogus', log_scale='bogus', name='bogus')", "TypeError: argument 'min_count': 'str' object cannot be interpreted as an integer"),
    ('Raster', "('a', 'b', aggregate=-1, field=-1, resolution=-1, min_count=-1, log_scale=-1, name=-1)", "TypeError: argument 'aggregate': 'int' object is not an instance of 'str'"),
    ('Raster', "('a', 'b', aggregate=0, field=0, resolution=0, min_count=0, log_scale=0, name=0)", "TypeError: argument 'aggregate': 'int' object is not an instance of 'str'"),
    ('Raster', "('a', 'b', aggregate=float('nan'), field=float('nan'), resolution=float('nan'), min_count=float('nan'), log_scale=float('nan'), name=float('nan'))", "TypeError: argument 'aggregate': 'float' object is not an instance of 'str'"),
    ('Hex', "('a', 'b')", "repr: Hex(x='a', y='b', bin_size=None, aggregate='count', field=None)"),
    ('Hex', "('a', 'b', 1)", 'TypeError: Hex.__new__() takes 2 positional arguments but 3 were given'),
    ('Hex', "('a', 'b', bogus_kw=1)", "TypeError: Hex.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('Hex', "('a')", "TypeError: Hex.__new__() missing 1 required positional argument: 'y'"),
    ('Hex', "(object(), 'b')", "TypeError: argument 'x': 'object' object is not an instance of 'str'"),
    ('Hex', "('a', object())", "TypeError: argument 'y': 'object' object is not an instance of 'str'"),
    ('Hex', "('a', 'b', bin_size=object())", "TypeError: argument 'bin_size': must be real number, not object"),
    ('Hex', "('a', 'b', bin_size=float('nan'))", 'ValueError: Hex: bin_size must be a positive finite number'),
    ('Hex', "('a', 'b', aggregate=object())", "TypeError: argument 'aggregate': 'object' object is not an instance of 'str'"),
    ('Hex', "('a', 'b', aggregate='bogus')", "ValueError: Hex: unknown aggregate 'bogus'; expected count|mean|sum|min|max|median|std|var"),
    ('Hex', "('a', 'b', field=object())", "TypeError: argument 'field': 'object' object is not an instance of 'str'"),
    ('Hex', "('a', 'b', field='bogus')", 'repr: Hex(x=\'a\', y=\'b\', bin_size=None, aggregate=\'count\', field=Some("bogus"))'),
    ('Hex', "('a', 'b', field='lm')", 'repr: Hex(x=\'a\', y=\'b\', bin_size=None, aggregate=\'count\', field=Some("lm"))'),
    ('Hex', "('a', 'b', field='linear')", 'repr: Hex(x=\'a\', y=\'b\', bin_size=None, aggregate=\'count\', field=Some("linear"))'),
    ('Hex', "('a', 'b', name=object())", "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('Hex', "('a', 'b', name='bogus')", "repr: Hex(x='a', y='b', bin_size=None, aggregate='count', field=None)"),
    ('Hex', "('a', 'b', bin_size=None, aggregate=None, field=None, name=None)", "TypeError: argument 'aggregate': 'None' is not an instance of 'str'"),
    ('Hex', "('a', 'b', bin_size=object(), aggregate=object(), field=object(), name=object())", "TypeError: argument 'bin_size': must be real number, not object"),
    ('Hex', "('a', 'b', bin_size='bogus', aggregate='bogus', field='bogus', name='bogus')", "TypeError: argument 'bin_size': must be real number, not str"),
    ('Hex', "('a', 'b', bin_size=-1, aggregate=-1, field=-1, name=-1)", "TypeError: argument 'aggregate': 'int' object is not an instance of 'str'"),
    ('Hex', "('a', 'b', bin_size=0, aggregate=0, field=0, name=0)", "TypeError: argument 'aggregate': 'int' object is not an instance of 'str'"),
    ('Hex', "('a', 'b', bin_size=float('nan'), aggregate=float('nan'), field=float('nan'), name=float('nan'))", "TypeError: argument 'aggregate': 'float' object is not an instance of 'str'"),
    ('Swarm', "('a', 'b')", "repr: Swarm(category='a', value='b', point_size=5, spacing=1, side=Both, orient=Vertical, name=None)"),
    ('Swarm', "('a', 'b', 1)", 'TypeError: Swarm.__new__() takes 2 positional arguments but 3 were given'),
    ('Swarm', "('a', 'b', bogus_kw=1)", "TypeError: Swarm.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('Swarm', "('a')", "TypeError: Swarm.__new__() missing 1 required positional argument: 'value'"),
    ('Swarm', "(object(), 'b')", "TypeError: argument 'category': 'object' object is not an instance of 'str'"),
    ('Swarm', "('a', object())", "TypeError: argument 'value': 'object' object is not an instance of 'str'"),
    ('Swarm', "('a', 'b', point_size=object())", "TypeError: argument 'point_size': must be real number, not object"),
    ('Swarm', "('a', 'b', point_size=float('nan'))", 'ValueError: Swarm: point_size must be a positive finite number'),
    ('Swarm', "('a', 'b', spacing=object())", "TypeError: argument 'spacing': must be real number, not object"),
    ('Swarm', "('a', 'b', spacing=float('nan'))", 'ValueError: Swarm: spacing must be a non-negative finite number'),
    ('Swarm', "('a', 'b', side=object())", "TypeError: argument 'side': 'object' object is not an instance of 'str'"),
    ('Swarm', "('a', 'b', side='bogus')", "ValueError: Swarm: unknown side 'bogus'; expected both|left|right"),
    ('Swarm', "('a', 'b', side='left')", "repr: Swarm(category='a', value='b', point_size=5, spacing=1, side=Left, orient=Vertical, name=None)"),
    ('Swarm', "('a', 'b', side='right')", "repr: Swarm(category='a', value='b', point_size=5, spacing=1, side=Right, orient=Vertical, name=None)"),
    ('Swarm', "('a', 'b', orient=object())", "TypeError: argument 'orient': 'object' object is not an instance of 'str'"),
    ('Swarm', "('a', 'b', orient='bogus')", "ValueError: Swarm: unknown orient 'bogus'; expected vertical|horizontal"),
    ('Swarm', "('a', 'b', orient='horizontal')", "repr: Swarm(category='a', value='b', point_size=5, spacing=1, side=Both, orient=Horizontal, name=None)"),
    ('Swarm', "('a', 'b', dodge=object())", "TypeError: argument 'dodge': 'object' object is not an instance of 'str'"),
    ('Swarm', "('a', 'b', dodge='bogus')", "repr: Swarm(category='a', value='b', point_size=5, spacing=1, side=Both, orient=Vertical, name=None)"),
    ('Swarm', "('a', 'b', name=object())", "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('Swarm', "('a', 'b', name='bogus')", 'repr: Swarm(category=\'a\', value=\'b\', point_size=5, spacing=1, side=Both, orient=Vertical, name=Some("bogus"))'),
    ('Swarm', "('a', 'b', name='lm')", 'repr: Swarm(category=\'a\', value=\'b\', point_size=5, spacing=1, side=Both, orient=Vertical, name=Some("lm"))'),
    ('Swarm', "('a', 'b', name='linear')", 'repr: Swarm(category=\'a\', value=\'b\', point_size=5, spacing=1, side=Both, orient=Vertical, name=Some("linear"))'),
    ('Swarm', "('a', 'b', point_size=None, spacing=None, side=None, orient=None, dodge=None, name=None)", "TypeError: argument 'point_size': must be real number, not NoneType"),
    ('Swarm', "('a', 'b', point_size=object(), spacing=object(), side=object(), orient=object(), dodge=object(), name=object())", "TypeError: argument 'point_size': must be real number, not object"),
    ('Swarm', "('a', 'b', point_size='bogus', spacing='bogus', side='bogus', orient='bogus', dodge='bogus', name='bogus')", "TypeError: argument 'point_size': must be real number, not str"),
    ('Swarm', "('a', 'b', point_size=-1, spacing=-1, side=-1, orient=-1, dodge=-1, name=-1)", "TypeError: argument 'side': 'int' object is not an instance of 'str'"),
    ('Swarm', "('a', 'b', point_size=0, spacing=0, side=0, orient=0, dodge=0, name=0)", "TypeError: argument 'side': 'int' object is not an instance of 'str'"),
    ('Swarm', "('a', 'b', point_size=float('nan'), spacing=float('nan'), side=float('nan'), orient=float('nan'), dodge=float('nan'), name=float('nan'))", "TypeError: argument 'side': 'float' object is not an instance of 'str'"),
    ('Unpivot', '()', "repr: Unpivot(id_vars=[], value_vars=None, var_name='variable', value_name='value')"),
    ('Unpivot', '(1)', 'TypeError: Unpivot.__new__() takes 0 positional arguments but 1 was given'),
    ('Unpivot', '(bogus_kw=1)', "TypeError: Unpivot.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('Unpivot', '(id_vars=None)', "TypeError: argument 'id_vars': 'None' is not an instance of 'Sequence'"),
    ('Unpivot', '(id_vars=object())', "TypeError: argument 'id_vars': 'object' object is not an instance of 'Sequence'"),
    ('Unpivot', '(value_vars=object())', "TypeError: argument 'value_vars': 'object' object is not an instance of 'Sequence'"),
    ('Unpivot', '(var_name=object())', "TypeError: argument 'var_name': 'object' object is not an instance of 'str'"),
    ('Unpivot', "(var_name='bogus')", "repr: Unpivot(id_vars=[], value_vars=None, var_name='bogus', value_name='value')"),
    ('Unpivot', "(var_name='lm')", "repr: Unpivot(id_vars=[], value_vars=None, var_name='lm', value_name='value')"),
    ('Unpivot', "(var_name='linear')", "repr: Unpivot(id_vars=[], value_vars=None, var_name='linear', value_name='value')"),
    ('Unpivot', '(value_name=object())', "TypeError: argument 'value_name': 'object' object is not an instance of 'str'"),
    ('Unpivot', "(value_name='bogus')", "repr: Unpivot(id_vars=[], value_vars=None, var_name='variable', value_name='bogus')"),
    ('Unpivot', "(value_name='lm')", "repr: Unpivot(id_vars=[], value_vars=None, var_name='variable', value_name='lm')"),
    ('Unpivot', "(value_name='linear')", "repr: Unpivot(id_vars=[], value_vars=None, var_name='variable', value_name='linear')"),
    ('Unpivot', '(name=object())', "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('Unpivot', "(name='bogus')", "repr: Unpivot(id_vars=[], value_vars=None, var_name='variable', value_name='value')"),
    ('Unpivot', '(id_vars=None, value_vars=None, var_name=None, value_name=None, name=None)', "TypeError: argument 'id_vars': 'None' is not an instance of 'Sequence'"),
    ('Unpivot', '(id_vars=object(), value_vars=object(), var_name=object(), value_name=object(), name=object())', "TypeError: argument 'id_vars': 'object' object is not an instance of 'Sequence'"),
    ('Unpivot', "(id_vars='bogus', value_vars='bogus', var_name='bogus', value_name='bogus', name='bogus')", "TypeError: argument 'id_vars': a str is not accepted as a sequence of items"),
    ('Unpivot', '(id_vars=-1, value_vars=-1, var_name=-1, value_name=-1, name=-1)', "TypeError: argument 'id_vars': 'int' object is not an instance of 'Sequence'"),
    ('Unpivot', '(id_vars=0, value_vars=0, var_name=0, value_name=0, name=0)', "TypeError: argument 'id_vars': 'int' object is not an instance of 'Sequence'"),
    ('Unpivot', "(id_vars=float('nan'), value_vars=float('nan'), var_name=float('nan'), value_name=float('nan'), name=float('nan'))", "TypeError: argument 'id_vars': 'float' object is not an instance of 'Sequence'"),
    ('Reorder', "('a')", "repr: Reorder(by='a', drop_index=true, from=None)"),
    ('Reorder', "('a', 1)", 'TypeError: Reorder.__new__() takes 1 positional arguments but 2 were given'),
    ('Reorder', "('a', bogus_kw=1)", "TypeError: Reorder.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('Reorder', '()', "TypeError: Reorder.__new__() missing 1 required positional argument: 'by'"),
    ('Reorder', '(object())', "TypeError: argument 'by': 'object' object is not an instance of 'str'"),
    ('Reorder', "('a', drop_index=object())", "TypeError: argument 'drop_index': 'object' object is not an instance of 'bool'"),
    ('Reorder', "('a', from_=object())", "TypeError: argument 'from_': 'object' object is not an instance of 'str'"),
    ('Reorder', "('a', from_='bogus')", 'repr: Reorder(by=\'a\', drop_index=true, from=Some("bogus"))'),
    ('Reorder', "('a', from_='lm')", 'repr: Reorder(by=\'a\', drop_index=true, from=Some("lm"))'),
    ('Reorder', "('a', from_='linear')", 'repr: Reorder(by=\'a\', drop_index=true, from=Some("linear"))'),
    ('Reorder', "('a', name=object())", "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('Reorder', "('a', name='bogus')", "repr: Reorder(by='a', drop_index=true, from=None)"),
    ('Reorder', "('a', drop_index=None, from_=None, name=None)", "TypeError: argument 'drop_index': 'None' is not an instance of 'bool'"),
    ('Reorder', "('a', drop_index=object(), from_=object(), name=object())", "TypeError: argument 'drop_index': 'object' object is not an instance of 'bool'"),
    ('Reorder', "('a', drop_index='bogus', from_='bogus', name='bogus')", "TypeError: argument 'drop_index': 'str' object is not an instance of 'bool'"),
    ('Reorder', "('a', drop_index=-1, from_=-1, name=-1)", "TypeError: argument 'drop_index': 'int' object is not an instance of 'bool'"),
    ('Reorder', "('a', drop_index=0, from_=0, name=0)", "TypeError: argument 'drop_index': 'int' object is not an instance of 'bool'"),
    ('Reorder', "('a', drop_index=float('nan'), from_=float('nan'), name=float('nan'))", "TypeError: argument 'drop_index': 'float' object is not an instance of 'bool'"),
    ('ReferenceLine', "('a', 'b')", "repr: ReferenceLine(x_field='a', y_field='b', x=(0.0, 1.0), y=(0.0, 1.0), name=None)"),
    ('ReferenceLine', "('a', 'b', 1)", 'TypeError: ReferenceLine.__new__() takes 2 positional arguments but 3 were given'),
    ('ReferenceLine', "('a', 'b', bogus_kw=1)", "TypeError: ReferenceLine.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('ReferenceLine', "('a')", "TypeError: ReferenceLine.__new__() missing 1 required positional argument: 'y_field'"),
    ('ReferenceLine', "(object(), 'b')", "TypeError: argument 'x_field': 'object' object is not an instance of 'str'"),
    ('ReferenceLine', "('a', object())", "TypeError: argument 'y_field': 'object' object is not an instance of 'str'"),
    ('ReferenceLine', "('a', 'b', x=object())", "TypeError: argument 'x': 'object' object is not an instance of 'tuple'"),
    ('ReferenceLine', "('a', 'b', y=object())", "TypeError: argument 'y': 'object' object is not an instance of 'tuple'"),
    ('ReferenceLine', "('a', 'b', name=object())", "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('ReferenceLine', "('a', 'b', name='bogus')", 'repr: ReferenceLine(x_field=\'a\', y_field=\'b\', x=(0.0, 1.0), y=(0.0, 1.0), name=Some("bogus"))'),
    ('ReferenceLine', "('a', 'b', name='lm')", 'repr: ReferenceLine(x_field=\'a\', y_field=\'b\', x=(0.0, 1.0), y=(0.0, 1.0), name=Some("lm"))'),
    ('ReferenceLine', "('a', 'b', name='linear')", 'repr: ReferenceLine(x_field=\'a\', y_field=\'b\', x=(0.0, 1.0), y=(0.0, 1.0), name=Some("linear"))'),
    ('ReferenceLine', "('a', 'b', x=None, y=None, name=None)", "TypeError: argument 'x': 'None' is not an instance of 'tuple'"),
    ('ReferenceLine', "('a', 'b', x=object(), y=object(), name=object())", "TypeError: argument 'x': 'object' object is not an instance of 'tuple'"),
    ('ReferenceLine', "('a', 'b', x='bogus', y='bogus', name='bogus')", "TypeError: argument 'x': 'str' object is not an instance of 'tuple'"),
    ('ReferenceLine', "('a', 'b', x=-1, y=-1, name=-1)", "TypeError: argument 'x': 'int' object is not an instance of 'tuple'"),
    ('ReferenceLine', "('a', 'b', x=0, y=0, name=0)", "TypeError: argument 'x': 'int' object is not an instance of 'tuple'"),
    ('ReferenceLine', "('a', 'b', x=float('nan'), y=float('nan'), name=float('nan'))", "TypeError: argument 'x': 'float' object is not an instance of 'tuple'"),
    ('LetterValue', "('a')", "repr: LetterValue(value='a', group=None, k_depth=Proportion { p: 0.007 }, outlier_threshold=1.5, sort=None)"),
    ('LetterValue', "('a', 1)", 'TypeError: LetterValue.__new__() takes 1 positional arguments but 2 were given'),
    ('LetterValue', "('a', bogus_kw=1)", "TypeError: LetterValue.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('LetterValue', '()', "TypeError: LetterValue.__new__() missing 1 required positional argument: 'value'"),
    ('LetterValue', '(object())', "TypeError: argument 'value': 'object' object is not an instance of 'str'"),
    ('LetterValue', "('a', group=object())", "TypeError: argument 'group': 'object' object is not an instance of 'str'"),
    ('LetterValue', "('a', group='bogus')", 'repr: LetterValue(value=\'a\', group=Some("bogus"), k_depth=Proportion { p: 0.007 }, outlier_threshold=1.5, sort=None)'),
    ('LetterValue', "('a', group='lm')", 'repr: LetterValue(value=\'a\', group=Some("lm"), k_depth=Proportion { p: 0.007 }, outlier_threshold=1.5, sort=None)'),
    ('LetterValue', "('a', group='linear')", 'repr: LetterValue(value=\'a\', group=Some("linear"), k_depth=Proportion { p: 0.007 }, outlier_threshold=1.5, sort=None)'),
    ('LetterValue', "('a', k_depth=object())", "TypeError: argument 'k_depth': 'object' object is not an instance of 'str'"),
    ('LetterValue', "('a', k_depth='bogus')", "ValueError: LetterValue: unknown k_depth 'bogus'; expected 'tukey'|'proportion'|'trustworthy'|'full'"),
    ('LetterValue', "('a', k_depth='tukey')", "repr: LetterValue(value='a', group=None, k_depth=Tukey, outlier_threshold=1.5, sort=None)"),
    ('LetterValue', "('a', k_depth='full')", "repr: LetterValue(value='a', group=None, k_depth=Full, outlier_threshold=1.5, sort=None)"),
    ('LetterValue', "('a', k_proportion=object())", "TypeError: argument 'k_proportion': must be real number, not object"),
    ('LetterValue', "('a', k_proportion=float('nan'))", 'ValueError: LetterValue: k_proportion must be in (0, 1)'),
    ('LetterValue', "('a', outlier_threshold=object())", "TypeError: argument 'outlier_threshold': must be real number, not object"),
    ('LetterValue', "('a', outlier_threshold=float('nan'))", 'ValueError: LetterValue: outlier_threshold must be finite and >= 0'),
    ('LetterValue', "('a', name=object())", "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('LetterValue', "('a', name='bogus')", "repr: LetterValue(value='a', group=None, k_depth=Proportion { p: 0.007 }, outlier_threshold=1.5, sort=None)"),
    ('LetterValue', "('a', sort=object())", "TypeError: argument 'sort': 'object' object is not an instance of 'dict'"),
    ('LetterValue', "('a', group=None, k_depth=None, k_proportion=None, outlier_threshold=None, name=None, sort=None)", "TypeError: argument 'k_depth': 'None' is not an instance of 'str'"),
    ('LetterValue', "('a', group=object(), k_depth=object(), k_proportion=object(), outlier_threshold=object(), name=object(), sort=object())", "TypeError: argument 'group': 'object' object is not an instance of 'str'"),
    ('LetterValue', "('a', group='bogus', k_depth='bogus', k_proportion='bogus', outlier_threshold='bogus', name='bogus', sort='bogus')", "TypeError: argument 'k_proportion': must be real number, not str"),
    ('LetterValue', "('a', group=-1, k_depth=-1, k_proportion=-1, outlier_threshold=-1, name=-1, sort=-1)", "TypeError: argument 'group': 'int' object is not an instance of 'str'"),
    ('LetterValue', "('a', group=0, k_depth=0, k_proportion=0, outlier_threshold=0, name=0, sort=0)", "TypeError: argument 'group': 'int' object is not an instance of 'str'"),
    ('LetterValue', "('a', group=float('nan'), k_depth=float('nan'), k_proportion=float('nan'), outlier_threshold=float('nan'), name=float('nan'), sort=float('nan'))", "TypeError: argument 'group': 'float' object is not an instance of 'str'"),
    ('Logistic', "('a', 'b')", "repr: Logistic(x='a', y='b', n_grid=100, ci=None, max_iter=25, tol=0.00000001)"),
    ('Logistic', "('a', 'b', 1)", 'TypeError: Logistic.__new__() takes 2 positional arguments but 3 were given'),
    ('Logistic', "('a', 'b', bogus_kw=1)", "TypeError: Logistic.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('Logistic', "('a')", "TypeError: Logistic.__new__() missing 1 required positional argument: 'y'"),
    ('Logistic', "(object(), 'b')", "TypeError: argument 'x': 'object' object is not an instance of 'str'"),
    ('Logistic', "('a', object())", "TypeError: argument 'y': 'object' object is not an instance of 'str'"),
    ('Logistic', "('a', 'b', n_grid=object())", "TypeError: argument 'n_grid': 'object' object cannot be interpreted as an integer"),
    ('Logistic', "('a', 'b', ci=object())", "TypeError: argument 'ci': must be real number, not object"),
    ('Logistic', "('a', 'b', ci=float('nan'))", 'ValueError: Logistic: ci must be in (0, 1)'),
    ('Logistic', "('a', 'b', max_iter=object())", "TypeError: argument 'max_iter': 'object' object cannot be interpreted as an integer"),
    ('Logistic', "('a', 'b', tol=object())", "TypeError: argument 'tol': must be real number, not object"),
    ('Logistic', "('a', 'b', tol=float('nan'))", 'ValueError: Logistic: tol must be finite and > 0'),
    ('Logistic', "('a', 'b', name=object())", "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('Logistic', "('a', 'b', name='bogus')", "repr: Logistic(x='a', y='b', n_grid=100, ci=None, max_iter=25, tol=0.00000001)"),
    ('Logistic', "('a', 'b', n_grid=None, ci=None, max_iter=None, tol=None, name=None)", "TypeError: argument 'n_grid': 'NoneType' object cannot be interpreted as an integer"),
    ('Logistic', "('a', 'b', n_grid=object(), ci=object(), max_iter=object(), tol=object(), name=object())", "TypeError: argument 'n_grid': 'object' object cannot be interpreted as an integer"),
    ('Logistic', "('a', 'b', n_grid='bogus', ci='bogus', max_iter='bogus', tol='bogus', name='bogus')", "TypeError: argument 'n_grid': 'str' object cannot be interpreted as an integer"),
    ('Logistic', "('a', 'b', n_grid=-1, ci=-1, max_iter=-1, tol=-1, name=-1)", "ValueError: argument 'n_grid': expected an integer from 0 to 18446744073709551615, got -1"),
    ('Logistic', "('a', 'b', n_grid=0, ci=0, max_iter=0, tol=0, name=0)", "TypeError: argument 'name': 'int' object is not an instance of 'str'"),
    ('Logistic', "('a', 'b', n_grid=float('nan'), ci=float('nan'), max_iter=float('nan'), tol=float('nan'), name=float('nan'))", "TypeError: argument 'n_grid': 'float' object cannot be interpreted as an integer"),
    ('Glm', "('a', 'b')", "repr: Glm(x='a', y='b', family='gaussian', link='identity', n_grid=100, ci=None, max_iter=25, tol=0.00000001)"),
    ('Glm', "('a', 'b', 1)", 'TypeError: Glm.__new__() takes 2 positional arguments but 3 were given'),
    ('Glm', "('a', 'b', bogus_kw=1)", "TypeError: Glm.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('Glm', "('a')", "TypeError: Glm.__new__() missing 1 required positional argument: 'y'"),
    ('Glm', "(object(), 'b')", "TypeError: argument 'x': 'object' object is not an instance of 'str'"),
    ('Glm', "('a', object())", "TypeError: argument 'y': 'object' object is not an instance of 'str'"),
    ('Glm', "('a', 'b', family=object())", "TypeError: argument 'family': 'object' object is not an instance of 'str'"),
    ('Glm', "('a', 'b', family='bogus')", "ValueError: Glm: unknown family 'bogus'; expected one of 'gaussian', 'binomial', 'poisson', 'gamma', 'inverse_gaussian'"),
    ('Glm', "('a', 'b', family='binomial')", "repr: Glm(x='a', y='b', family='binomial', link='logit', n_grid=100, ci=None, max_iter=25, tol=0.00000001)"),
    ('Glm', "('a', 'b', family='poisson')", "repr: Glm(x='a', y='b', family='poisson', link='log', n_grid=100, ci=None, max_iter=25, tol=0.00000001)"),
    ('Glm', "('a', 'b', link=object())", "TypeError: argument 'link': 'object' object is not an instance of 'str'"),
    ('Glm', "('a', 'b', link='bogus')", "ValueError: Glm: unknown link 'bogus'; expected one of 'identity', 'log', 'logit', 'probit', 'inverse', 'inverse_squared', 'sqrt'"),
    ('Glm', "('a', 'b', link='log')", "repr: Glm(x='a', y='b', family='gaussian', link='log', n_grid=100, ci=None, max_iter=25, tol=0.00000001)"),
    ('Glm', "('a', 'b', n_grid=object())", "TypeError: argument 'n_grid': 'object' object cannot be interpreted as an integer"),
    ('Glm', "('a', 'b', ci=object())", "TypeError: argument 'ci': must be real number, not object"),
    ('Glm', "('a', 'b', ci=float('nan'))", 'ValueError: Glm: ci must be in (0, 1)'),
    ('Glm', "('a', 'b', max_iter=object())", "TypeError: argument 'max_iter': 'object' object cannot be interpreted as an integer"),
    ('Glm', "('a', 'b', tol=object())", "TypeError: argument 'tol': must be real number, not object"),
    ('Glm', "('a', 'b', tol=float('nan'))", 'ValueError: Glm: tol must be finite and > 0'),
    ('Glm', "('a', 'b', name=object())", "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('Glm', "('a', 'b', name='bogus')", "repr: Glm(x='a', y='b', family='gaussian', link='identity', n_grid=100, ci=None, max_iter=25, tol=0.00000001)"),
    ('Glm', "('a', 'b', family=None, link=None, n_grid=None, ci=None, max_iter=None, tol=None, name=None)", "TypeError: argument 'family': 'None' is not an instance of 'str'"),
    ('Glm', "('a', 'b', family=object(), link=object(), n_grid=object(), ci=object(), max_iter=object(), tol=object(), name=object())", "TypeError: argument 'family': 'object' object is not an instance of 'str'"),
    ('Glm', "('a', 'b', family='bogus', link='bogus', n_grid='bogus', ci='bogus', max_iter='bogus', tol='bogus', name='bogus')", "TypeError: argument 'n_grid': 'str' object cannot be interpreted as an integer"),
    ('Glm', "('a', 'b', family=-1, link=-1, n_grid=-1, ci=-1, max_iter=-1, tol=-1, name=-1)", "TypeError: argument 'family': 'int' object is not an instance of 'str'"),
    ('Glm', "('a', 'b', family=0, link=0, n_grid=0, ci=0, max_iter=0, tol=0, name=0)", "TypeError: argument 'family': 'int' object is not an instance of 'str'"),
    ('Glm', "('a', 'b', family=float('nan'), link=float('nan'), n_grid=float('nan'), ci=float('nan'), max_iter=float('nan'), tol=float('nan'), name=float('nan'))", "TypeError: argument 'family': 'float' object is not an instance of 'str'"),
    ('Robust', "('a', 'b')", "repr: Robust(x='a', y='b', n_grid=100, ci=None, huber_c=1.345, max_iter=25, tol=0.00000001, output=Fitted, inject_zero_ref=false, inject_metrics=false, name=None)"),
    ('Robust', "('a', 'b', 1)", 'TypeError: Robust.__new__() takes 2 positional arguments but 3 were given'),
    ('Robust', "('a', 'b', bogus_kw=1)", "TypeError: Robust.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('Robust', "('a')", "TypeError: Robust.__new__() missing 1 required positional argument: 'y'"),
    ('Robust', "(object(), 'b')", "TypeError: argument 'x': 'object' object is not an instance of 'str'"),
    ('Robust', "('a', object())", "TypeError: argument 'y': 'object' object is not an instance of 'str'"),
    ('Robust', "('a', 'b', n_grid=object())", "TypeError: argument 'n_grid': 'object' object cannot be interpreted as an integer"),
    ('Robust', "('a', 'b', ci=object())", "TypeError: argument 'ci': must be real number, not object"),
    ('Robust', "('a', 'b', ci=float('nan'))", 'ValueError: Robust: ci must be in (0, 1)'),
    ('Robust', "('a', 'b', huber_c=object())", "TypeError: argument 'huber_c': must be real number, not object"),
    ('Robust', "('a', 'b', huber_c=float('nan'))", 'ValueError: Robust: huber_c must be finite and > 0'),
    ('Robust', "('a', 'b', max_iter=object())", "TypeError: argument 'max_iter': 'object' object cannot be interpreted as an integer"),
    ('Robust', "('a', 'b', tol=object())", "TypeError: argument 'tol': must be real number, not object"),
    ('Robust', "('a', 'b', tol=float('nan'))", 'ValueError: Robust: tol must be finite and > 0'),
    ('Robust', "('a', 'b', output=object())", "TypeError: argument 'output': 'object' object is not an instance of 'str'"),
    ('Robust', "('a', 'b', output='bogus')", "ValueError: Robust: unknown output 'bogus'; expected 'fitted'|'residuals'"),
    ('Robust', "('a', 'b', output='residuals')", "repr: Robust(x='a', y='b', n_grid=100, ci=None, huber_c=1.345, max_iter=25, tol=0.00000001, output=Residuals, inject_zero_ref=false, inject_metrics=false, name=None)"),
    ('Robust', "('a', 'b', inject_zero_ref=object())", "TypeError: argument 'inject_zero_ref': 'object' object is not an instance of 'bool'"),
    ('Robust', "('a', 'b', inject_metrics=object())", "TypeError: argument 'inject_metrics': 'object' object is not an instance of 'bool'"),
    ('Robust', "('a', 'b', name=object())", "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('Robust', "('a', 'b', name='bogus')", 'repr: Robust(x=\'a\', y=\'b\', n_grid=100, ci=None, huber_c=1.345, max_iter=25, tol=0.00000001, output=Fitted, inject_zero_ref=false, inject_metrics=false, name=Some("bogus"))'),
    ('Robust', "('a', 'b', name='lm')", 'repr: Robust(x=\'a\', y=\'b\', n_grid=100, ci=None, huber_c=1.345, max_iter=25, tol=0.00000001, output=Fitted, inject_zero_ref=false, inject_metrics=false, name=Some("lm"))'),
    ('Robust', "('a', 'b', name='linear')", 'repr: Robust(x=\'a\', y=\'b\', n_grid=100, ci=None, huber_c=1.345, max_iter=25, tol=0.00000001, output=Fitted, inject_zero_ref=false, inject_metrics=false, name=Some("linear"))'),
    ('Robust', "('a', 'b', x_range=object())", "TypeError: argument 'x_range': 'object' object is not an instance of 'Sequence'"),
    ('Robust', "('a', 'b', x_range='bogus')", 'ValueError: expected a sequence of length 2 (got 5)'),
    ('Robust', "('a', 'b', n_grid=None, ci=None, huber_c=None, max_iter=None, tol=None, output=None, inject_zero_ref=None, inject_metrics=None, name=None, x_range=None)", "TypeError: argument 'n_grid': 'NoneType' object cannot be interpreted as an integer"),
    ('Robust', "('a', 'b', n_grid=object(), ci=object(), huber_c=object(), max_iter=object(), tol=object(), output=object(), inject_zero_ref=object(), inject_metrics=object(), name=object(), x_range=object())", "TypeError: argument 'n_grid': 'object' object cannot be interpreted as an integer"),
    ('Robust', "('a', 'b', n_grid='bogus', ci='bogus', huber_c='bogus', max_iter='bogus', tol='bogus', output='bogus', inject_zero_ref='bogus', inject_metrics='bogus', name='bogus', x_range='bogus')", "TypeError: argument 'n_grid': 'str' object cannot be interpreted as an integer"),
    ('Robust', "('a', 'b', n_grid=-1, ci=-1, huber_c=-1, max_iter=-1, tol=-1, output=-1, inject_zero_ref=-1, inject_metrics=-1, name=-1, x_range=-1)", "ValueError: argument 'n_grid': expected an integer from 0 to 18446744073709551615, got -1"),
    ('Robust', "('a', 'b', n_grid=0, ci=0, huber_c=0, max_iter=0, tol=0, output=0, inject_zero_ref=0, inject_metrics=0, name=0, x_range=0)", "TypeError: argument 'output': 'int' object is not an instance of 'str'"),
    ('Robust', "('a', 'b', n_grid=float('nan'), ci=float('nan'), huber_c=float('nan'), max_iter=float('nan'), tol=float('nan'), output=float('nan'), inject_zero_ref=float('nan'), inject_metrics=float('nan'), name=float('nan'), x_range=float('nan'))", "TypeError: argument 'n_grid': 'float' object cannot be interpreted as an integer"),
    ('PyIdentity', "('a')", 'repr: Identity(name=Some("a"))'),
    ('PyIdentity', "('a', 1)", 'TypeError: PyIdentity.__new__() takes 1 positional arguments but 2 were given'),
    ('PyIdentity', "('a', bogus_kw=1)", "TypeError: PyIdentity.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('PyIdentity', '()', "TypeError: PyIdentity.__new__() missing 1 required positional argument: 'name'"),
    ('PyIdentity', '(object())', "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('DataFilter', "('a')", "repr: DataFilter(predicate='a')"),
    ('DataFilter', "('a', 1)", 'TypeError: DataFilter.__new__() takes 1 positional arguments but 2 were given'),
    ('DataFilter', "('a', bogus_kw=1)", "TypeError: DataFilter.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('DataFilter', '()', "TypeError: DataFilter.__new__() missing 1 required positional argument: 'predicate'"),
    ('DataFilter', '(object())', "TypeError: argument 'predicate': 'object' object is not an instance of 'str'"),
    ('DataFilter', "('a', name=object())", "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('DataFilter', "('a', name='bogus')", "repr: DataFilter(predicate='a')"),
    ('DataCalculate', "('a', 'b')", "repr: DataCalculate(expr='a', as_='b')"),
    ('DataCalculate', "('a', 'b', 1)", 'TypeError: DataCalculate.__new__() takes 2 positional arguments but 3 were given'),
    ('DataCalculate', "('a', 'b', bogus_kw=1)", "TypeError: DataCalculate.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('DataCalculate', "('a')", "TypeError: DataCalculate.__new__() missing 1 required positional argument: 'as_field'"),
    ('DataCalculate', "(object(), 'b')", "TypeError: argument 'expr': 'object' object is not an instance of 'str'"),
    ('DataCalculate', "('a', object())", "TypeError: argument 'as_field': 'object' object is not an instance of 'str'"),
    ('DataCalculate', "('a', 'b', name=object())", "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('DataCalculate', "('a', 'b', name='bogus')", "repr: DataCalculate(expr='a', as_='b')"),
    ('DataFold', "('a')", "TypeError: argument 'fields': a str is not accepted as a sequence of items"),
    ('DataFold', "('a', 1)", 'TypeError: DataFold.__new__() takes 1 positional arguments but 2 were given'),
    ('DataFold', "('a', bogus_kw=1)", "TypeError: DataFold.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('DataFold', '()', "TypeError: DataFold.__new__() missing 1 required positional argument: 'fields'"),
    ('DataFold', '(object())', "TypeError: argument 'fields': 'object' object is not an instance of 'Sequence'"),
    ('DataFold', "('a', as_key=object())", "TypeError: argument 'fields': a str is not accepted as a sequence of items"),
    ('DataFold', "('a', as_value=object())", "TypeError: argument 'fields': a str is not accepted as a sequence of items"),
    ('DataFold', "('a', name=object())", "TypeError: argument 'fields': a str is not accepted as a sequence of items"),
    ('DataFold', "('a', as_key=None, as_value=None, name=None)", "TypeError: argument 'fields': a str is not accepted as a sequence of items"),
    ('DataFold', "('a', as_key=object(), as_value=object(), name=object())", "TypeError: argument 'fields': a str is not accepted as a sequence of items"),
    ('DataFold', "('a', as_key='bogus', as_value='bogus', name='bogus')", "TypeError: argument 'fields': a str is not accepted as a sequence of items"),
    ('DataFold', "('a', as_key=-1, as_value=-1, name=-1)", "TypeError: argument 'fields': a str is not accepted as a sequence of items"),
    ('DataFold', "('a', as_key=0, as_value=0, name=0)", "TypeError: argument 'fields': a str is not accepted as a sequence of items"),
    ('DataFold', "('a', as_key=float('nan'), as_value=float('nan'), name=float('nan'))", "TypeError: argument 'fields': a str is not accepted as a sequence of items"),
    ('DataPivot', "('a', 'b')", "repr: DataPivot(field='a', value='b')"),
    ('DataPivot', "('a', 'b', 1)", 'TypeError: DataPivot.__new__() takes 2 positional arguments but 3 were given'),
    ('DataPivot', "('a', 'b', bogus_kw=1)", "TypeError: DataPivot.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('DataPivot', "('a')", "TypeError: DataPivot.__new__() missing 1 required positional argument: 'value'"),
    ('DataPivot', "(object(), 'b')", "TypeError: argument 'field': 'object' object is not an instance of 'str'"),
    ('DataPivot', "('a', object())", "TypeError: argument 'value': 'object' object is not an instance of 'str'"),
    ('DataPivot', "('a', 'b', groupby=object())", "TypeError: argument 'groupby': 'object' object is not an instance of 'Sequence'"),
    ('DataPivot', "('a', 'b', limit=object())", "TypeError: argument 'limit': 'object' object cannot be interpreted as an integer"),
    ('DataPivot', "('a', 'b', op=object())", "TypeError: argument 'op': 'object' object is not an instance of 'str'"),
    ('DataPivot', "('a', 'b', op='bogus')", "ValueError: DataPivot: unknown op 'bogus'; expected sum|mean|count|min|max|first|last"),
    ('DataPivot', "('a', 'b', name=object())", "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('DataPivot', "('a', 'b', name='bogus')", "repr: DataPivot(field='a', value='b')"),
    ('DataPivot', "('a', 'b', groupby=None, limit=None, op=None, name=None)", "TypeError: argument 'op': 'None' is not an instance of 'str'"),
    ('DataPivot', "('a', 'b', groupby=object(), limit=object(), op=object(), name=object())", "TypeError: argument 'groupby': 'object' object is not an instance of 'Sequence'"),
    ('DataPivot', "('a', 'b', groupby='bogus', limit='bogus', op='bogus', name='bogus')", "TypeError: argument 'groupby': a str is not accepted as a sequence of items"),
    ('DataPivot', "('a', 'b', groupby=-1, limit=-1, op=-1, name=-1)", "TypeError: argument 'groupby': 'int' object is not an instance of 'Sequence'"),
    ('DataPivot', "('a', 'b', groupby=0, limit=0, op=0, name=0)", "TypeError: argument 'groupby': 'int' object is not an instance of 'Sequence'"),
    ('DataPivot', "('a', 'b', groupby=float('nan'), limit=float('nan'), op=float('nan'), name=float('nan'))", "TypeError: argument 'groupby': 'float' object is not an instance of 'Sequence'"),
    ('JoinAggregate', '()', 'repr: JoinAggregate(...)'),
    ('JoinAggregate', '(1)', 'TypeError: JoinAggregate.__new__() takes 0 positional arguments but 1 was given'),
    ('JoinAggregate', '(bogus_kw=1)', "TypeError: JoinAggregate.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('JoinAggregate', '(name=None)', 'repr: JoinAggregate(...)'),
    ('JoinAggregate', '(name=object())', "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('JoinAggregate', "(name='bogus')", 'repr: JoinAggregate(...)'),
    ('DataWindow', '()', 'repr: DataWindow(...)'),
    ('DataWindow', '(1)', 'TypeError: DataWindow.__new__() takes 0 positional arguments but 1 was given'),
    ('DataWindow', '(bogus_kw=1)', "TypeError: DataWindow.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('DataWindow', '(name=None)', 'repr: DataWindow(...)'),
    ('DataWindow', '(name=object())', "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('DataWindow', "(name='bogus')", 'repr: DataWindow(...)'),
    ('DensityData', "('a')", "repr: DensityData(field='a')"),
    ('DensityData', "('a', 1)", 'TypeError: DensityData.__new__() takes 1 positional arguments but 2 were given'),
    ('DensityData', "('a', bogus_kw=1)", "TypeError: DensityData.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('DensityData', '()', "TypeError: DensityData.__new__() missing 1 required positional argument: 'field'"),
    ('DensityData', '(object())', "TypeError: argument 'field': 'object' object is not an instance of 'str'"),
    ('DensityData', "('a', name=object())", "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('DensityData', "('a', name='bogus')", "repr: DensityData(field='a')"),
    ('RegressionData', "('a', 'b')", "repr: RegressionData(x='a', y='b')"),
    ('RegressionData', "('a', 'b', 1)", 'TypeError: RegressionData.__new__() takes 2 positional arguments but 3 were given'),
    ('RegressionData', "('a', 'b', bogus_kw=1)", "TypeError: RegressionData.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('RegressionData', "('a')", "TypeError: RegressionData.__new__() missing 1 required positional argument: 'y'"),
    ('RegressionData', "(object(), 'b')", "TypeError: argument 'x': 'object' object is not an instance of 'str'"),
    ('RegressionData', "('a', object())", "TypeError: argument 'y': 'object' object is not an instance of 'str'"),
    ('RegressionData', "('a', 'b', method=object())", "TypeError: argument 'method': 'object' object is not an instance of 'str'"),
    ('RegressionData', "('a', 'b', method='bogus')", "repr: RegressionData(x='a', y='b')"),
    ('RegressionData', "('a', 'b', order=object())", "TypeError: argument 'order': 'object' object cannot be interpreted as an integer"),
    ('RegressionData', "('a', 'b', name=object())", "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('RegressionData', "('a', 'b', name='bogus')", "repr: RegressionData(x='a', y='b')"),
    ('RegressionData', "('a', 'b', method=None, order=None, name=None)", "TypeError: argument 'method': 'None' is not an instance of 'str'"),
    ('RegressionData', "('a', 'b', method=object(), order=object(), name=object())", "TypeError: argument 'method': 'object' object is not an instance of 'str'"),
    ('RegressionData', "('a', 'b', method='bogus', order='bogus', name='bogus')", "TypeError: argument 'order': 'str' object cannot be interpreted as an integer"),
    ('RegressionData', "('a', 'b', method=-1, order=-1, name=-1)", "TypeError: argument 'method': 'int' object is not an instance of 'str'"),
    ('RegressionData', "('a', 'b', method=0, order=0, name=0)", "TypeError: argument 'method': 'int' object is not an instance of 'str'"),
    ('RegressionData', "('a', 'b', method=float('nan'), order=float('nan'), name=float('nan'))", "TypeError: argument 'method': 'float' object is not an instance of 'str'"),
    ('LoessData', "('a', 'b')", "repr: LoessData(x='a', y='b')"),
    ('LoessData', "('a', 'b', 1)", 'TypeError: LoessData.__new__() takes 2 positional arguments but 3 were given'),
    ('LoessData', "('a', 'b', bogus_kw=1)", "TypeError: LoessData.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('LoessData', "('a')", "TypeError: LoessData.__new__() missing 1 required positional argument: 'y'"),
    ('LoessData', "(object(), 'b')", "TypeError: argument 'x': 'object' object is not an instance of 'str'"),
    ('LoessData', "('a', object())", "TypeError: argument 'y': 'object' object is not an instance of 'str'"),
    ('LoessData', "('a', 'b', bandwidth=object())", "TypeError: argument 'bandwidth': must be real number, not object"),
    ('LoessData', "('a', 'b', bandwidth=float('nan'))", 'ValueError: LoessData: bandwidth must be a finite value in (0, 1]'),
    ('LoessData', "('a', 'b', name=object())", "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('LoessData', "('a', 'b', name='bogus')", "repr: LoessData(x='a', y='b')"),
    ('LoessData', "('a', 'b', bandwidth=None, name=None)", "TypeError: argument 'bandwidth': must be real number, not NoneType"),
    ('LoessData', "('a', 'b', bandwidth=object(), name=object())", "TypeError: argument 'bandwidth': must be real number, not object"),
    ('LoessData', "('a', 'b', bandwidth='bogus', name='bogus')", "TypeError: argument 'bandwidth': must be real number, not str"),
    ('LoessData', "('a', 'b', bandwidth=-1, name=-1)", "TypeError: argument 'name': 'int' object is not an instance of 'str'"),
    ('LoessData', "('a', 'b', bandwidth=0, name=0)", "TypeError: argument 'name': 'int' object is not an instance of 'str'"),
    ('LoessData', "('a', 'b', bandwidth=float('nan'), name=float('nan'))", "TypeError: argument 'name': 'float' object is not an instance of 'str'"),
    ('Impute', "('a')", "repr: Impute(field='a', method='value')"),
    ('Impute', "('a', 1)", 'TypeError: Impute.__new__() takes 1 positional arguments but 2 were given'),
    ('Impute', "('a', bogus_kw=1)", "TypeError: Impute.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('Impute', '()', "TypeError: Impute.__new__() missing 1 required positional argument: 'field'"),
    ('Impute', '(object())', "TypeError: argument 'field': 'object' object is not an instance of 'str'"),
    ('Impute', "('a', method=object())", "TypeError: argument 'method': 'object' object is not an instance of 'str'"),
    ('Impute', "('a', method='bogus')", "repr: Impute(field='a', method='bogus')"),
    ('Impute', "('a', method='lm')", "repr: Impute(field='a', method='lm')"),
    ('Impute', "('a', method='linear')", "repr: Impute(field='a', method='linear')"),
    ('Impute', "('a', value=object())", "TypeError: argument 'value': must be real number, not object"),
    ('Impute', "('a', value=float('nan'))", 'ValueError: value must be a finite number'),
    ('Impute', "('a', name=object())", "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('Impute', "('a', name='bogus')", "repr: Impute(field='a', method='value')"),
    ('Impute', "('a', method=None, value=None, name=None)", "TypeError: argument 'method': 'None' is not an instance of 'str'"),
    ('Impute', "('a', method=object(), value=object(), name=object())", "TypeError: argument 'method': 'object' object is not an instance of 'str'"),
    ('Impute', "('a', method='bogus', value='bogus', name='bogus')", "TypeError: argument 'value': must be real number, not str"),
    ('Impute', "('a', method=-1, value=-1, name=-1)", "TypeError: argument 'method': 'int' object is not an instance of 'str'"),
    ('Impute', "('a', method=0, value=0, name=0)", "TypeError: argument 'method': 'int' object is not an instance of 'str'"),
    ('Impute', "('a', method=float('nan'), value=float('nan'), name=float('nan'))", "TypeError: argument 'method': 'float' object is not an instance of 'str'"),
    ('Flatten', "('a')", "TypeError: argument 'fields': a str is not accepted as a sequence of items"),
    ('Flatten', "('a', 1)", 'TypeError: Flatten.__new__() takes 1 positional arguments but 2 were given'),
    ('Flatten', "('a', bogus_kw=1)", "TypeError: Flatten.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('Flatten', '()', "TypeError: Flatten.__new__() missing 1 required positional argument: 'fields'"),
    ('Flatten', '(object())', "TypeError: argument 'fields': 'object' object is not an instance of 'Sequence'"),
    ('Flatten', "('a', as_=object())", "TypeError: argument 'fields': a str is not accepted as a sequence of items"),
    ('Flatten', "('a', name=object())", "TypeError: argument 'fields': a str is not accepted as a sequence of items"),
    ('Flatten', "('a', as_=None, name=None)", "TypeError: argument 'fields': a str is not accepted as a sequence of items"),
    ('Flatten', "('a', as_=object(), name=object())", "TypeError: argument 'fields': a str is not accepted as a sequence of items"),
    ('Flatten', "('a', as_='bogus', name='bogus')", "TypeError: argument 'fields': a str is not accepted as a sequence of items"),
    ('Flatten', "('a', as_=-1, name=-1)", "TypeError: argument 'fields': a str is not accepted as a sequence of items"),
    ('Flatten', "('a', as_=0, name=0)", "TypeError: argument 'fields': a str is not accepted as a sequence of items"),
    ('Flatten', "('a', as_=float('nan'), name=float('nan'))", "TypeError: argument 'fields': a str is not accepted as a sequence of items"),
    ('Sample', '(5)', 'repr: Sample(n=5)'),
    ('Sample', '(5, 1)', 'TypeError: Sample.__new__() takes 1 positional arguments but 2 were given'),
    ('Sample', '(5, bogus_kw=1)', "TypeError: Sample.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('Sample', '()', "TypeError: Sample.__new__() missing 1 required positional argument: 'n'"),
    ('Sample', '(object())', "TypeError: argument 'n': 'object' object cannot be interpreted as an integer"),
    ('Sample', '(5, seed=object())', "TypeError: argument 'seed': 'object' object cannot be interpreted as an integer"),
    ('Sample', '(5, name=object())', "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('Sample', "(5, name='bogus')", 'repr: Sample(n=5)'),
    ('Sample', '(5, seed=None, name=None)', "TypeError: argument 'seed': 'NoneType' object cannot be interpreted as an integer"),
    ('Sample', '(5, seed=object(), name=object())', "TypeError: argument 'seed': 'object' object cannot be interpreted as an integer"),
    ('Sample', "(5, seed='bogus', name='bogus')", "TypeError: argument 'seed': 'str' object cannot be interpreted as an integer"),
    ('Sample', '(5, seed=-1, name=-1)', "ValueError: argument 'seed': expected an integer from 0 to 18446744073709551615, got -1"),
    ('Sample', '(5, seed=0, name=0)', "TypeError: argument 'name': 'int' object is not an instance of 'str'"),
    ('Sample', "(5, seed=float('nan'), name=float('nan'))", "TypeError: argument 'seed': 'float' object cannot be interpreted as an integer"),
    ('TopK', "(5, 'a')", "repr: TopK(n=5, field='a')"),
    ('TopK', "(5, 'a', 1)", 'TypeError: TopK.__new__() takes 2 positional arguments but 3 were given'),
    ('TopK', "(5, 'a', bogus_kw=1)", "TypeError: TopK.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('TopK', '(5)', "TypeError: TopK.__new__() missing 1 required positional argument: 'field'"),
    ('TopK', "(object(), 'a')", "TypeError: argument 'n': 'object' object cannot be interpreted as an integer"),
    ('TopK', '(5, object())', "TypeError: argument 'field': 'object' object is not an instance of 'str'"),
    ('TopK', "(5, 'a', op=object())", "TypeError: argument 'op': 'object' object is not an instance of 'str'"),
    ('TopK', "(5, 'a', op='bogus')", "ValueError: TopK: unknown op 'bogus'; expected count|mean|sum|min|max"),
    ('TopK', "(5, 'a', sort=object())", "TypeError: argument 'sort': 'object' object is not an instance of 'str'"),
    ('TopK', "(5, 'a', sort='bogus')", "ValueError: TopK: unknown sort 'bogus'; expected ascending|asc|descending|desc"),
    ('TopK', "(5, 'a', name=object())", "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('TopK', "(5, 'a', name='bogus')", "repr: TopK(n=5, field='a')"),
    ('TopK', "(5, 'a', op=None, sort=None, name=None)", "TypeError: argument 'op': 'None' is not an instance of 'str'"),
    ('TopK', "(5, 'a', op=object(), sort=object(), name=object())", "TypeError: argument 'op': 'object' object is not an instance of 'str'"),
    ('TopK', "(5, 'a', op='bogus', sort='bogus', name='bogus')", "ValueError: TopK: unknown op 'bogus'; expected count|mean|sum|min|max"),
    ('TopK', "(5, 'a', op=-1, sort=-1, name=-1)", "TypeError: argument 'op': 'int' object is not an instance of 'str'"),
    ('TopK', "(5, 'a', op=0, sort=0, name=0)", "TypeError: argument 'op': 'int' object is not an instance of 'str'"),
    ('TopK', "(5, 'a', op=float('nan'), sort=float('nan'), name=float('nan'))", "TypeError: argument 'op': 'float' object is not an instance of 'str'"),
    ('DataStack', "('a', 'b')", "TypeError: argument 'groupby': a str is not accepted as a sequence of items"),
    ('DataStack', "('a', 'b', 1)", 'TypeError: DataStack.__new__() takes 2 positional arguments but 3 were given'),
    ('DataStack', "('a', 'b', bogus_kw=1)", "TypeError: DataStack.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('DataStack', "('a')", "TypeError: DataStack.__new__() missing 1 required positional argument: 'groupby'"),
    ('DataStack', "(object(), 'b')", "TypeError: argument 'field': 'object' object is not an instance of 'str'"),
    ('DataStack', "('a', object())", "TypeError: argument 'groupby': 'object' object is not an instance of 'Sequence'"),
    ('DataStack', "('a', 'b', offset=object())", "TypeError: argument 'groupby': a str is not accepted as a sequence of items"),
    ('DataStack', "('a', 'b', name=object())", "TypeError: argument 'groupby': a str is not accepted as a sequence of items"),
    ('DataStack', "('a', 'b', offset=None, name=None)", "TypeError: argument 'groupby': a str is not accepted as a sequence of items"),
    ('DataStack', "('a', 'b', offset=object(), name=object())", "TypeError: argument 'groupby': a str is not accepted as a sequence of items"),
    ('DataStack', "('a', 'b', offset='bogus', name='bogus')", "TypeError: argument 'groupby': a str is not accepted as a sequence of items"),
    ('DataStack', "('a', 'b', offset=-1, name=-1)", "TypeError: argument 'groupby': a str is not accepted as a sequence of items"),
    ('DataStack', "('a', 'b', offset=0, name=0)", "TypeError: argument 'groupby': a str is not accepted as a sequence of items"),
    ('DataStack', "('a', 'b', offset=float('nan'), name=float('nan'))", "TypeError: argument 'groupby': a str is not accepted as a sequence of items"),
    ('TimeUnit', "('a', 'b')", "ValueError: TimeUnit: unknown unit 'b'; expected year|quarter|month|week|day|day_of_week|hour|minute|second"),
    ('TimeUnit', "('a', 'b', 1)", 'TypeError: TimeUnit.__new__() takes 2 positional arguments but 3 were given'),
    ('TimeUnit', "('a', 'b', bogus_kw=1)", "TypeError: TimeUnit.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('TimeUnit', "('a')", "TypeError: TimeUnit.__new__() missing 1 required positional argument: 'unit'"),
    ('TimeUnit', "(object(), 'b')", "TypeError: argument 'field': 'object' object is not an instance of 'str'"),
    ('TimeUnit', "('a', object())", "TypeError: argument 'unit': 'object' object is not an instance of 'str'"),
    ('TimeUnit', "('a', 'b', utc=object())", "TypeError: argument 'utc': 'object' object is not an instance of 'bool'"),
    ('TimeUnit', "('a', 'b', as_=object())", "TypeError: argument 'as_': 'object' object is not an instance of 'str'"),
    ('TimeUnit', "('a', 'b', as_='bogus')", "ValueError: TimeUnit: unknown unit 'b'; expected year|quarter|month|week|day|day_of_week|hour|minute|second"),
    ('TimeUnit', "('a', 'b', name=object())", "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('TimeUnit', "('a', 'b', name='bogus')", "ValueError: TimeUnit: unknown unit 'b'; expected year|quarter|month|week|day|day_of_week|hour|minute|second"),
    ('TimeUnit', "('a', 'b', utc=None, as_=None, name=None)", "TypeError: argument 'utc': 'None' is not an instance of 'bool'"),
    ('TimeUnit', "('a', 'b', utc=object(), as_=object(), name=object())", "TypeError: argument 'utc': 'object' object is not an instance of 'bool'"),
    ('TimeUnit', "('a', 'b', utc='bogus', as_='bogus', name='bogus')", "TypeError: argument 'utc': 'str' object is not an instance of 'bool'"),
    ('TimeUnit', "('a', 'b', utc=-1, as_=-1, name=-1)", "TypeError: argument 'utc': 'int' object is not an instance of 'bool'"),
    ('TimeUnit', "('a', 'b', utc=0, as_=0, name=0)", "TypeError: argument 'utc': 'int' object is not an instance of 'bool'"),
    ('TimeUnit', "('a', 'b', utc=float('nan'), as_=float('nan'), name=float('nan'))", "TypeError: argument 'utc': 'float' object is not an instance of 'bool'"),
    ('DataBin', "('a')", "repr: DataBin(field='a')"),
    ('DataBin', "('a', 1)", 'TypeError: DataBin.__new__() takes 1 positional arguments but 2 were given'),
    ('DataBin', "('a', bogus_kw=1)", "TypeError: DataBin.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('DataBin', '()', "TypeError: DataBin.__new__() missing 1 required positional argument: 'field'"),
    ('DataBin', '(object())', "TypeError: argument 'field': 'object' object is not an instance of 'str'"),
    ('DataBin', "('a', as_=object())", "TypeError: argument 'as_': 'object' object is not an instance of 'str'"),
    ('DataBin', "('a', as_='bogus')", "repr: DataBin(field='a')"),
    ('DataBin', "('a', maxbins=object())", "TypeError: argument 'maxbins': 'object' object cannot be interpreted as an integer"),
    ('DataBin', "('a', step=object())", "TypeError: argument 'step': must be real number, not object"),
    ('DataBin', "('a', step=float('nan'))", 'ValueError: DataBin: step must be a positive finite number'),
    ('DataBin', "('a', nice=object())", "TypeError: argument 'nice': 'object' object is not an instance of 'bool'"),
    ('DataBin', "('a', name=object())", "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('DataBin', "('a', name='bogus')", "repr: DataBin(field='a')"),
    ('DataBin', "('a', as_=None, maxbins=None, step=None, nice=None, name=None)", "TypeError: argument 'nice': 'None' is not an instance of 'bool'"),
    ('DataBin', "('a', as_=object(), maxbins=object(), step=object(), nice=object(), name=object())", "TypeError: argument 'as_': 'object' object is not an instance of 'str'"),
    ('DataBin', "('a', as_='bogus', maxbins='bogus', step='bogus', nice='bogus', name='bogus')", "TypeError: argument 'maxbins': 'str' object cannot be interpreted as an integer"),
    ('DataBin', "('a', as_=-1, maxbins=-1, step=-1, nice=-1, name=-1)", "TypeError: argument 'as_': 'int' object is not an instance of 'str'"),
    ('DataBin', "('a', as_=0, maxbins=0, step=0, nice=0, name=0)", "TypeError: argument 'as_': 'int' object is not an instance of 'str'"),
    ('DataBin', "('a', as_=float('nan'), maxbins=float('nan'), step=float('nan'), nice=float('nan'), name=float('nan'))", "TypeError: argument 'as_': 'float' object is not an instance of 'str'"),
    ('DataAggregate', '()', 'repr: DataAggregate(...)'),
    ('DataAggregate', '(1)', 'TypeError: DataAggregate.__new__() takes 0 positional arguments but 1 was given'),
    ('DataAggregate', '(bogus_kw=1)', "TypeError: DataAggregate.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('DataAggregate', '(groupby=None)', 'repr: DataAggregate(...)'),
    ('DataAggregate', '(groupby=object())', "TypeError: argument 'groupby': 'object' object is not an instance of 'Sequence'"),
    ('DataAggregate', '(name=object())', "TypeError: argument 'name': 'object' object is not an instance of 'str'"),
    ('DataAggregate', "(name='bogus')", 'repr: DataAggregate(...)'),
    ('DataAggregate', '(groupby=None, name=None)', 'repr: DataAggregate(...)'),
    ('DataAggregate', '(groupby=object(), name=object())', "TypeError: argument 'groupby': 'object' object is not an instance of 'Sequence'"),
    ('DataAggregate', "(groupby='bogus', name='bogus')", "TypeError: argument 'groupby': a str is not accepted as a sequence of items"),
    ('DataAggregate', '(groupby=-1, name=-1)', "TypeError: argument 'groupby': 'int' object is not an instance of 'Sequence'"),
    ('DataAggregate', '(groupby=0, name=0)', "TypeError: argument 'groupby': 'int' object is not an instance of 'Sequence'"),
    ('DataAggregate', "(groupby=float('nan'), name=float('nan'))", "TypeError: argument 'groupby': 'float' object is not an instance of 'Sequence'"),
    ('AggregateOp', "('a', 'mean', 'm')", "repr: AggregateOp(field='a', fn='Mean', as_='m')"),
    ('AggregateOp', "('a', 'mean', 'm', 1)", 'TypeError: AggregateOp.__new__() takes 3 positional arguments but 4 were given'),
    ('AggregateOp', "('a', 'mean', 'm', bogus_kw=1)", "TypeError: AggregateOp.__new__() got an unexpected keyword argument 'bogus_kw'"),
    ('AggregateOp', "('a', 'mean')", "TypeError: AggregateOp.__new__() missing 1 required positional argument: 'as_'"),
    ('AggregateOp', "(object(), 'mean', 'm')", "TypeError: argument 'field': 'object' object is not an instance of 'str'"),
    ('AggregateOp', "('a', object(), 'm')", "TypeError: argument 'fn_': 'object' object is not an instance of 'str'"),
    ('AggregateOp', "('a', 'mean', object())", "TypeError: argument 'as_': 'object' object is not an instance of 'str'"),
]

DOCS = {'Aggregate': 'Group-by reduction: one output row per group (groups in ascending key order), holding the '
              "group's key values followed by one Float64 column per operation.\n"
              '\n'
              "Output columns: the ``groupby`` columns, then each operation's ``as_`` column.\n"
              '\n'
              'Parameters\n'
              '----------\n'
              'ops : list of AggregateOp\n'
              '    The operations, computed in list order.\n'
              'groupby : sequence of str, optional\n'
              '    The group-by columns; without them the whole batch is one group.\n'
              'name : str, optional\n'
              '    Label under which the output is published: a layer reads it with\n'
              '    ``"data_source": name``, and the chain goes on with this transform\'s input.\n'
              '\n'
              'Example\n'
              '-------\n'
              '>>> import pyarrow as pa\n'
              '>>> from tarvex import Aggregate, AggregateOp, ChartSpec, render_svg\n'
              '>>> data = pa.table({"g": ["a", "a", "b", "c"], "v": [1.0, 3.0, 2.0, 5.0]})\n'
              '>>> mean = Aggregate([AggregateOp("v", "mean", "mean_v")], groupby=["g"])\n'
              '>>> chart = ChartSpec(mark="bar", x="g", y="mean_v", transforms=[mean])\n'
              '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'AggregateOp': 'One operation of an Aggregate transform: reduce the column ``field`` of each group with '
                '``fn_`` into the output column ``as_``.\n'
                '\n'
                'Parameters\n'
                '----------\n'
                'field : str\n'
                '    The column to reduce; for ``count`` it may be empty or ``"*"`` to count rows.\n'
                'fn_ : str\n'
                '    One of mean, sum, count, min, max, median, variance (also ``var``), stdev, q1, q3, '
                'distinct.\n'
                'as_ : str\n'
                '    The name of the output column.\n'
                '\n'
                'Example\n'
                '-------\n'
                '>>> import pyarrow as pa\n'
                '>>> from tarvex import Aggregate, AggregateOp, ChartSpec, render_svg\n'
                '>>> data = pa.table({"g": ["a", "a", "b"], "v": [1.0, 3.0, 2.0]})\n'
                '>>> ops = [AggregateOp("v", "max", "top"), AggregateOp("*", "count", "n")]\n'
                '>>> chart = ChartSpec(mark="bar", x="g", y="top", transforms=[Aggregate(ops, '
                'groupby=["g"])])\n'
                '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'Bin': 'Histogram of one numeric column: equal-width bins over an extent, with the number of values in each '
        'bin and a density.\n'
        '\n'
        'Outputs the columns ``bin_start``, ``bin_end``, ``count`` and ``density`` (count / (rows x bin '
        'width)), and the group column when ``groupby`` is given (one histogram per group value).\n'
        '\n'
        'Parameters\n'
        '----------\n'
        'field : str\n'
        '    The column to bin (integers and floats).\n'
        'bin_count : int, optional\n'
        "    Number of bins (at most 1000000); Sturges' rule when neither this nor ``bin_width`` is given.\n"
        'bin_width : float, optional\n'
        '    Wanted bin width, used when ``bin_count`` is absent.\n'
        'extent : tuple of float, optional\n'
        '    The range (lo, hi) to bin; values outside are not counted. Default: the range of the finite '
        'values.\n'
        'nice : bool\n'
        '    Round a data-derived extent outwards to a nice step.\n'
        'cumulative : bool\n'
        '    Make count and density running totals.\n'
        'shared_extent : bool\n'
        '    With ``groupby`` and no ``extent``: bin every group over the extent of the whole column.\n'
        'groupby : str, optional\n'
        '    One group-by column.\n'
        'name : str, optional\n'
        '    Label under which the output is published: a layer reads it with\n'
        '    ``"data_source": name``, and the chain goes on with this transform\'s input.\n'
        '\n'
        'Example\n'
        '-------\n'
        '>>> import pyarrow as pa\n'
        '>>> from tarvex import Bin, ChartSpec, render_svg\n'
        '>>> data = pa.table({"v": [1.0, 2.0, 2.5, 3.0, 3.5, 4.0, 6.0]})\n'
        '>>> chart = ChartSpec(mark="bar", x="bin_start", x2="bin_end", y="count",\n'
        '...                   transforms=[Bin("v", bin_count=5)])\n'
        '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'Bin2D': 'Two-dimensional histogram: counts of (x, y) points on a rectangular grid.\n'
          '\n'
          'Output columns: ``x_lo``, ``x_hi``, ``y_lo``, ``y_hi`` (cell edges) and ``count``, one row per\n'
          'non-empty cell (every cell, with running counts, when ``cumulative``): a rect mark draws the\n'
          'cells from x=``x_lo``, x2=``x_hi``, y=``y_lo``, y2=``y_hi``.\n'
          '\n'
          'Parameters\n'
          '----------\n'
          'x, y : str\n'
          '    Float64 columns of the two axes.\n'
          "bins_x, bins_y : 'sturges' | 'fd' | int | float, optional\n"
          '    Bin rule per axis: Sturges (default), Freedman-Diaconis, a bin count or a bin width.\n'
          'extent_x, extent_y : (float, float), optional\n'
          '    Range of an axis; points outside it are dropped.\n'
          'cumulative : bool\n'
          '    Count every point below and to the left of each cell, inclusive.\n'
          'name : str, optional\n'
          '    Publish the result under this name: a layer reads it with ``"data_source": name``,\n'
          "    and the chain goes on with this transform's input.\n"
          '\n'
          'Example\n'
          '-------\n'
          '>>> import pyarrow as pa\n'
          '>>> from tarvex import Bin2D, ChartSpec, render_svg\n'
          '>>> xs = [float(i % 10) for i in range(100)]\n'
          '>>> data = pa.table({"x": xs, "y": [x * x / 10 + i % 3 for i, x in enumerate(xs)]})\n'
          '>>> chart = ChartSpec(mark="rect", x="x_lo", x2="x_hi", y="y_lo", y2="y_hi", color="count",\n'
          '...                   transforms=[Bin2D("x", "y", bins_x=5, bins_y=5)])\n'
          '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'BoxStats': 'Five-number summary per group with Type-7 quantile interpolation.\n'
             '\n'
             'Output columns: the groupby columns, ``q1``, ``median``, ``q3``, ``lower_whisker``,\n'
             '``upper_whisker``.\n'
             '\n'
             'Parameters\n'
             '----------\n'
             'field : str\n'
             '    Float64 column.\n'
             'groupby : list of str\n'
             '    Grouping columns (default []).\n'
             "whisker_extent : float | 'min-max'\n"
             '    IQR multiplier of the whisker fences (default 1.5), or the\n'
             '    data extremes.\n'
             'name : str, optional\n'
             '    The label a later ``Reorder(from_=...)`` looks up.\n'
             '\n'
             'Example\n'
             '-------\n'
             'Whiskers as rules, the box from q1 to q3 as a bar:\n'
             '\n'
             '>>> import pyarrow as pa\n'
             '>>> from tarvex import BoxStats, ChartSpec, render_svg\n'
             '>>> data = pa.table({"g": ["a"] * 6 + ["b"] * 6,\n'
             '...                  "v": [1.0, 2.0, 2.2, 2.4, 2.5, 9.0, 4.0, 4.2, 4.5, 4.6, 5.0, -3.0]})\n'
             '>>> box = {"mark": "bar", "encoding": {"y": {"field": "q1"}, "y2": {"field": "q3"}}}\n'
             '>>> chart = ChartSpec(mark="rule", x="g", y="lower_whisker", y2="upper_whisker",\n'
             '...                   transforms=[BoxStats("v", groupby=["g"])], layers=[{"mark": "rule"}, '
             'box])\n'
             '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'Contour': 'Iso-contours of the surfaces of a Kde2D output by marching squares: line segments, or with\n'
            '``fill`` the region at or above each level (its rings under one ``level_id``): drawn from\n'
            'the lowest level up, the regions show the bands between adjacent levels, the top one\n'
            'reaching the peak.\n'
            '\n'
            'Output columns, lines: ``level_id`` (one per segment), ``level_value``, ``contour_x``,\n'
            '``contour_y``, ``contour_x2``, ``contour_y2`` (a segment mark draws them); filled:\n'
            "``level_id`` (one per level), ``level_value``, ``contour_x``, ``contour_y`` (the rings'\n"
            'points, each ring closed by its first point; a polygon mark with\n'
            '``mark_style={"detail": "level_id"}`` draws them). A grouped Kde2D adds its group column.\n'
            '\n'
            'Parameters\n'
            '----------\n'
            'thresholds : int\n'
            '    Number of evenly spaced levels (> 0).\n'
            'fill : bool\n'
            '    Filled regions instead of lines.\n'
            'smooth : bool\n'
            '    Smooth the grid with a 3 x 3 kernel first.\n'
            'name : str, optional\n'
            '    Publish the result under this name: a layer reads it with ``"data_source": name``,\n'
            "    and the chain goes on with this transform's input.\n"
            '\n'
            'Example\n'
            '-------\n'
            '>>> import pyarrow as pa\n'
            '>>> from tarvex import ChartSpec, Contour, Kde2D, render_svg\n'
            '>>> xs = [float(i % 10) for i in range(100)]\n'
            '>>> data = pa.table({"x": xs, "y": [x * x / 10 + i % 3 for i, x in enumerate(xs)]})\n'
            '>>> chart = ChartSpec(mark="polygon", x="contour_x", y="contour_y", color="level_value",\n'
            '...                   mark_style={"detail": "level_id"},\n'
            '...                   transforms=[Kde2D("x", "y"), Contour(thresholds=5, fill=True)])\n'
            '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'DataAggregate': 'One row per group with the aggregated columns. The operations are not constructor '
                  'arguments: they are given in the JSON form of the transform chain, '
                  '``ChartSpec(transforms_json=...)``, as in the example, as ``"aggregates"`` (each '
                  '``{"field": ..., "fn": ..., "as": ...}`` with the functions of ``AggregateOp``); or use '
                  '``Aggregate`` with ``AggregateOp``. Built from Python alone it has no operation, and the '
                  'chart that runs it is refused.\n'
                  '\n'
                  'Output columns: the group columns, then one Float64 column per aggregate.\n'
                  '\n'
                  'Parameters\n'
                  '----------\n'
                  'groupby : list of str, optional\n'
                  '    The group columns (in the JSON form, ``"groupby"``); without them the whole batch is\n'
                  '    one group.\n'
                  'name : str, optional\n'
                  '    Label under which the output is published: a layer reads it with\n'
                  '    ``"data_source": name``, and the chain goes on with this transform\'s input.\n'
                  '\n'
                  'Example\n'
                  '-------\n'
                  '>>> import json\n'
                  '>>> import pyarrow as pa\n'
                  '>>> from tarvex import ChartSpec, render_svg\n'
                  '>>> data = pa.table({"g": ["a", "a", "b"], "v": [1.0, 3.0, 2.0]})\n'
                  '>>> chart = ChartSpec(mark="bar", x="g", y="mean_v", transforms_json=json.dumps([\n'
                  '...     {"type": "data_aggregate", "groupby": ["g"],\n'
                  '...      "aggregates": [{"field": "v", "fn": "mean", "as": "mean_v"}]}]))\n'
                  '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'DataBin': "The lower edge of each row's bin, appended as a column: the bins are ``step`` wide, or\n"
            'the data range divided by ``maxbins`` (rounded to 1, 2 or 5 times a power of ten when\n'
            '``nice``).\n'
            '\n'
            "Output columns: the input's columns, then the bin's lower edge (Float64, NaN for a missing\n"
            'value), named ``as_`` or ``{field}_bin``.\n'
            '\n'
            'Parameters\n'
            '----------\n'
            'field : str\n'
            '    The column of numbers (dates and times read as numbers) to bin.\n'
            'as_ : str, optional\n'
            '    Name of the output column.\n'
            'maxbins : int, optional\n'
            '    Number of bins the range is divided into when ``step`` is absent (10 by default).\n'
            'step : float, optional\n'
            '    Bin width.\n'
            'nice : bool\n'
            '    Round the width to 1, 2 or 5 times a power of ten, and start the bins at a multiple\n'
            '    of it.\n'
            'name : str, optional\n'
            '    Label under which the output is published: a layer reads it with\n'
            '    ``"data_source": name``, and the chain goes on with this transform\'s input.\n'
            '\n'
            'Example\n'
            '-------\n'
            '>>> import pyarrow as pa\n'
            '>>> from tarvex import Aggregate, AggregateOp, ChartSpec, DataBin, render_svg\n'
            '>>> data = pa.table({"v": [1.0, 2.0, 2.5, 3.0, 3.5, 4.0, 6.0]})\n'
            '>>> count = Aggregate([AggregateOp("*", "count", "n")], groupby=["v_bin"])\n'
            '>>> chart = ChartSpec(mark="bar", x="v_bin", y="n", transforms=[DataBin("v", step=1.0), '
            'count])\n'
            '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'DataCalculate': 'Computes a column from an expression, row by row.\n'
                  '\n'
                  "The expression is that of ``DataFilter``: ``datum.<column>`` (or ``datum['a column']``),\n"
                  "numbers, 'texts', true, false and null joined by + - * / % < <= > >= == != && || ! ( ) "
                  'and\n'
                  "? :. Output columns: the input's columns, then ``as_field`` (numbers, texts or Booleans, "
                  'as\n'
                  'the expression gives); a column of that name already there is replaced where it stands.\n'
                  '\n'
                  'Parameters\n'
                  '----------\n'
                  'expr : str\n'
                  '    The expression.\n'
                  'as_field : str\n'
                  '    Name of the computed column.\n'
                  'name : str, optional\n'
                  '    Label under which the output is published: a layer reads it with\n'
                  '    ``"data_source": name``, and the chain goes on with this transform\'s input.\n'
                  '\n'
                  'Example\n'
                  '-------\n'
                  '>>> import pyarrow as pa\n'
                  '>>> from tarvex import ChartSpec, DataCalculate, render_svg\n'
                  '>>> data = pa.table({"price": [2.0, 3.0, 5.0], "qty": [4.0, 1.0, 2.0], "item": ["a", "b", '
                  '"c"]})\n'
                  '>>> chart = ChartSpec(mark="bar", x="item", y="total",\n'
                  '...                   transforms=[DataCalculate("datum.price * datum.qty", "total")])\n'
                  '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'DataFilter': 'Keeps the rows for which an expression is true.\n'
               '\n'
               "The expression reads a row's columns as ``datum.<column>`` (or ``datum['a column']``) and\n"
               "joins them with numbers, 'texts', true, false and null through + - * / % < <= > >= == !=\n"
               '&& || ! ( ) and ? : (+ joins texts). A row is kept when the value is true, a number other\n'
               "than 0 and NaN, or a non-empty text; null is false. Output columns: the input's columns.\n"
               '\n'
               'Parameters\n'
               '----------\n'
               'predicate : str\n'
               '    The expression.\n'
               'name : str, optional\n'
               '    Label under which the output is published: a layer reads it with\n'
               '    ``"data_source": name``, and the chain goes on with this transform\'s input.\n'
               '\n'
               'Example\n'
               '-------\n'
               '>>> import pyarrow as pa\n'
               '>>> from tarvex import ChartSpec, DataFilter, render_svg\n'
               '>>> data = pa.table({"x": [1.0, 2.0, 3.0, 4.0], "y": [2.0, 4.0, 1.0, 3.0],\n'
               '...                  "g": ["a", "b", "a", "b"]})\n'
               '>>> keep = DataFilter("datum.y >= 2 && datum.g == \'b\'")\n'
               '>>> chart = ChartSpec(mark="point", x="x", y="y", transforms=[keep])\n'
               '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'DataFold': 'Fold (wide-to-long): the columns ``fields`` are stacked into a key column, holding each\n'
             "value's column name, and a value column; every other column is repeated alongside.\n"
             '\n'
             'Output columns: the columns not folded, then ``as_key`` (text) and ``as_value``; one row per\n'
             'input row and folded column, the folded columns in turn. The folded columns share one type,\n'
             'or are all numbers (then read as Float64).\n'
             '\n'
             'Parameters\n'
             '----------\n'
             'fields : list of str\n'
             '    The columns to fold (at least one).\n'
             'as_key : str\n'
             '    Name of the key column.\n'
             'as_value : str\n'
             '    Name of the value column.\n'
             'name : str, optional\n'
             '    Label under which the output is published: a layer reads it with\n'
             '    ``"data_source": name``, and the chain goes on with this transform\'s input.\n'
             '\n'
             'Example\n'
             '-------\n'
             '>>> import pyarrow as pa\n'
             '>>> from tarvex import ChartSpec, DataFold, render_svg\n'
             '>>> data = pa.table({"year": ["2020", "2021", "2022"], "north": [3.0, 4.0, 6.0],\n'
             '...                  "south": [2.0, 5.0, 4.0]})\n'
             '>>> fold = DataFold(["north", "south"], as_key="region", as_value="sales")\n'
             '>>> chart = ChartSpec(mark="line", x="year", y="sales", color="region", transforms=[fold])\n'
             '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'DataPivot': 'Pivot (long-to-wide): each distinct text of the column ``field`` becomes a Float64 column,\n'
              "holding per group the ``op`` of the ``value`` column over that group's rows with that text.\n"
              '\n'
              'Output columns: the ``groupby`` columns, then one column per text in order of first\n'
              'appearance; one row per group that holds a text, groups in ascending key order. A cell\n'
              'without rows is NaN; rows whose text is null or whose value is missing are left out.\n'
              '\n'
              'Parameters\n'
              '----------\n'
              'field : str\n'
              '    The text column whose values name the new columns.\n'
              'value : str\n'
              '    The column of numbers (dates and times read as numbers) that fills them.\n'
              'groupby : list of str, optional\n'
              '    The group columns; without them the output is one row.\n'
              'limit : int, optional\n'
              '    Keep only the first ``limit`` texts.\n'
              'op : str\n'
              "    How a cell's values are reduced: 'sum', 'mean', 'count', 'min', 'max', 'first' or "
              "'last'.\n"
              'name : str, optional\n'
              '    Label under which the output is published: a layer reads it with\n'
              '    ``"data_source": name``, and the chain goes on with this transform\'s input.\n'
              '\n'
              'Example\n'
              '-------\n'
              '>>> import pyarrow as pa\n'
              '>>> from tarvex import ChartSpec, DataPivot, render_svg\n'
              '>>> data = pa.table({"year": [2020.0, 2020.0, 2021.0, 2021.0, 2022.0, 2022.0],\n'
              '...                  "region": ["north", "south"] * 3, "sales": [3.0, 2.0, 4.0, 5.0, 6.0, '
              '4.0]})\n'
              '>>> chart = ChartSpec(mark="point", x="north", y="south",\n'
              '...                   transforms=[DataPivot("region", "sales", groupby=["year"])])\n'
              '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'DataStack': 'Stacks the values of one column within each group: each row gets the lower and upper end of\n'
              'its segment, the rows of a group laid end to end in input order.\n'
              '\n'
              "Output columns: the input's columns, then ``y0`` and ``y1`` (Float64). Under 'zero' the\n"
              "positive values stack up from 0 and the negative ones down from 0; 'normalize' and 'center'\n"
              "stack the magnitudes, divided by the group's total (ends in [0, 1]) or centred on 0. A\n"
              'missing value counts as 0.\n'
              '\n'
              'Parameters\n'
              '----------\n'
              'field : str\n'
              '    The column of numbers to stack.\n'
              'groupby : list of str\n'
              '    The columns whose values make a stack (for bars: the column on the category axis).\n'
              'offset : str\n'
              "    'zero', 'normalize' or 'center'.\n"
              'name : str, optional\n'
              '    Label under which the output is published: a layer reads it with\n'
              '    ``"data_source": name``, and the chain goes on with this transform\'s input.\n'
              '\n'
              'Example\n'
              '-------\n'
              '>>> import pyarrow as pa\n'
              '>>> from tarvex import ChartSpec, DataStack, render_svg\n'
              '>>> data = pa.table({"day": ["mon", "mon", "tue", "tue"], "kind": ["a", "b", "a", "b"],\n'
              '...                  "hours": [2.0, 3.0, 4.0, 1.0]})\n'
              '>>> chart = ChartSpec(mark="bar", x="day", y="y0", y2="y1", color="kind",\n'
              '...                   transforms=[DataStack("hours", ["day"])])\n'
              '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'DataWindow': 'Window functions over partitions of sorted rows, each appending one Float64 column: '
               '``row_number``, ``rank``, ``dense_rank``, ``lag``, ``lead``, ``first_value``, ``last_value`` '
               'and the rolling ``sum``, ``mean``, ``min``, ``max`` and ``count``. The operations, sort '
               'keys, group keys and frame are not constructor arguments: they are given in the JSON form of '
               'the transform chain, ``ChartSpec(transforms_json=...)``, as in the example. Built from '
               'Python alone it has no operation, and the chart that runs it is refused.\n'
               '\n'
               'Rows are sorted by the sort keys, ascending: numbers (integers, floats, times and Booleans) '
               'by value with nulls and NaN after every number, texts by bytes (a null as the empty text). A '
               "partition is every row of one group, wherever its rows stand (as SQL's PARTITION BY and "
               "pandas' groupby take them), in that order. ``rank`` and ``dense_rank`` rank runs of "
               'equal field values, nulls and NaN together after every number. Integer, Float32 and Boolean '
               'fields are read as numbers.\n'
               '\n'
               "Output columns: the input's columns, in the input's row order, then one column per "
               'operation.\n'
               '\n'
               'Parameters\n'
               '----------\n'
               'name : str, optional\n'
               '    Publish the result under this name: a layer reads it with ``"data_source": name``,\n'
               "    and the chain goes on with this transform's input.\n"
               '\n'
               'Example\n'
               '-------\n'
               'A rolling mean over the row and the two before it:\n'
               '\n'
               '>>> import json\n'
               '>>> import pyarrow as pa\n'
               '>>> from tarvex import ChartSpec, render_svg\n'
               '>>> data = pa.table({"t": [1.0, 2.0, 3.0, 4.0, 5.0], "v": [1.0, 3.0, 2.0, 5.0, 4.0]})\n'
               '>>> chart = ChartSpec(mark="line", x="t", y="rolling", transforms_json=json.dumps([\n'
               '...     {"type": "data_window", "sort": ["t"], "frame": [-2, 0],\n'
               '...      "ops": [{"op": "mean", "field": "v", "as": "rolling"}]}]))\n'
               '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'DensityData': 'Gaussian kernel density of one column of numbers (dates and times read as numbers), on 200\n'
                'evenly spaced points from three bandwidths below the least value to three above the '
                'greatest;\n'
                'the bandwidth is 1.06 x the standard deviation x n^(-1/5).\n'
                '\n'
                'Output columns: ``value`` (grid point) and ``density``. The bandwidth, grid, groups and\n'
                'output names can be set in the JSON form of the transform chain\n'
                '(``{"type": "density_data", ...}`` in ``ChartSpec(transforms_json=...)``), not here.\n'
                '\n'
                'Parameters\n'
                '----------\n'
                'field : str\n'
                '    The column whose density is estimated.\n'
                'name : str, optional\n'
                '    Publish the result under this name: a layer reads it with ``"data_source": name``,\n'
                "    and the chain goes on with this transform's input.\n"
                '\n'
                'Example\n'
                '-------\n'
                '>>> import pyarrow as pa\n'
                '>>> from tarvex import ChartSpec, DensityData, render_svg\n'
                '>>> data = pa.table({"v": [1.0, 1.5, 2.0, 2.2, 2.4, 3.0, 4.5, 5.0]})\n'
                '>>> chart = ChartSpec(mark="line", x="value", y="density", transforms=[DensityData("v")])\n'
                '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'ErrorExtent': 'Centre and error extent per group, for error bars.\n'
                '\n'
                "Output columns: the groupby columns, ``mean`` (the median for 'iqr'), ``lower``, "
                '``upper``.\n'
                '\n'
                'Parameters\n'
                '----------\n'
                'field : str\n'
                '    Float64 column.\n'
                'method : str\n'
                "    'ci' (95% bootstrap interval of the mean), 'stderr', 'stdev' or 'iqr'.\n"
                'groupby : list of str\n'
                '    Grouping columns (default []).\n'
                'seed, n_boot : int\n'
                '    Seed and resample count of the bootstrap.\n'
                'name : str, optional\n'
                '    Publish the result under this name: a layer reads it with ``"data_source": name``,\n'
                "    and the chain goes on with this transform's input.\n"
                '\n'
                'Example\n'
                '-------\n'
                '>>> import pyarrow as pa\n'
                '>>> from tarvex import ChartSpec, ErrorExtent, render_svg\n'
                '>>> data = pa.table({"g": ["a"] * 4 + ["b"] * 4, "v": [1.0, 2.0, 3.0, 2.5, 4.0, 5.0, 4.5, '
                '6.0]})\n'
                '>>> chart = ChartSpec(mark="rule", x="g", y="lower", y2="upper",\n'
                '...                   transforms=[ErrorExtent("v", method="stderr", groupby=["g"])])\n'
                '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'Flatten': 'Multi-valued cells become rows: each element of a list column, or each piece of a text\n'
            'between semicolons (trimmed), gets a row of its own, with every other column repeated.\n'
            '\n'
            'The first of ``fields`` decides how many rows each input row yields (a null or empty text\n'
            'yields one null); the other fields are read alongside and should hold as many. Output columns: '
            'the columns not\n'
            'flattened, then the flattened ones (named by ``as_``).\n'
            '\n'
            'Parameters\n'
            '----------\n'
            'fields : list of str\n'
            '    The columns to flatten (at least one).\n'
            'as_ : list of str, optional\n'
            '    Output names of the flattened columns, in order; a field without one keeps its name.\n'
            'name : str, optional\n'
            '    Label under which the output is published: a layer reads it with\n'
            '    ``"data_source": name``, and the chain goes on with this transform\'s input.\n'
            '\n'
            'Example\n'
            '-------\n'
            '>>> import pyarrow as pa\n'
            '>>> from tarvex import Aggregate, AggregateOp, ChartSpec, Flatten, render_svg\n'
            '>>> data = pa.table({"tags": ["red; blue", "blue", "red; green; blue"]})\n'
            '>>> count = Aggregate([AggregateOp("*", "count", "n")], groupby=["tag"])\n'
            '>>> chart = ChartSpec(mark="bar", x="tag", y="n",\n'
            '...                   transforms=[Flatten(["tags"], as_=["tag"]), count])\n'
            '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'Glm': 'Generalised linear model g(E[y | x]) = b0 + b1 x fitted by iteratively reweighted least squares.\n'
        '\n'
        'Output columns: ``x`` (``n_grid`` points across the data), ``y`` (the fitted mean), ``ci_lower`` '
        'and ``ci_upper`` (a Wald band on the linear predictor at level ``ci`` mapped through the inverse '
        'link; NaN without one).\n'
        '\n'
        'Parameters\n'
        '----------\n'
        'x, y : str\n'
        '    The predictor and response columns (Float64).\n'
        'family : str\n'
        '    gaussian (default), binomial, poisson, gamma or inverse_gaussian.\n'
        'link : str or None\n'
        "    identity, log, logit, probit, inverse, inverse_squared or sqrt; the family's canonical link "
        'when None.\n'
        'n_grid : int\n'
        '    Number of grid points.\n'
        'ci : float or None\n'
        '    Confidence level in (0, 1) of the band.\n'
        'max_iter : int\n'
        '    Largest number of iterations.\n'
        'tol : float\n'
        '    Convergence tolerance on the relative change of the deviance.\n'
        'name : str or None\n'
        '    Publish the output under this name: a layer reads it with ``"data_source": name``,\n'
        "    and the chain goes on with this transform's input.\n"
        '\n'
        'Example\n'
        '-------\n'
        '>>> import pyarrow as pa\n'
        '>>> from tarvex import ChartSpec, Glm, render_svg\n'
        '>>> data = pa.table({"t": [1.0, 2.0, 3.0, 4.0, 5.0, 6.0], "calls": [1.0, 3.0, 2.0, 6.0, 9.0, '
        '14.0]})\n'
        '>>> chart = ChartSpec(mark="line", x="x", y="y", transforms=[Glm("t", "calls", family="poisson")])\n'
        '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'Hex': 'Hexagonal binning (pointy side up) with a per-cell aggregate; six corner rows per occupied\n'
        'cell (``hex_x``, ``hex_y``, ``hex_id``, ``value``), ready for a polygon mark.\n'
        '\n'
        'A polygon mark draws one hexagon per ``hex_id`` with ``mark_style={"detail": "hex_id"}``.\n'
        '\n'
        'Parameters\n'
        '----------\n'
        'x, y : str\n'
        '    Float64 columns.\n'
        'bin_size : float, optional\n'
        '    Centre-to-corner size; a thirtieth of the x range when absent.\n'
        'aggregate : str\n'
        "    'count', 'mean', 'sum', 'min', 'max', 'median', 'std' or 'var'.\n"
        'field : str, optional\n'
        "    Float64 column the aggregate reads (all but 'count').\n"
        'name : str, optional\n'
        '    Publish the result under this name: a layer reads it with ``"data_source": name``,\n'
        "    and the chain goes on with this transform's input.\n"
        '\n'
        'Example\n'
        '-------\n'
        '>>> import pyarrow as pa\n'
        '>>> from tarvex import ChartSpec, Hex, render_svg\n'
        '>>> xs = [float(i % 10) for i in range(100)]\n'
        '>>> data = pa.table({"x": xs, "y": [x * x / 10 + i % 3 for i, x in enumerate(xs)]})\n'
        '>>> chart = ChartSpec(mark="polygon", x="hex_x", y="hex_y", color="value",\n'
        '...                   mark_style={"detail": "hex_id"}, transforms=[Hex("x", "y", bin_size=1.0)])\n'
        '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'Impute': 'Fills the missing values (null or NaN) of one column of numbers (dates and times read as\n'
           'numbers) with one value, or with the mean, median, minimum or maximum of the present values.\n'
           '\n'
           "Output columns: the input's columns, ``field`` filled where it stands (as Float64). With no\n"
           'present value to compute from, the missing values stay as they are.\n'
           '\n'
           'Parameters\n'
           '----------\n'
           'field : str\n'
           '    The column to fill.\n'
           'method : str\n'
           "    'value' (the fixed ``value``), 'mean', 'median', 'min' or 'max'.\n"
           'value : float, optional\n'
           '    The fill value of ``method="value"`` (0 when absent).\n'
           'name : str, optional\n'
           '    Label under which the output is published: a layer reads it with\n'
           '    ``"data_source": name``, and the chain goes on with this transform\'s input.\n'
           '\n'
           'Example\n'
           '-------\n'
           '>>> import pyarrow as pa\n'
           '>>> from tarvex import ChartSpec, Impute, render_svg\n'
           '>>> data = pa.table({"t": [1.0, 2.0, 3.0, 4.0], "v": [2.0, None, 4.0, 3.0]})\n'
           '>>> chart = ChartSpec(mark="line", x="t", y="v", transforms=[Impute("v", method="mean")])\n'
           '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'JoinAggregate': 'Group aggregates joined back onto every row: each operation appends one column holding '
                  "its group's value. The operations and group keys are not constructor arguments: they are "
                  'given in the JSON form of the transform chain, ``ChartSpec(transforms_json=...)``, as in '
                  'the example: ``"groupby"`` (a list of columns; without it the whole batch is one group) '
                  'and ``"aggregates"`` (each ``{"field": ..., "fn": ..., "as": ...}`` with the functions of '
                  '``AggregateOp``). Built from Python alone it has no operation, and the chart that runs it '
                  'is refused.\n'
                  '\n'
                  "Output columns: the input's columns, then one Float64 column per aggregate.\n"
                  '\n'
                  'Parameters\n'
                  '----------\n'
                  'name : str, optional\n'
                  '    Label under which the output is published: a layer reads it with\n'
                  '    ``"data_source": name``, and the chain goes on with this transform\'s input.\n'
                  '\n'
                  'Example\n'
                  '-------\n'
                  '>>> import json\n'
                  '>>> import pyarrow as pa\n'
                  '>>> from tarvex import ChartSpec, render_svg\n'
                  '>>> data = pa.table({"k": ["a", "b", "c", "d"], "g": ["x", "x", "y", "y"],\n'
                  '...                  "v": [1.0, 3.0, 2.0, 2.0]})\n'
                  '>>> chart = ChartSpec(mark="bar", x="k", y="share", transforms_json=json.dumps([\n'
                  '...     {"type": "join_aggregate", "groupby": ["g"],\n'
                  '...      "aggregates": [{"field": "v", "fn": "sum", "as": "total"}]},\n'
                  '...     {"type": "calculate", "expr": "datum.v / datum.total", "as_field": "share"}]))\n'
                  '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'Kde': 'Kernel density estimate of one numeric column on an evenly spaced grid.\n'
        '\n'
        'Output columns: ``value`` (grid point) and ``density`` (or its running integral with\n'
        '``cumulative``), plus the group column with ``groupby``; ``n`` rows per group.\n'
        '\n'
        'Parameters\n'
        '----------\n'
        'field : str\n'
        '    Float64 column.\n'
        "bandwidth : 'scott' | 'silverman' | float, optional\n"
        '    Bandwidth rule or a fixed bandwidth (Scott by default).\n'
        'bw_adjust : float\n'
        '    Factor applied to the bandwidth.\n'
        'n : int\n'
        '    Grid points per group.\n'
        'extent : (float, float), optional\n'
        '    Grid range; the data range when absent.\n'
        'cumulative : bool\n'
        '    Running trapezoid integral instead of the density.\n'
        'shared_extent : bool\n'
        '    With ``groupby``: one grid range from the whole column.\n'
        'kernel : str\n'
        "    'gaussian', 'epanechnikov' ('epan'), 'tophat' ('uniform') or 'cosine'.\n"
        'groupby : str, optional\n'
        '    Column of texts, numbers, Booleans or times that splits the rows into groups.\n'
        'name : str, optional\n'
        '    Publish the result under this name.\n'
        '\n'
        'Example\n'
        '-------\n'
        '>>> import pyarrow as pa\n'
        '>>> from tarvex import ChartSpec, Kde, render_svg\n'
        '>>> data = pa.table({"v": [1.0, 1.5, 2.0, 2.2, 2.4, 3.0, 4.5, 5.0]})\n'
        '>>> chart = ChartSpec(mark="area", x="value", y="density", transforms=[Kde("v", n=100)])\n'
        '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'Kde2D': 'Two-dimensional Gaussian kernel density estimate on an n x n grid (the input of Contour).\n'
          '\n'
          'Output: one row per surface with ``grid_x``, ``grid_y``, ``density`` (row-major, y as the row),\n'
          '``nx``, ``ny``, ``extent`` and the group column with ``groupby``.\n'
          '\n'
          'The surfaces are lists, which no mark draws: follow Kde2D with Contour, as in the example.\n'
          '\n'
          'Parameters\n'
          '----------\n'
          'x, y : str\n'
          '    Float64 columns.\n'
          "bandwidth : 'scott' | 'silverman' | float, optional\n"
          '    Bandwidth rule, applied to each axis.\n'
          'n : int\n'
          '    Grid points per axis.\n'
          'extent : (xmin, xmax, ymin, ymax), optional\n'
          '    Grid box; the data range when absent.\n'
          'groupby : str, optional\n'
          '    Column of texts, numbers, Booleans or times; one surface per value.\n'
          'name : str, optional\n'
          '    Publish the surfaces under this name: a layer reads them with\n'
          '    ``"data_source": name``, and the chain goes on with this transform\'s input.\n'
          '\n'
          'Example\n'
          '-------\n'
          '>>> import pyarrow as pa\n'
          '>>> from tarvex import ChartSpec, Contour, Kde2D, render_svg\n'
          '>>> xs = [float(i % 10) for i in range(100)]\n'
          '>>> data = pa.table({"x": xs, "y": [x * x / 10 + i % 3 for i, x in enumerate(xs)]})\n'
          '>>> chart = ChartSpec(mark="segment", x="contour_x", y="contour_y", x2="contour_x2",\n'
          '...                   y2="contour_y2", transforms=[Kde2D("x", "y", n=64), '
          'Contour(thresholds=5)])\n'
          '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'LetterValue': 'Letter-value (boxen) statistics: per group the median and ever more extreme quantile '
                'pairs,\n'
                'labelled M, F, E, D, C, B, A, Z (``group``, ``depth``, ``lower``, ``upper``, ``level``). '
                'The\n'
                'chain also publishes ``outliers`` and ``depth_1`` .. ``depth_8`` (prefixed with ``name``).\n'
                '\n'
                'Parameters\n'
                '----------\n'
                'value : str\n'
                '    Float64 column.\n'
                'group : str, optional\n'
                '    Group column of texts, numbers, Booleans or times.\n'
                'k_depth : str\n'
                "    'tukey', 'proportion', 'trustworthy' or 'full'.\n"
                'k_proportion : float\n'
                "    Outlier proportion of the 'proportion' rule, in (0, 1).\n"
                'outlier_threshold : float\n'
                '    Fence multiplier of the outlier flag.\n'
                'name : str, optional\n'
                '    Publish the result under this name (and prefix the tables beside it with it and an\n'
                '    underscore): a layer reads it with ``"data_source": name``.\n'
                'sort : dict, optional\n'
                "    {'op': 'sum'|'mean'|'max'|'min'|'count'|'median', 'order': 'ascending'|'descending'}.\n"
                '\n'
                'Example\n'
                '-------\n'
                'One bar per letter, from its lower to its upper quantile:\n'
                '\n'
                '>>> import pyarrow as pa\n'
                '>>> from tarvex import ChartSpec, LetterValue, render_svg\n'
                '>>> data = pa.table({"v": [float((i * 37) % 100) for i in range(100)]})\n'
                '>>> chart = ChartSpec(mark="bar", x="level", y="lower", y2="upper", '
                'transforms=[LetterValue("v")])\n'
                '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'Linkage': 'Hierarchical agglomerative clustering of the rows (or of the number columns) of the input.\n'
            '\n'
            "The observations are the rows of the input's columns of numbers, dates or times, read as the "
            'encodings read them (``axis="rows"``), or those columns themselves (``axis="columns"``). The '
            'output is the merge table, one row per merge: ``node_id`` (n + k for merge k), ``left`` and '
            '``right`` (the merged labels, smaller first), ``distance`` (the merge height) and ``n_obs``. '
            'Beside it the chain publishes the dendrogram tables ``linkage``, ``order`` (original_idx, '
            'new_idx), ``coords`` (node_id, x, y) and ``segments`` (x, y, x2, y2), prefixed with ``name`` '
            'and an underscore when a name is set.\n'
            '\n'
            'Parameters\n'
            '----------\n'
            'method : str\n'
            '    single, complete, average, weighted, centroid, median or ward.\n'
            'metric : str\n'
            '    euclidean, manhattan, cosine, correlation or chebyshev.\n'
            'axis : str\n'
            '    rows or columns: what is clustered.\n'
            'z_score, standard_scale : str or None\n'
            '    Standardise (z-score) or min-max scale along rows or columns of the observation matrix '
            'first; not both.\n'
            'name : str or None\n'
            '    Publish the merge table under this name (and prefix the dendrogram tables).\n'
            '\n'
            'Example\n'
            '-------\n'
            'The dendrogram, from its ``segments`` table:\n'
            '\n'
            '>>> import pyarrow as pa\n'
            '>>> from tarvex import ChartSpec, Linkage, render_svg\n'
            '>>> data = pa.table({"a": [1.0, 1.2, 5.0, 5.3, 9.0], "b": [2.0, 2.1, 6.0, 6.4, 1.0]})\n'
            '>>> chart = ChartSpec(mark="rule", x="x", y="y", x2="x2", y2="y2", transforms=[Linkage()],\n'
            '...                   layers=[{"mark": "rule", "data_source": "segments"}])\n'
            '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'LoessData': 'LOESS curve of ``y`` on ``x`` at 200 evenly spaced points across the observed x range: at\n'
              'each point a straight line fitted by tricube-weighted least squares to the ceil(bandwidth\n'
              'x n) nearest observations (at least 3).\n'
              '\n'
              'Output columns: ``x`` and ``y`` (none with two observations or fewer).\n'
              '\n'
              'Parameters\n'
              '----------\n'
              'x, y : str\n'
              '    The predictor and response columns (numbers; dates and times read as numbers).\n'
              'bandwidth : float\n'
              '    The share of the observations in each local fit, in (0, 1].\n'
              'name : str, optional\n'
              '    Publish the output under this name: a layer reads it with ``"data_source": name``,\n'
              "    and the chain goes on with this transform's input.\n"
              '\n'
              'Example\n'
              '-------\n'
              '>>> import pyarrow as pa\n'
              '>>> from tarvex import ChartSpec, LoessData, render_svg\n'
              '>>> data = pa.table({"x": [float(i) for i in range(20)], "y": [(i % 7) + i / 2 for i in '
              'range(20)]})\n'
              '>>> chart = ChartSpec(mark="point", x="x", y="y",\n'
              '...                   transforms=[LoessData("x", "y", bandwidth=0.5, name="fit")],\n'
              '...                   layers=[{"mark": "point"}, {"mark": "line", "data_source": "fit"}])\n'
              '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'Logistic': 'Binary logistic regression P(y = 1 | x) fitted by iteratively reweighted least squares.\n'
             '\n'
             '``y`` holds 0 or 1. Output columns: ``x`` (``n_grid`` points across the data), ``y`` (the '
             'fitted probability), ``ci_lower`` and ``ci_upper`` (a Wald band at level ``ci``, NaN without '
             'one). Separated classes are refused.\n'
             '\n'
             'Parameters\n'
             '----------\n'
             'x, y : str\n'
             '    The predictor and the binary response (Float64 columns).\n'
             'n_grid : int\n'
             '    Number of grid points.\n'
             'ci : float or None\n'
             '    Confidence level in (0, 1) of the band.\n'
             'max_iter : int\n'
             '    Largest number of iterations.\n'
             'tol : float\n'
             '    Convergence tolerance on the log-likelihood.\n'
             'name : str or None\n'
             '    Publish the output under this name: a layer reads it with ``"data_source": name``,\n'
             "    and the chain goes on with this transform's input.\n"
             '\n'
             'Example\n'
             '-------\n'
             '>>> import pyarrow as pa\n'
             '>>> from tarvex import ChartSpec, Logistic, render_svg\n'
             '>>> data = pa.table({"dose": [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0],\n'
             '...                  "alive": [0.0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 1.0]})\n'
             '>>> chart = ChartSpec(mark="line", x="x", y="y", transforms=[Logistic("dose", "alive")])\n'
             '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'Outliers': 'IQR-based outlier detection: keeps the rows whose value lies outside the fence\n'
             '[Q1 - extent*IQR, Q3 + extent*IQR] of its group, with every input column.\n'
             '\n'
             'Parameters\n'
             '----------\n'
             'field : str\n'
             '    Float64 column.\n'
             'groupby : list of str\n'
             '    Fences per group (default []).\n'
             'extent : float\n'
             '    Fence multiplier, >= 0; 0 flags points outside the IQR itself.\n'
             'name : str, optional\n'
             '    The label a later ``Reorder(from_=...)`` looks up.\n'
             '\n'
             'Example\n'
             '-------\n'
             '>>> import pyarrow as pa\n'
             '>>> from tarvex import ChartSpec, Outliers, render_svg\n'
             '>>> data = pa.table({"g": ["a"] * 6 + ["b"] * 6,\n'
             '...                  "v": [1.0, 2.0, 2.2, 2.4, 2.5, 9.0, 4.0, 4.2, 4.5, 4.6, 5.0, -3.0]})\n'
             '>>> chart = ChartSpec(mark="point", x="g", y="v", transforms=[Outliers("v", groupby=["g"])])\n'
             '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'PyIdentity': 'Identity (pass-through) transform: publishes the input batch unchanged under a named key, so '
               'that layers whose ``data_source`` is that key read their own data rather than the merged '
               'primary batch.\n'
               '\n'
               'Parameters\n'
               '----------\n'
               'name : str\n'
               '    The key under which the unchanged batch is published.\n'
               '\n'
               'Example\n'
               '-------\n'
               'A line through every row, and points at the rows the filter keeps:\n'
               '\n'
               '>>> import pyarrow as pa\n'
               '>>> from tarvex import ChartSpec, DataFilter, PyIdentity, render_svg\n'
               '>>> data = pa.table({"x": [1.0, 2.0, 3.0, 4.0], "y": [2.0, 4.0, 1.0, 3.0]})\n'
               '>>> chart = ChartSpec(mark="point", x="x", y="y",\n'
               '...                   transforms=[PyIdentity("all"), DataFilter("datum.y > 2")],\n'
               '...                   layers=[{"mark": "line", "data_source": "all"}, {"mark": "point"}])\n'
               '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'QQ': 'Quantile-quantile points: the sorted values against the quantiles of a reference distribution\n'
       "('normal', 'uniform' or 'exponential') at their plotting positions. With ``emit_line`` the chain\n"
       'also publishes ``qq_line``, the reference line through the quartiles; ``dequantize`` spreads\n'
       'tied values by seeded draws.\n'
       '\n'
       'Output columns: ``theoretical`` (the reference quantile at the plotting position\n'
       '(k - 0.5) / n of the k-th smallest value) and ``sample`` (the values, ascending). The table\n'
       '``qq_line`` holds one row: ``qq_line_x_start``, ``qq_line_x_end``, ``qq_line_y_start``,\n'
       '``qq_line_y_end``.\n'
       '\n'
       'Parameters\n'
       '----------\n'
       'field : str\n'
       '    The column of numbers (dates and times read as numbers); missing values are left out.\n'
       'distribution : str\n'
       "    'normal', 'uniform' or 'exponential'.\n"
       'dequantize : bool\n'
       '    Spread the plotting positions of each run of equal values by seeded uniform draws.\n'
       'emit_line : bool\n'
       '    Publish the ``qq_line`` table beside the output.\n'
       'seed : int\n'
       '    Seed of the ``dequantize`` draws.\n'
       'name : str, optional\n'
       '    Publish the result under this name: a layer reads it with ``"data_source": name``,\n'
       "    and the chain goes on with this transform's input.\n"
       '\n'
       'Example\n'
       '-------\n'
       '>>> import pyarrow as pa\n'
       '>>> from tarvex import ChartSpec, QQ, render_svg\n'
       '>>> data = pa.table({"v": [0.2, 1.1, 1.4, 2.0, 2.2, 2.9, 3.5, 4.8]})\n'
       '>>> line = {"mark": "rule", "data_source": "qq_line",\n'
       '...         "encoding": {"x": {"field": "qq_line_x_start"}, "x2": {"field": "qq_line_x_end"},\n'
       '...                      "y": {"field": "qq_line_y_start"}, "y2": {"field": "qq_line_y_end"}}}\n'
       '>>> chart = ChartSpec(mark="point", x="theoretical", y="sample", transforms=[QQ("v")],\n'
       '...                   layers=[{"mark": "point"}, line])\n'
       '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'Raster': '2D raster aggregation onto a uniform pixel grid.\n'
           '\n'
           'Large scatter data becomes one image: the output is one row with the extent (``x_min``,\n'
           '``x_max``, ``y_min``, ``y_max``), the grid size (``width``, ``height``) and ``pixel_data``, the\n'
           'pixels normalised to [0, 1] (NaN where empty) as little-endian doubles, top row first: counts,\n'
           "densities and 'any' by their largest value, means and sums over their range from least to\n"
           'greatest. An image mark draws it from x=``x_min``, x2=``x_max``, y=``y_min``, y2=``y_max``.\n'
           '\n'
           'Parameters\n'
           '----------\n'
           'x, y : str\n'
           '    Float64 columns.\n'
           'aggregate : str\n'
           "    'count', 'density', 'mean', 'sum' or 'any'.\n"
           'field : str, optional\n'
           "    Float64 column aggregated by 'mean' and 'sum'.\n"
           "resolution : 'screen' | int | (int, int), optional\n"
           "    Grid size; 'screen' (the default) is the plot size.\n"
           'min_count : int, optional\n'
           '    Pixels with fewer points become empty.\n'
           'log_scale : bool\n'
           '    ln(1 + v) before normalising.\n'
           'name : str, optional\n'
           '    Publish the image under this name: a layer reads it with ``"data_source": name``,\n'
           "    and the chain goes on with this transform's input.\n"
           '\n'
           'Example\n'
           '-------\n'
           '>>> import pyarrow as pa\n'
           '>>> from tarvex import ChartSpec, Raster, render_svg\n'
           '>>> xs = [i / 50 for i in range(500)]\n'
           '>>> data = pa.table({"x": xs, "y": [x * x + (i * 7 % 11) / 5 for i, x in enumerate(xs)]})\n'
           '>>> chart = ChartSpec(mark="image", x="x_min", x2="x_max", y="y_min", y2="y_max",\n'
           '...                   transforms=[Raster("x", "y", resolution=(40, 30))])\n'
           '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'ReferenceLine': 'A fixed straight reference segment (the y = x diagonal by default), whatever the input.\n'
                  '\n'
                  'Outputs two rows, the start and end points, in the Float64 columns ``x_field`` and '
                  '``y_field``.\n'
                  '\n'
                  'Parameters\n'
                  '----------\n'
                  'x_field, y_field : str\n'
                  '    Names of the two output columns.\n'
                  'x, y : (float, float)\n'
                  '    Start and end coordinates, (0.0, 1.0) by default; finite.\n'
                  'name : str or None\n'
                  '    Publish the output under this name: a layer reads it with ``"data_source": name``,\n'
                  "    and the chain goes on with this transform's input.\n"
                  '\n'
                  'Example\n'
                  '-------\n'
                  '>>> import pyarrow as pa\n'
                  '>>> from tarvex import ChartSpec, ReferenceLine, render_svg\n'
                  '>>> data = pa.table({"pred": [0.5, 1.8, 3.1, 3.9], "obs": [0.7, 1.6, 3.4, 3.8]})\n'
                  '>>> diagonal = ReferenceLine("pred", "obs", x=(0, 4), y=(0, 4), name="diag")\n'
                  '>>> chart = ChartSpec(mark="point", x="pred", y="obs", transforms=[diagonal],\n'
                  '...                   layers=[{"mark": "point"}, {"mark": "line", "data_source": '
                  '"diag"}])\n'
                  '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'RegressionData': 'Regression curve of ``y`` on ``x``, fitted by least squares and evaluated at 100 evenly\n'
                   'spaced points across the observed x range.\n'
                   '\n'
                   "The models: 'linear' and 'poly', a polynomial of degree ``order``; 'exp', y = a e^(b x)\n"
                   "(fitted to ln y, the pairs with y > 0); 'log', y = a + b ln x (the pairs with x > 0); "
                   "'pow',\n"
                   'y = a x^b (ln y on ln x, the pairs with both > 0). Another word is refused when the '
                   'chart\n'
                   'runs it. Output columns: ``x`` and ``y`` (none with fewer usable pairs of distinct x than '
                   'the\n'
                   'model needs, order + 1 for a polynomial and two for the others, said in a warning; '
                   "'log' and\n"
                   "'pow' over the x of the pairs they fit).\n"
                   '\n'
                   'Parameters\n'
                   '----------\n'
                   'x, y : str\n'
                   '    The predictor and response columns (numbers; dates and times read as numbers).\n'
                   'method : str\n'
                   "    'linear', 'poly', 'exp', 'log' or 'pow'.\n"
                   'order : int\n'
                   "    Degree of the polynomial of 'linear' and 'poly'.\n"
                   'name : str, optional\n'
                   '    Publish the output under this name: a layer reads it with ``"data_source": name``,\n'
                   "    and the chain goes on with this transform's input.\n"
                   '\n'
                   'Example\n'
                   '-------\n'
                   '>>> import pyarrow as pa\n'
                   '>>> from tarvex import ChartSpec, RegressionData, render_svg\n'
                   '>>> data = pa.table({"x": [1.0, 2.0, 3.0, 4.0, 5.0], "y": [1.0, 3.5, 9.2, 15.8, 25.5]})\n'
                   '>>> fit = RegressionData("x", "y", method="poly", order=2, name="fit")\n'
                   '>>> chart = ChartSpec(mark="point", x="x", y="y", transforms=[fit],\n'
                   '...                   layers=[{"mark": "point"}, {"mark": "line", "data_source": '
                   '"fit"}])\n'
                   '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'Reorder': 'Permutes the rows by an Int64 index column: output row r is input row ``by[r]``. The index '
            'column is read from the input, or from the named output ``from_`` of an earlier transform of '
            "the chain (a linkage's leaf order, for instance).\n"
            '\n'
            "Output columns: the input's columns (without ``by`` when ``drop_index``), rows permuted.\n"
            '\n'
            'Parameters\n'
            '----------\n'
            'by : str\n'
            '    The Int64 index column.\n'
            'drop_index : bool\n'
            "    Leave the input's column named ``by`` out of the output.\n"
            'from_ : str, optional\n'
            '    Named output that supplies the index column.\n'
            'name : str, optional\n'
            '    Label under which the output is published: a layer reads it with\n'
            '    ``"data_source": name``, and the chain goes on with this transform\'s input.\n'
            '\n'
            'Example\n'
            '-------\n'
            'A line is drawn through its rows in order; ``order`` names the row that comes r-th.\n'
            '\n'
            '>>> import pyarrow as pa\n'
            '>>> from tarvex import ChartSpec, Reorder, render_svg\n'
            '>>> data = pa.table({"x": [3.0, 1.0, 2.0], "y": [2.0, 3.0, 1.0], "order": [1, 2, 0]})\n'
            '>>> chart = ChartSpec(mark="line", x="x", y="y", transforms=[Reorder("order")])\n'
            '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'Robust': "Robust straight line: Huber's M-estimator with a MAD scale, by iteratively reweighted least "
           'squares.\n'
           '\n'
           'Output columns: ``x``, ``y``, ``ci_lower``, ``ci_upper`` (the line on ``n_grid`` points with a '
           'band from Huber\'s H1 covariance) or, with ``output="residuals"``, ``x`` and ``residual`` at '
           'every observation; then ``_ref_zero`` and ``_metrics_text``/``_metrics_y`` when asked for.\n'
           '\n'
           'Parameters\n'
           '----------\n'
           'x, y : str\n'
           '    The predictor and response columns (Float64).\n'
           'n_grid : int\n'
           '    Number of grid points.\n'
           'ci : float or None\n'
           '    Confidence level in (0, 1) of the band.\n'
           'huber_c : float\n'
           '    Huber threshold in units of the robust scale.\n'
           'max_iter : int\n'
           '    Largest number of weighted solves.\n'
           'tol : float\n'
           '    Convergence tolerance on the largest coefficient change.\n'
           'output : str\n'
           "    'fitted' or 'residuals'.\n"
           'inject_zero_ref, inject_metrics : bool\n'
           '    Add the zero reference (residuals only) or the fit metrics columns.\n'
           'name : str or None\n'
           '    Publish the output under this name: a layer reads it with ``"data_source": name``,\n'
           "    and the chain goes on with this transform's input.\n"
           'x_range : (float, float) or None\n'
           "    The grid's range instead of the data's.\n"
           '\n'
           'Example\n'
           '-------\n'
           'The line keeps to the points and passes the outlier by:\n'
           '\n'
           '>>> import pyarrow as pa\n'
           '>>> from tarvex import ChartSpec, Robust, render_svg\n'
           '>>> data = pa.table({"x": [1.0, 2.0, 3.0, 4.0, 5.0, 6.0], "y": [1.1, 2.0, 2.9, 30.0, 5.1, '
           '6.0]})\n'
           '>>> chart = ChartSpec(mark="point", x="x", y="y", transforms=[Robust("x", "y", name="line")],\n'
           '...                   layers=[{"mark": "point"}, {"mark": "line", "data_source": "line"}])\n'
           '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'Sample': 'A seeded random subset of ``n`` rows, kept in input order (every row when the input has\n'
           '``n`` rows or fewer). The same seed picks the same rows on every platform.\n'
           '\n'
           "Output columns: the input's columns.\n"
           '\n'
           'Parameters\n'
           '----------\n'
           'n : int\n'
           '    Number of rows to keep (> 0).\n'
           'seed : int\n'
           '    Seed of the random draw.\n'
           'name : str, optional\n'
           '    Label under which the output is published: a layer reads it with\n'
           '    ``"data_source": name``, and the chain goes on with this transform\'s input.\n'
           '\n'
           'Example\n'
           '-------\n'
           '>>> import pyarrow as pa\n'
           '>>> from tarvex import ChartSpec, Sample, render_svg\n'
           '>>> data = pa.table({"x": [float(i) for i in range(1000)], "y": [float(i % 37) for i in '
           'range(1000)]})\n'
           '>>> chart = ChartSpec(mark="point", x="x", y="y", transforms=[Sample(100, seed=7)])\n'
           '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'Smooth': 'Smoothing line (LOESS or linear model) with optional confidence band.\n'
           '\n'
           'Fits a curve of ``y`` on ``x`` (two Float64 columns) and evaluates it on ``n`` evenly spaced x '
           'values across the data (or ``x_range``), with a confidence band at level ``ci`` (0.95 by '
           'default; ``None`` for no band): Student t bands for the straight lines and polynomials, a seeded '
           'percentile bootstrap (200 resamples) for LOESS. With ``output="residuals"`` it returns the '
           'residual of every observation instead. ``groupby`` fits one curve per value of a column of '
           'texts, numbers, Booleans or times. A fit through fewer points of distinct x than it needs (two '
           'for a line, three for a quadratic, four for a cubic) gives its group no curve and says so; '
           "'log' and 'sqrt' leave out, and count, the rows whose x their transform has no value at, and "
           'lay the curve where it has one.\n'
           '\n'
           'Output columns: ``x``, ``y``, ``ci_lower``, ``ci_upper`` (fitted) or ``x``, ``residual`` '
           '(residuals); ``_ref_zero`` with ``inject_zero_ref``; ``_metrics_text`` and ``_metrics_y`` (R², '
           'RMSE and MAE) with ``inject_metrics``; the ``groupby`` column last.\n'
           '\n'
           'Parameters\n'
           '----------\n'
           'x, y : str\n'
           '    The predictor and response columns.\n'
           'method : str\n'
           "    'loess', 'lm' (or 'linear'), 'quadratic', 'cubic', 'log' (a line in ln x) or 'sqrt' (a line "
           'in sqrt x).\n'
           'ci : float or None\n'
           '    Confidence level in (0, 1) of the band.\n'
           'bandwidth : float\n'
           '    LOESS span in (0, 1]: the fraction of the points in each local fit.\n'
           'degree : int\n'
           '    Local polynomial degree of LOESS, 1 or 2.\n'
           'n : int\n'
           '    Number of grid points.\n'
           'seed : int\n'
           '    Seed of the LOESS bootstrap.\n'
           'x_bins : int or None\n'
           '    Pool the points into this many equal-width x bins first.\n'
           'x_estimator : str or None\n'
           "    How a bin's y values are pooled: 'mean' (default), 'median', 'sum', 'min' or 'max'.\n"
           'output : str\n'
           "    'fitted' or 'residuals'.\n"
           'inject_zero_ref, inject_metrics : bool\n'
           '    Add the zero reference (residuals only) or the fit metrics columns.\n'
           'groupby : str or None\n'
           '    A column of texts, numbers, Booleans or times: one curve per value.\n'
           'name : str or None\n'
           '    Publish the output under this name.\n'
           'x_range : (float, float) or None\n'
           "    The grid's range instead of the data's.\n"
           '\n'
           'Examples\n'
           '--------\n'
           '>>> from tarvex import ChartSpec, Smooth, render_svg\n'
           '>>> Smooth("x", "y", method="lm", ci=0.9)\n'
           "Smooth(x='x', y='y', method=Lm, ci=Some(0.9), bandwidth=0.75, degree=2, n=200, seed=0, "
           'x_bins=None, x_estimator=None, output=Fitted, inject_zero_ref=false, inject_metrics=false, '
           'groupby=None, name=None)\n'
           '\n'
           'The points, and the fit published as "fit" drawn as a band and a line:\n'
           '\n'
           '>>> import pyarrow as pa\n'
           '>>> data = pa.table({"x": [float(i) for i in range(20)], "y": [(i % 7) + i / 2 for i in '
           'range(20)]})\n'
           '>>> band = {"mark": "area", "data_source": "fit",\n'
           '...         "encoding": {"y": {"field": "ci_upper"}, "y2": {"field": "ci_lower"}}}\n'
           '>>> line = {"mark": "line", "data_source": "fit"}\n'
           '>>> chart = ChartSpec(mark="point", x="x", y="y", transforms=[Smooth("x", "y", name="fit")],\n'
           '...                   layers=[band, line, {"mark": "point"}])\n'
           '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'Summary': 'Per-group mean with an error measure, for point-and-error-bar layers.\n'
            '\n'
            'Output columns: the groupby columns, ``mean``, ``lower``, ``upper``.\n'
            '\n'
            'Parameters\n'
            '----------\n'
            'field : str\n'
            '    Float64 column.\n'
            'groupby : list of str, optional\n'
            '    Grouping columns.\n'
            'error_fn : str\n'
            "    'ci' (percentile bootstrap of the mean), 'stderr' or 'stdev'.\n"
            'ci : float\n'
            '    Confidence level of the bootstrap interval, in (0, 1).\n'
            'n_boot : int\n'
            '    Number of bootstrap resamples, > 0.\n'
            'seed : int\n'
            '    Generator seed; the same seed gives byte-identical output on every platform.\n'
            'name : str, optional\n'
            '    The label a later ``Reorder(from_=...)`` looks up.\n'
            '\n'
            'Example\n'
            '-------\n'
            '>>> import pyarrow as pa\n'
            '>>> from tarvex import ChartSpec, Summary, render_svg\n'
            '>>> data = pa.table({"g": ["a"] * 4 + ["b"] * 4, "v": [1.0, 2.0, 3.0, 2.5, 4.0, 5.0, 4.5, '
            '6.0]})\n'
            '>>> bar = {"mark": "rule", "encoding": {"y": {"field": "lower"}, "y2": {"field": "upper"}}}\n'
            '>>> chart = ChartSpec(mark="point", x="g", y="mean", transforms=[Summary("v", groupby=["g"])],\n'
            '...                   layers=[bar, {"mark": "point"}])\n'
            '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'Swarm': 'Beeswarm layout: displaces the points of each category across the value axis so that none\n'
          'overlap. Adds ``swarm_x`` (displacement), ``swarm_y`` (value) and the pixel offset column the\n'
          'renderer reads (``__pos_x_offset__`` when vertical, ``__pos_y_offset__`` when horizontal).\n'
          '\n'
          'Parameters\n'
          '----------\n'
          'category : str\n'
          '    Category column.\n'
          'value : str\n'
          '    Float64 column.\n'
          'point_size, spacing : float\n'
          '    Point size and gap in pixels.\n'
          'side : str\n'
          "    'both', 'left' or 'right'.\n"
          'orient : str\n'
          "    'vertical' or 'horizontal'.\n"
          'dodge : str, optional\n'
          '    Column of texts, numbers, Booleans or times that splits each category into side-by-side '
          'swarms.\n'
          'name : str, optional\n'
          '    Publish the result under this name: a layer reads it with ``"data_source": name``,\n'
          "    and the chain goes on with this transform's input.\n"
          '\n'
          'Example\n'
          '-------\n'
          '>>> import pyarrow as pa\n'
          '>>> from tarvex import ChartSpec, Swarm, render_svg\n'
          '>>> data = pa.table({"g": ["a"] * 6 + ["b"] * 6,\n'
          '...                  "v": [1.0, 2.0, 2.0, 2.1, 3.2, 5.0, 2.0, 4.0, 4.1, 4.1, 5.5, 7.0]})\n'
          '>>> chart = ChartSpec(mark="point", x="g", y="v", transforms=[Swarm("g", "v")])\n'
          '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'TimeUnit': 'One calendar or clock component of a time column (a timestamp of any unit, its zone\n'
             'ignored; a date; or numbers read as epoch milliseconds), read in UTC.\n'
             '\n'
             "Output columns: the input's columns, then the component as Float64, named ``as_`` or\n"
             '``{unit}_{field}``: year; quarter (1-4); month (1-12); week (of the year, 1 from 1 January);\n'
             'day (of the month); day_of_week (0 Sunday to 6 Saturday); hour; minute; second.\n'
             '\n'
             'Parameters\n'
             '----------\n'
             'field : str\n'
             '    The time column.\n'
             'unit : str\n'
             "    'year', 'quarter', 'month', 'week', 'day', 'day_of_week', 'hour', 'minute' or 'second'.\n"
             'utc : bool\n'
             '    Kept with the chart (its JSON form); the component is read in UTC either way.\n'
             'as_ : str, optional\n'
             '    Name of the output column.\n'
             'name : str, optional\n'
             '    Label under which the output is published: a layer reads it with\n'
             '    ``"data_source": name``, and the chain goes on with this transform\'s input.\n'
             '\n'
             'Example\n'
             '-------\n'
             '>>> import datetime as dt\n'
             '>>> import pyarrow as pa\n'
             '>>> from tarvex import Aggregate, AggregateOp, ChartSpec, EncodingSpec, TimeUnit, render_svg\n'
             '>>> days = [dt.date(2024, 1, 1) + dt.timedelta(days=i) for i in range(90)]\n'
             '>>> data = pa.table({"date": days, "v": [float(i % 7) for i in range(90)]})\n'
             '>>> total = Aggregate([AggregateOp("v", "sum", "total")], groupby=["month"])\n'
             '>>> chart = ChartSpec(mark="bar", x=EncodingSpec("month", "O"), y="total",\n'
             '...                   transforms=[TimeUnit("date", "month", as_="month"), total])\n'
             '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'TopK': 'The rows of the ``n`` best values of one column. Rows with equal values form a group; each\n'
         'group is scored by ``op`` over its values (dates and times as epoch milliseconds; a column\n'
         'of texts or other values that are not numbers scores each group by its row count), and the\n'
         'rows of the ``n`` best groups are kept in input order.\n'
         '\n'
         "Output columns: the input's columns.\n"
         '\n'
         'Parameters\n'
         '----------\n'
         'n : int\n'
         '    Number of groups kept.\n'
         'field : str\n'
         '    The column whose values are grouped and scored.\n'
         'op : str\n'
         "    'sum', 'mean', 'count', 'min' or 'max'.\n"
         'sort : str\n'
         "    'descending' ('desc': the largest scores) or 'ascending' ('asc': the smallest).\n"
         'name : str, optional\n'
         '    Label under which the output is published: a layer reads it with\n'
         '    ``"data_source": name``, and the chain goes on with this transform\'s input.\n'
         '\n'
         'Example\n'
         '-------\n'
         '>>> import pyarrow as pa\n'
         '>>> from tarvex import ChartSpec, TopK, render_svg\n'
         '>>> data = pa.table({"city": ["a", "b", "c", "d", "e"], "sales": [5.0, 2.0, 7.0, 3.0, 6.0]})\n'
         '>>> chart = ChartSpec(mark="bar", x="city", y="sales", transforms=[TopK(3, "sales")])\n'
         '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'Unpivot': 'Melt (wide-to-long) reshaping: the chosen value columns are stacked into ``var_name`` / '
            '``value_name`` pairs while the ``id_vars`` columns repeat alongside. Numeric and text value '
            'columns are both supported, but they must share a compatible Arrow type (numbers of different '
            'types become Float64).\n'
            '\n'
            "Output columns: the ``id_vars`` columns, ``var_name`` (the source column's name) and\n"
            '``value_name``; one row per input row and value column, the value columns in turn.\n'
            '\n'
            'Parameters\n'
            '----------\n'
            'id_vars : sequence of str\n'
            '    Identifier columns, repeated for every stacked value (default: none).\n'
            'value_vars : sequence of str, optional\n'
            '    The columns to stack (default: every column not in ``id_vars``).\n'
            'var_name : str\n'
            '    Name of the column holding the source column names.\n'
            'value_name : str\n'
            '    Name of the column holding the values.\n'
            'name : str, optional\n'
            '    Label under which the output is published (named output): a layer reads it with\n'
            '    ``"data_source": name``, and the chain goes on with this transform\'s input.\n'
            '\n'
            'Example\n'
            '-------\n'
            '>>> import pyarrow as pa\n'
            '>>> from tarvex import ChartSpec, Unpivot, render_svg\n'
            '>>> data = pa.table({"year": ["2020", "2021", "2022"], "north": [3.0, 4.0, 6.0],\n'
            '...                  "south": [2.0, 5.0, 4.0]})\n'
            '>>> chart = ChartSpec(mark="line", x="year", y="value", color="variable",\n'
            '...                   transforms=[Unpivot(id_vars=["year"])])\n'
            '>>> svg = render_svg(chart, data, viewport=(400, 300))',
 'Violin': 'Per-group KDE density curves for violin plots.\n'
           '\n'
           "Each group's density over its own range is scaled so that its widest point has the half-width\n"
           "``width`` and written as a polygon mirrored about the group's centre line.\n"
           '\n'
           'Output columns: ``group_id``, the groupby columns, ``violin_x`` (signed half-width in\n'
           'category-axis units), ``violin_y`` (value) and ``__pos_x_offset__`` (``violin_x`` in pixels).\n'
           "A polygon mark draws each group's outline as one shape when the colour names the group, or\n"
           'with ``mark_style={"detail": "group_id"}``.\n'
           '\n'
           'Parameters\n'
           '----------\n'
           'field : str\n'
           '    Float64 column.\n'
           'groupby : list of str\n'
           '    Grouping columns (default []).\n'
           "bandwidth : 'scott' | 'silverman' | float, optional\n"
           '    Bandwidth rule or a fixed bandwidth.\n'
           'bw_adjust : float\n'
           '    Factor applied to the bandwidth.\n'
           'n : int\n'
           '    Density grid points per group.\n'
           'width : float\n'
           '    Half-width of the widest point.\n'
           'name : str, optional\n'
           '    Publish the result under this name: a layer reads it with ``"data_source": name``,\n'
           "    and the chain goes on with this transform's input.\n"
           '\n'
           'Example\n'
           '-------\n'
           '>>> import pyarrow as pa\n'
           '>>> from tarvex import ChartSpec, Violin, render_svg\n'
           '>>> data = pa.table({"g": ["a"] * 6 + ["b"] * 6,\n'
           '...                  "v": [1.0, 2.0, 2.5, 3.0, 3.2, 5.0, 2.0, 4.0, 4.5, 5.0, 5.5, 7.0]})\n'
           '>>> chart = ChartSpec(mark="polygon", x="g", y="violin_y", color="g",\n'
           '...                   transforms=[Violin("v", groupby=["g"])])\n'
           '>>> svg = render_svg(chart, data, viewport=(400, 300))'}

SIGNATURES = {'Aggregate': '(ops, *, groupby=None, name=None)',
 'AggregateOp': '(field, fn_, as_)',
 'Bin': '(field, *, bin_count=None, bin_width=None, extent=None, nice=True, cumulative=False, '
        'shared_extent=False, groupby=None, name=None)',
 'Bin2D': '(x, y, *, bins_x=None, bins_y=None, extent_x=None, extent_y=None, cumulative=False, name=None)',
 'BoxStats': '(field, *, groupby=..., whisker_extent=..., name=None)',
 'Contour': '(*, thresholds=6, fill=False, smooth=True, name=None)',
 'DataAggregate': '(*, groupby=None, name=None)',
 'DataBin': '(field, *, as_=None, maxbins=None, step=None, nice=True, name=None)',
 'DataCalculate': '(expr, as_field, *, name=None)',
 'DataFilter': '(predicate, *, name=None)',
 'DataFold': '(fields, *, as_key="key", as_value="value", name=None)',
 'DataPivot': '(field, value, *, groupby=None, limit=None, op="sum", name=None)',
 'DataStack': '(field, groupby, *, offset="zero", name=None)',
 'DataWindow': '(*, name=None)',
 'DensityData': '(field, *, name=None)',
 'ErrorExtent': '(field, *, method="ci", groupby=..., seed=0, n_boot=1000, name=None)',
 'Flatten': '(fields, *, as_=None, name=None)',
 'Glm': '(x, y, *, family=..., link=None, n_grid=100, ci=None, max_iter=25, tol=1e-8, name=None)',
 'Hex': '(x, y, *, bin_size=None, aggregate="count", field=None, name=None)',
 'Impute': '(field, *, method="value", value=None, name=None)',
 'JoinAggregate': '(*, name=None)',
 'Kde': '(field, *, bandwidth=None, bw_adjust=1.0, n=512, extent=None, cumulative=False, '
        'shared_extent=False, kernel="gaussian", groupby=None, name=None)',
 'Kde2D': '(x, y, *, bandwidth=None, n=128, extent=None, groupby=None, name=None)',
 'LetterValue': '(value, *, group=None, k_depth="proportion", k_proportion=0.007, outlier_threshold=1.5, '
                'name=None, sort=None)',
 'Linkage': '(*, method="ward", metric="euclidean", axis="rows", z_score=None, standard_scale=None, '
            'name=None)',
 'LoessData': '(x, y, *, bandwidth=0.3, name=None)',
 'Logistic': '(x, y, *, n_grid=100, ci=None, max_iter=25, tol=1e-8, name=None)',
 'Outliers': '(field, *, groupby=..., extent=1.5, name=None)',
 'PyIdentity': '(name)',
 'QQ': '(field, *, distribution="normal", dequantize=False, emit_line=True, seed=0, name=None)',
 'Raster': '(x, y, *, aggregate="count", field=None, resolution=None, min_count=None, log_scale=False, '
           'name=None)',
 'ReferenceLine': '(x_field, y_field, *, x=..., y=..., name=None)',
 'RegressionData': '(x, y, *, method="linear", order=1, name=None)',
 'Reorder': '(by, *, drop_index=True, from_=None, name=None)',
 'Robust': '(x, y, *, n_grid=100, ci=None, huber_c=1.345, max_iter=25, tol=1e-8, output="fitted", '
           'inject_zero_ref=False, inject_metrics=False, name=None, x_range=None)',
 'Sample': '(n, *, seed=42, name=None)',
 'Smooth': '(x, y, *, method="loess", ci=..., bandwidth=0.75, degree=2, n=200, seed=0, x_bins=None, '
           'x_estimator=None, output="fitted", inject_zero_ref=False, inject_metrics=False, groupby=None, '
           'name=None, x_range=None)',
 'Summary': '(field, *, groupby=None, error_fn="ci", ci=0.95, n_boot=1000, seed=0, name=None)',
 'Swarm': '(category, value, *, point_size=5.0, spacing=1.0, side="both", orient="vertical", dodge=None, '
          'name=None)',
 'TimeUnit': '(field, unit, *, utc=False, as_=None, name=None)',
 'TopK': '(n, field, *, op="sum", sort="descending", name=None)',
 'Unpivot': '(*, id_vars=..., value_vars=None, var_name="variable", value_name="value", name=None)',
 'Violin': '(field, *, groupby=..., bandwidth=None, bw_adjust=1.0, n=256, width=0.4, name=None)'}
