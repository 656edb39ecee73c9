"""The acceptance measurements shared by training (checkpoint choice) and the
report.  A `run` argument is a function numpy (batch, n) float -> (batch, n)
float: a model or a circuit at one sample rate, from rest."""
import numpy as np
from scipy import signal

import levels as LV
from config import DC_BLOCK_HZ


def esr(y, yh):
    return float(np.sum((y - yh) ** 2) / max(np.sum(y ** 2), 1e-30))


# The power floor (dBFS) of a segment's ESR denominator and the segment length:
# quiet material counts as loud material does, silence by its absolute error.
SEGMENT_FLOOR_DB = -50.0
SEGMENT_SECONDS = 0.05


def segment_esr(y, yh, fss, seconds=SEGMENT_SECONDS, floor_db=SEGMENT_FLOOR_DB):
    """Mean over every 50 ms segment of every stream (stream i at rate
    fss[i % len(fss)]) of its error energy over its signal energy, the
    signal's mean power floored at floor_db."""
    y, yh = np.atleast_2d(np.asarray(y, np.float64)), np.atleast_2d(np.asarray(yh, np.float64))
    floor = 10 ** (floor_db / 10)
    vals = []
    for i in range(y.shape[0]):
        n = max(1, int(seconds * fss[i % len(fss)]))
        m = y.shape[1] // n
        a = y[i, :m * n].reshape(m, n)
        e = ((yh[i, :m * n] - y[i, :m * n]).reshape(m, n) ** 2).sum(1)
        vals.append(e / ((a * a).sum(1) + floor * n))
    return float(np.mean(np.concatenate(vals)))


def dc_block_ba(fs):
    """The plug-in's fixed high-pass after the drive model (JUCE's 2nd-order
    Butterworth design is the same as scipy's)."""
    return signal.butter(2, DC_BLOCK_HZ, "highpass", fs=fs)


def dc_blocked(Y, fss):
    """Y (streams, n) through the fixed high-pass from rest, stream i at rate fss[i % len(fss)]."""
    out = np.empty(Y.shape, np.float64)
    for i in range(Y.shape[0]):
        out[i] = signal.lfilter(*dc_block_ba(fss[i % len(fss)]), Y[i].astype(np.float64))
    return out


# The treble bands whose level a model must keep (Hz).  A waveform loss alone
# lets a network that cannot follow the fine structure up there shrink it
# towards silence, the least-squares answer to what it cannot predict.
TREBLE_BANDS = ((2000, 5000), (5000, 10000), (10000, 20000))


def band_levels(Y, fs, bands=TREBLE_BANDS):
    """Power (dB) of Y ((streams, n) or (n,)) in each band, pooled over the streams."""
    nper = 4096 * max(1, round(fs / 48000))
    f, p = signal.welch(np.asarray(Y, np.float64), fs, nperseg=nper, axis=-1)
    p = p.reshape(-1, p.shape[-1]).sum(0)
    return np.array([10 * np.log10(p[(f >= lo) & (f < min(hi, 0.45 * fs))].sum() + 1e-30) for lo, hi in bands])


def treble_error(Y, Yh, fss):
    """Level difference (dB) of Yh against Y in the treble bands, stream by
    stream (streams i at rate fss[i % len(fss)]), its size averaged over the
    streams, in the worst band.  Stream by stream, because a model may keep
    the treble of bright material and lose that of dull material, where
    pooling hears only the bright."""
    d = np.array([band_levels(Yh[i], fss[i % len(fss)]) - band_levels(Y[i], fss[i % len(fss)])
                  for i in range(Y.shape[0]) if np.mean(np.asarray(Y[i], np.float64) ** 2) > 1e-10])
    return float(np.max(np.mean(np.abs(d), axis=0)))


def heldout(yb, yhb, fss=(48000,)):
    """ESR over all streams (energy-weighted), per 50 ms segment (floored),
    median and worst stream (inputs already high-passed)."""
    per = [esr(yb[i], yhb[i]) for i in range(yb.shape[0]) if np.mean(yb[i] ** 2) > 1e-10]
    return {"esr": esr(yb, yhb), "esr_segment": segment_esr(yb, yhb, fss),
            "esr_median_stream": float(np.median(per)), "esr_worst_stream": float(np.max(per))}


def level_difference(run_model, run_circuit, fs, signals=None):
    """Largest level difference (dB) between model and circuit over the level
    table's drives and signals (no make-up: it is the same for both)."""
    got = LV.stage_levels(run_model, lambda d: 0.0, fs, signals=signals)
    ref = LV.stage_levels(run_circuit, lambda d: 0.0, fs, signals=signals)
    return float(max(np.max(np.abs(g - r)) for g, r in zip(got, ref))), got, ref


