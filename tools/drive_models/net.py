"""The plug-in's drive network as a torch module, and model-file export/import."""
import json
import numpy as np
import torch
from torch import nn

import model_json as MJ
from config import RATE_FS  # noqa: F401  (re-exported)



class DriveNet(nn.Module):
    """rec: LSTM(1 -> 40), lin: Linear(40 -> 1); output = lin(h) + input.

    in_scale multiplies the recurrent layer's input (not the skip path).  A
    saturator with 12-20 dB of gain that clips near -20 dBFS needs input
    weights of 10-25, and Adam moves a weight by about its step size per step:
    thousands of steps from a small start.  Training with a fixed scale and
    folding it into the input weights at export (folded()) leaves the network
    and the model file as they are."""

    def __init__(self, in_scale=1.0):
        super().__init__()
        self.rec = nn.LSTM(1, MJ.HIDDEN, batch_first=True)
        self.lin = nn.Linear(MJ.HIDDEN, 1)
        self.in_scale = float(in_scale)

    def forward(self, x, state=None):
        # x: (batch, time, 1)
        h, state = self.rec(x * self.in_scale if self.in_scale != 1.0 else x, state)
        return self.lin(h) + x, state

    def folded(self):
        """The same network with in_scale 1: the scale moved into the input weights."""
        out = DriveNet()
        out.load_state_dict(self.state_dict())
        with torch.no_grad():
            out.rec.weight_ih_l0.mul_(self.in_scale)
        return out


def to_state(net):
    sd = net.folded().state_dict()
    return {k: sd[k].detach().cpu().float().tolist() for k in MJ.KEYS}


def export(net, path):
    text = MJ.dumps(to_state(net))
    MJ.validate(text)
    with open(path, "w") as f:
        f.write(text)
    return text


def load(path):
    with open(path) as f:
        doc = MJ.validate(f.read())
    net = DriveNet()
    sd = {k: torch.tensor(v, dtype=torch.float32) for k, v in doc["state_dict"].items()}
    net.load_state_dict(sd)
    return net


@torch.no_grad()
def run(net, x, chunk=1 << 16):
    """Runs net over x (numpy (batch, n) or (n,)) from the zero state, float32."""
    x = np.asarray(x, dtype=np.float32)
    one = x.ndim == 1
    if one:
        x = x[None]
    out = np.empty_like(x)
    state = None
    for i in range(0, x.shape[1], chunk):
        xt = torch.from_numpy(np.ascontiguousarray(x[:, i:i + chunk]))[..., None]
        y, state = net(xt, state)
        out[:, i:i + chunk] = y[..., 0].numpy()
    return out[0] if one else out


def settle_bias(net, fs):
    """Shifts lin.bias so that silence from the zero state settles to 0 (the
    network's resting output; the plug-in's high-pass removes it anyway, but
    an offset would move the level of the dry/wet mix)."""
    y = run(net, np.zeros(int(fs), np.float32))
    with torch.no_grad():
        net.lin.bias -= float(y[-1])


# The plug-in's activation functions (rational polynomials; the plug-in takes
# 1/sqrt with a reciprocal-square-root estimate and one Newton step, which is
# within a few float ulps of the exact value used here).
_C = (0.16676994, 0.008181999, 0.00024315329)
_D = (0.020850368, 0.0002551745, 1.9080537e-6)


def plugin_tanh(x):
    x = x.clamp(-1000.0, 1000.0)
    x2 = x * x
    q = x * (1.0 + x2 * (_C[0] + x2 * (_C[1] + x2 * _C[2])))
    return q * torch.rsqrt(q * q + 1.0)


def plugin_sigmoid(x):
    x = x.clamp(-1000.0, 1000.0)
    x2 = x * x
    p = x * (0.5 + x2 * (_D[0] + x2 * (_D[1] + x2 * _D[2])))
    return 0.5 + (p * 0.5) * torch.rsqrt(p * p + 1.0)


@torch.no_grad()
def run_plugin_activations(net, x):
    """Runs net over x (numpy (n,)) from the zero state in float32, step by
    step with the plug-in's activation functions instead of torch's exact
    tanh and logistic: the network exactly as the plug-in defines it."""
    H = MJ.HIDDEN
    net = net.folded()
    w_ih = net.rec.weight_ih_l0[:, 0]
    w_hh = net.rec.weight_hh_l0
    b = net.rec.bias_ih_l0 + net.rec.bias_hh_l0
    h = torch.zeros(H)
    c = torch.zeros(H)
    xs = torch.from_numpy(np.asarray(x, dtype=np.float32))
    out = np.empty(len(xs), np.float32)
    for n, xv in enumerate(xs):
        z = w_hh @ h + b + w_ih * xv
        i, f, g, o = z[:H], z[H:2 * H], z[2 * H:3 * H], z[3 * H:]
        c = plugin_tanh(g) * plugin_sigmoid(i) + plugin_sigmoid(f) * c
        h = plugin_tanh(c) * plugin_sigmoid(o)
        out[n] = float(net.lin(h)[0] + xv)
    return out

