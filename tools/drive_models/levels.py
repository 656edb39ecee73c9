"""Level measurements of the whole drive stage (model, then the plug-in's make-up):
input x -> model(drive * x) -> make-up gain -> compared with x."""
import numpy as np

DRIVES = np.array([0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0])
LEVEL = 10 ** (-18 / 20)


def sine(fs, seconds=0.5, amp=LEVEL, f0=1000.0):
    n = int(fs * seconds)
    return amp * np.sin(2 * np.pi * f0 * np.arange(n) / fs)


def pink(fs, seconds=1.0, rms=LEVEL, seed=1234):
    n = int(fs * seconds)
    rng = np.random.default_rng(seed)
    X = np.fft.rfft(rng.standard_normal(n))
    f = np.fft.rfftfreq(n, 1 / fs)
    shape = np.zeros_like(f)
    band = (f >= 20) & (f <= 20000)
    shape[band] = 1 / np.sqrt(f[band])
    x = np.fft.irfft(X * shape, n)
    return x * rms / np.sqrt(np.mean(x ** 2))


def stage_levels(process, makeup_db, fs, drives=DRIVES, signals=None):
    """process(batch (m, n) float64) -> batch.  Returns (sine_db, pink_db):
    output level minus input level, in dB, per drive.  signals: the sine and
    the pink noise to use instead of the standard ones."""
    out = []
    for sig in signals or (sine(fs), pink(fs)):
        X = drives[:, None] * sig[None, :]
        Y = process(X)
        m = 10 ** (np.array([makeup_db(d) for d in drives]) / 20)
        h = sig.shape[0] // 2  # settle: measure the second half
        ro = np.sqrt(np.mean((Y[:, h:] * m[:, None]) ** 2, axis=1))
        ri = np.sqrt(np.mean(sig[h:] ** 2))
        out.append(20 * np.log10(ro / ri))
    return out[0], out[1]
