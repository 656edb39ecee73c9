"""Synthesised program material for training and evaluation (seeded).

Segments of these kinds, concatenated into streams: log sine sweeps, noise
with spectral tilt, synthesised drums, bass lines, chords, mixes of drums +
bass + chords, silence and DC steps.  Each segment gets a level drawn
uniformly in dB from -40 to +6 dBFS (peak) *after the drive gain*, i.e. the
level at the model input, sometimes with level jumps inside the segment; no
segment peaks above +6 dBFS (PEAK_CAP): the plug-in's drive gain is at most 1,
so louder model input needs a hot source and a raised input trim.
"""
import numpy as np
from scipy import signal

PEAK_CAP = 10 ** (6 / 20)
KINDS = ["sweep", "noise", "drums", "bass", "chords", "mix", "mix", "silence", "dc", "sines"]


def _env_adsr(n, fs, a, d, s, r, rng):
    t = np.arange(n) / fs
    e = np.minimum(t / max(a, 1e-4), 1.0)
    e = np.where(t > a, s + (1 - s) * np.exp(-(t - a) / max(d, 1e-3)), e)
    rel = int(n - r * fs)
    if 0 < rel < n:
        e[rel:] *= np.exp(-np.arange(n - rel) / fs / max(r / 4, 1e-3))
    return e


def _tilted_noise(n, fs, rng):
    x = rng.standard_normal(n)
    X = np.fft.rfft(x)
    f = np.fft.rfftfreq(n, 1 / fs)
    slope = rng.uniform(-1.2, 0.6)  # amplitude slope per octave exponent
    f0 = 1000.0
    sh = (np.maximum(f, 10.0) / f0) ** (slope)
    if rng.random() < 0.3:  # band-limited
        lo, hi = 10 ** rng.uniform(1.3, 3), 10 ** rng.uniform(3, 4.3)
        sh *= (f > lo) & (f < hi)
    return np.fft.irfft(X * sh, n)


def _saw(f, n, fs, rng, bright=1.0):
    ph = np.cumsum(np.full(n, f / fs)) + rng.random()
    x = 2 * (ph % 1.0) - 1
    # soften with a one-pole lowpass so the tone is not too aliased
    fc = min(0.45 * fs, f * rng.uniform(4, 40) * bright)
    b, a = signal.butter(1, fc / (fs / 2))
    return signal.lfilter(b, a, x)


