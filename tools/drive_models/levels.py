"""Level measurement of the whole drive stage: input x -> process(drive * x)
-> the plug-in's make-up gain, compared with x, for the two test signals:
a -18 dBFS (peak) 1 kHz sine and -18 dBFS-RMS pink noise."""
import numpy as np

DRIVES = np.array([0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0])
LEVEL = 10 ** (-18 / 20)


def sine(fs, seconds=0.5, amp=LEVEL, f0=1000.0):
    n = int(fs * seconds)
    return amp * np.sin(2 * np.pi * f0 * np.arange(n) / fs)


def pink(fs, seconds=1.0, rms=LEVEL, seed=1234):
    """Pink noise, 20 Hz to 20 kHz, scaled to an RMS level."""
    n = int(fs * seconds)
    rng = np.random.default_rng(seed)
    X = np.fft.rfft(rng.standard_normal(n))
    f = np.fft.rfftfreq(n, 1 / fs)
    shape = np.zeros_like(f)
    band = (f >= 20) & (f <= 20000)
    shape[band] = 1 / np.sqrt(f[band])
    x = np.fft.irfft(X * shape, n)
    return x * rms / np.sqrt(np.mean(x ** 2))


def level_db(y, ref):
    return 20 * np.log10(np.sqrt(np.mean(y ** 2, axis=-1)) / np.sqrt(np.mean(ref ** 2)))


def stage_levels(process, makeup_db, fs, drives=DRIVES, signals=None):
    """process(batch (m, n) float64) -> batch.  Returns (sine_db, pink_db):
    output level minus input level, in dB, per drive, over the second half
    of each signal (after the stage has settled)."""
    out = []
    for sig in signals or (sine(fs), pink(fs)):
        Y = process(drives[:, None] * sig[None, :])
        m = 10 ** (np.array([makeup_db(d) for d in drives]) / 20)
        h = sig.shape[0] // 2
        out.append(level_db(Y[:, h:] * m[:, None], sig[h:]))
    return out[0], out[1]