def stability(run, fs):
    """10 s of full-scale noise, 10 s of DC at +1 and -1, a 1e6 spike, each then
    silence: output finite, and from 1 s after the input stops constant
    (peak-to-peak < 1e-5) and below -60 dBFS."""
    n_on, n_off = int(10 * fs), int(2 * fs)
    rng = np.random.default_rng(99)
    X = np.zeros((4, n_on + n_off), np.float32)
    X[0, :n_on] = rng.uniform(-1, 1, n_on)
    X[1, :n_on] = 1.0
    X[2, :n_on] = -1.0
    X[3, int(fs)] = 1e6
    stops = [n_on, n_on, n_on, int(fs) + 1]
    Y = run(X)
    res = []
    for name, y, s in zip(["noise", "dc+1", "dc-1", "spike"], Y, stops):
        fin = bool(np.all(np.isfinite(y)))
        win = y[s + int(fs):s + 2 * int(fs)] if fin else np.array([np.nan])
        res.append({"test": name, "finite": fin,
                    "after_1s_max_abs": float(np.max(np.abs(win))), "after_1s_ptp": float(np.ptp(win)),
                    "pass": bool(fin and np.max(np.abs(win)) < 1e-3 and np.ptp(win) < 1e-5)})
    return res


def harmonics(y, fs, f0=1000.0, n=10):
    """THD (harmonics 2..n below Nyquist), H2 and H3 relative to the fundamental,
    over the second half of y."""
    y = y[len(y) // 2:]
    w = np.blackman(len(y))
    Y = np.abs(np.fft.rfft(y * w))
    fr = np.fft.rfftfreq(len(y), 1 / fs)
    H = []
    for k in range(1, n + 1):
        if k * f0 >= fs / 2:
            break
        i = int(np.argmin(np.abs(fr - k * f0)))
        H.append(Y[max(0, i - 3):i + 4].max())
    H = np.array(H)
    return {"thd_pct": float(100 * np.sqrt(np.sum(H[1:] ** 2)) / H[0]),
            "h2_db": float(20 * np.log10(H[1] / H[0] + 1e-30)),
            "h3_db": float(20 * np.log10(H[2] / H[0] + 1e-30))}


def tone_gain_track(x, y, fs, f0=1000.0, window=0.05):
    """Gain (dB) of the f0 component from x to y over consecutive windows."""
    n = int(window * fs)
    m = x.shape[-1] // n
    t = np.arange(n) / fs
    basis = np.exp(-2j * np.pi * f0 * t)

    def amp(z):
        zz = z[..., :m * n].reshape(z.shape[:-1] + (m, n))
        return np.abs(zz @ basis)
    return 20 * np.log10(amp(y) / amp(x) + 1e-30)


def decaying_tone(fs, start_db=-6.0, decay_db_per_s=10.0, seconds=5.0, f0=1000.0):
    t = np.arange(int(seconds * fs)) / fs
    return 10 ** ((start_db - decay_db_per_s * t) / 20) * np.sin(2 * np.pi * f0 * t)


def gain_cliff(run, fs, drives=LV.DRIVES, seconds=5.0):
    """Largest change of the tone's gain between consecutive 50 ms windows on a
    1 kHz tone decaying 10 dB/s from -6 dBFS, per drive (the tone times the
    drive at the model input).  The first window is skipped (onset)."""
    x = decaying_tone(fs, seconds=seconds)
    X = drives[:, None] * x[None, :]
    g = tone_gain_track(X, run(X), fs)
    return np.max(np.abs(np.diff(g[:, 1:], axis=1)), axis=1)


def to_48k(y, fs):
    """Brings y (batch, n) at fs to 48 kHz (zero-phase polyphase resampling)."""
    from fractions import Fraction
    if fs == 48000:
        return y
    r = Fraction(48000, int(fs))
    return signal.resample_poly(y, r.numerator, r.denominator, axis=-1)


def from_48k(x, fs):
    from fractions import Fraction
    if fs == 48000:
        return x
    r = Fraction(int(fs), 48000)
    return signal.resample_poly(x, r.numerator, r.denominator, axis=-1)


def band_19k(y):
    """48 kHz signal low-passed at 19 kHz (zero phase)."""
    sos = signal.butter(8, 19000, fs=48000, output="sos")
    return signal.sosfiltfilt(sos, y, axis=-1)


def cross_rate(run_fs, fs, run_48, x48):
    """Program material x48 (batch, n at 48 kHz) through a model at fs (brought
    there and back) against the 48 kHz model: ESR below 19 kHz and level
    difference (dB), both after the fixed high-pass.  Skips the first 0.1 s."""
    y = to_48k(run_fs(from_48k(x48, fs)), fs)[..., :x48.shape[-1]]
    ref = run_48(x48)
    y, ref = band_19k(dc_blocked(y, [48000])), band_19k(dc_blocked(ref, [48000]))
    s = slice(4800, None)
    lvl = 10 * np.log10(np.sum(y[..., s] ** 2) / np.sum(ref[..., s] ** 2))
    return esr(ref[..., s], y[..., s]), float(lvl)
