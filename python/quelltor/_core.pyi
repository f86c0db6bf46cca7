# Types of the compiled core; quelltor's own functions are the public API.
from typing import Dict, Optional, Tuple

import numpy as np

__version__: str


def hbonds(path: bytes, threads: int) -> Tuple[np.ndarray, Optional[str], str, int]: ...
def read(path: bytes) -> Tuple[Dict[str, np.ndarray], Optional[str], str, int]: ...
def hbonds_from_atoms(
    coord: np.ndarray,
    res_seq: np.ndarray,
    icode: Optional[np.ndarray],
    chain: Optional[np.ndarray],
    atom_name: Optional[np.ndarray],
    res_name: Optional[np.ndarray],
    model: Optional[np.ndarray],
    threads: int,
) -> Tuple[np.ndarray, Optional[str], str, int]: ...