def _drums(n, fs, rng):
    out = np.zeros(n)
    bpm = rng.uniform(80, 170)
    step = int(fs * 60 / bpm / 4)
    for i in range(0, n, step):
        k = (i // step) % 16
        if k % 4 == 0 and rng.random() < 0.9:  # kick
            m = min(int(0.35 * fs), n - i)
            t = np.arange(m) / fs
            f = 45 + 120 * np.exp(-t / 0.03)
            out[i:i + m] += np.sin(2 * np.pi * np.cumsum(f) / fs) * np.exp(-t / rng.uniform(0.08, 0.25))
        if k % 8 == 4 and rng.random() < 0.9:  # snare
            m = min(int(0.25 * fs), n - i)
            t = np.arange(m) / fs
            nz = rng.standard_normal(m)
            nz = signal.lfilter(*signal.butter(1, 1500 / (fs / 2), "high"), nz)
            out[i:i + m] += 0.6 * nz * np.exp(-t / 0.06) + 0.5 * np.sin(2 * np.pi * 190 * t) * np.exp(-t / 0.04)
        if rng.random() < 0.6:  # hat
            m = min(int(0.06 * fs), n - i)
            t = np.arange(m) / fs
            nz = signal.lfilter(*signal.butter(2, min(7000 / (fs / 2), 0.9), "high"), rng.standard_normal(m))
            out[i:i + m] += 0.3 * nz * np.exp(-t / rng.uniform(0.008, 0.03))
    return out


def _bass(n, fs, rng):
    out = np.zeros(n)
    note = int(fs * rng.uniform(0.12, 0.5))
    for i in range(0, n, note):
        m = min(note, n - i)
        f = 440 * 2 ** ((rng.integers(28, 52) - 69) / 12)
        tone = _saw(f, m, fs, rng, bright=0.5) if rng.random() < 0.6 else np.sin(2 * np.pi * f * np.arange(m) / fs)
        out[i:i + m] = tone * _env_adsr(m, fs, 0.005, 0.15, 0.6, 0.03, rng)
    return out


def _chords(n, fs, rng):
    out = np.zeros(n)
    dur = int(fs * rng.uniform(0.3, 1.2))
    for i in range(0, n, dur):
        m = min(dur, n - i)
        root = rng.integers(45, 70)
        ivs = [0, 4, 7, 11] if rng.random() < 0.5 else [0, 3, 7, 10]
        c = np.zeros(m)
        for iv in ivs[: rng.integers(3, 5)]:
            f = 440 * 2 ** ((root + iv - 69) / 12)
            c += _saw(f, m, fs, rng) * rng.uniform(0.5, 1)
        out[i:i + m] = c * _env_adsr(m, fs, rng.uniform(0.002, 0.05), 0.3, 0.7, 0.05, rng)
    return out


def _sweep(n, fs, rng):
    f1, f2 = 20.0, min(20000.0, 0.45 * fs)
    if rng.random() < 0.5:
        f1, f2 = f2, f1
    t = np.arange(n) / fs
    T = n / fs
    k = np.log(f2 / f1)
    return np.sin(2 * np.pi * f1 * T / k * (np.exp(t / T * k) - 1))


def _sines(n, fs, rng):
    t = np.arange(n) / fs
    x = np.zeros(n)
    for _ in range(rng.integers(1, 4)):
        f = 10 ** rng.uniform(1.5, 4.0)
        x += rng.uniform(0.3, 1) * np.sin(2 * np.pi * f * t + rng.random() * 6.28)
    return x


def _dc(n, fs, rng):
    x = np.zeros(n)
    i = 0
    while i < n:
        m = int(fs * rng.uniform(0.01, 0.3))
        x[i:i + m] = rng.uniform(-1, 1) if rng.random() < 0.7 else 0.0
        i += m
    # occasional small noise on top
    return x + 0.02 * rng.standard_normal(n) * (rng.random() < 0.5)


def segment(kind, n, fs, rng):
    if kind == "sweep":
        x = _sweep(n, fs, rng)
    elif kind == "noise":
        x = _tilted_noise(n, fs, rng)
    elif kind == "drums":
        x = _drums(n, fs, rng)
    elif kind == "bass":
        x = _bass(n, fs, rng)
    elif kind == "chords":
        x = _chords(n, fs, rng)
    elif kind == "mix":
        x = 0
        for fn in (_drums, _bass, _chords):
            x = x + fn(n, fs, rng) * rng.uniform(0.2, 1.0)
    elif kind == "sines":
        x = _sines(n, fs, rng)
    elif kind == "dc":
        x = _dc(n, fs, rng)
    else:
        return np.zeros(n), -200.0
    pk = np.max(np.abs(x)) + 1e-12
    level_db = rng.uniform(-40, 6)
    x = x / pk * 10 ** (level_db / 20)
    if kind != "dc" and rng.random() < 0.3:  # level jumps inside the segment
        g = np.ones(n)
        j = rng.integers(n // 4, 3 * n // 4)
        g[j:] = 10 ** (rng.uniform(-20, 12) / 20)
        g = signal.lfilter([0.01], [1, -0.99], g, zi=[0.99])[0]
        x = x * g
        x = x * min(1.0, PEAK_CAP / (np.max(np.abs(x)) + 1e-12))
    return x, level_db


def stream(n_total, fs, rng, seg_seconds=(0.15, 1.0)):
    """One stream of concatenated segments.  Returns x and a per-sample
    weight 1 / (segment rms^2 + eps) for the level-balanced loss."""
    xs, ws = [], []
    got = 0
    while got < n_total:
        m = int(fs * rng.uniform(*seg_seconds))
        kind = KINDS[rng.integers(len(KINDS))]
        x, _ = segment(kind, m, fs, rng)
        r2 = np.mean(x ** 2)
        xs.append(x)
        ws.append(np.full(m, 1.0 / (r2 + 1e-5)))
        got += m
    return band_limited(np.concatenate(xs)[:n_total], fs), np.concatenate(ws)[:n_total]


def band_limited(x, fs):
    """Program material ends at 20 kHz at every rate, as the circuits do."""
    sos = signal.butter(8, min(20000.0, 0.45 * fs), fs=fs, output="sos")
    return signal.sosfilt(sos, x)


def quiet_stream(n_total, fs, rng):
    """A stream of steady quiet material, the kind a level check plays: single
    sines (40 Hz to 8 kHz) and pink noise, 0.3 to 1.5 s each, at -42 to -14
    dBFS RMS at the model input.  The program material has little of it, and
    a model's small-signal gain drifts where nothing holds it in place."""
    xs, ws = [], []
    got = 0
    while got < n_total:
        m = int(fs * rng.uniform(0.3, 1.5))
        if rng.random() < 0.5:
            f = 10 ** rng.uniform(np.log10(40), np.log10(8000))
            x = np.sin(2 * np.pi * f * np.arange(m) / fs + rng.random() * 6.28)
        else:
            X = np.fft.rfft(rng.standard_normal(m))
            fr = np.fft.rfftfreq(m, 1 / fs)
            x = np.fft.irfft(X / np.sqrt(np.clip(fr, 20.0, 20000.0)) * (fr <= 20000), m)
        x = x / np.sqrt(np.mean(x ** 2)) * 10 ** (rng.uniform(-42, -14) / 20)
        xs.append(x)
        ws.append(np.full(m, 1.0 / (np.mean(x ** 2) + 1e-5)))
        got += m
    return np.concatenate(xs)[:n_total], np.concatenate(ws)[:n_total]


def streams(n_streams, n_total, fs, seed):
    rng = np.random.default_rng(seed)
    X = np.zeros((n_streams, n_total))
    W = np.zeros((n_streams, n_total))
    for i in range(n_streams):
        X[i], W[i] = stream(n_total, fs, rng)
    return X, W
