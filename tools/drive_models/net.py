"""The plug-in's drive network as a torch module, and model-file export/import."""
import json
import numpy as np
import torch
from torch import nn

import model_json as MJ

RATE_FS = {"44": [44100], "48": [48000], "88": [88200], "96": [96000], "192": [176400, 192000]}


class DriveNet(nn.Module):
    """rec: LSTM(1 -> 40), lin: Linear(40 -> 1); output = lin(h) + input."""

    def __init__(self):
        super().__init__()
        self.rec = nn.LSTM(1, MJ.HIDDEN, batch_first=True)
        self.lin = nn.Linear(MJ.HIDDEN, 1)

    def forward(self, x, state=None):
        # x: (batch, time, 1)
        h, state = self.rec(x, state)
        return self.lin(h) + x, state


def to_state(net):
    sd = net.state_dict()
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
