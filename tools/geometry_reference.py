#!/usr/bin/env python3
"""An independent, exact model of the geometry arithmetic, and its case file.

The C++ geometry rounds to binary32 at fixed points and carries everything in
between in the x87 extended format. A compiler that narrows, reassociates or
fuses an expression changes results silently, so this script recomputes them
with exact rational arithmetic (fractions.Fraction) and explicit roundings:

- binary32: 24-bit significand, round to nearest with ties to even,
  subnormals down to 2**-149, overflow to infinity;
- extended: 64-bit significand, ties to even. Its exponent range is treated as
  unbounded. That is exact here: every quantity the geometry forms from
  binary32 inputs (a square of a difference of two floats, a product of two
  floats, a quotient by a float) lies between 2**-300 and 2**260, far inside
  the format's normal range (2**-16382 to 2**16384);
- the square root: correctly rounded to binary32, by integer square roots;
- infinities, signed zeros and NaN propagate as IEEE 754 says.

The functions modelled are `dist`, the cosine of `Points2Angle` before its
clamp (the arc cosine is the system library's and is not modelled), the clamp
decision, and `pl_h`.

Usage (from the repository root):

    python3 tools/geometry_reference.py --write tests/data/geometry_reference.txt
        regenerates the case file (deterministic: same bytes on every run);
    python3 tools/geometry_reference.py --check tests/data/geometry_reference.txt
        checks the rounding primitives against the machine's own arithmetic
        (binary32 and binary64 through struct, extended through libm's fmal),
        then regenerates the cases in memory and compares them with the file.

Standard library only.
"""

import argparse
import ctypes
import ctypes.util
import math
import struct
import sys
from fractions import Fraction

# ---------------------------------------------------------------------------
# Values: a finite rational with a sign for zero, an infinity, or NaN.


class Val:
    """One IEEE value. `q` is the exact value of a finite number; `neg` is
    its sign (the only way to tell -0 from +0) and the sign of an infinity."""

    __slots__ = ("kind", "q", "neg")

    def __init__(self, kind, q=Fraction(0), neg=False):
        self.kind = kind  # "fin", "inf" or "nan"
        self.q = q
        self.neg = neg

    def is_nan(self):
        return self.kind == "nan"

    def is_zero(self):
        return self.kind == "fin" and self.q == 0

    def __repr__(self):
        if self.kind == "nan":
            return "NaN"
        if self.kind == "inf":
            return "-inf" if self.neg else "+inf"
        if self.q == 0:
            return "-0" if self.neg else "+0"
        return repr(float(self.q))


NAN = Val("nan")


def fin(q, neg=None):
    """A finite value; a zero is +0 unless `neg` says otherwise."""
    if not isinstance(q, Fraction):
        q = Fraction(q)
    return Val("fin", q, (q < 0) if neg is None else neg)


def inf(neg):
    return Val("inf", neg=neg)


def negate(x):
    if x.kind == "nan":
        return NAN
    if x.kind == "inf":
        return inf(not x.neg)
    return Val("fin", -x.q, not x.neg)


# Exact operations (IEEE special cases included); rounding is separate.


def exact_add(x, y):
    if x.is_nan() or y.is_nan():
        return NAN
    if x.kind == "inf" or y.kind == "inf":
        if x.kind == "inf" and y.kind == "inf" and x.neg != y.neg:
            return NAN
        return x if x.kind == "inf" else y
    total = x.q + y.q
    if total != 0:
        return fin(total)
    if x.q == 0 and y.q == 0:
        # -0 + -0 is -0; any other sum of zeros is +0.
        return fin(0, x.neg and y.neg)
    return fin(0, False)  # exact cancellation gives +0 when rounding to nearest


def exact_sub(x, y):
    return exact_add(x, negate(y))


def exact_mul(x, y):
    if x.is_nan() or y.is_nan():
        return NAN
    neg = x.neg != y.neg
    if x.kind == "inf" or y.kind == "inf":
        if x.is_zero() or y.is_zero():
            return NAN
        return inf(neg)
    return fin(x.q * y.q, neg)


def exact_div(x, y):
    if x.is_nan() or y.is_nan():
        return NAN
    neg = x.neg != y.neg
    if x.kind == "inf":
        return NAN if y.kind == "inf" else inf(neg)
    if y.kind == "inf":
        return fin(0, neg)
    if y.q == 0:
        return NAN if x.q == 0 else inf(neg)
    return fin(x.q / y.q, neg)


# ---------------------------------------------------------------------------
# Rounding to a binary format.


def floor_log2(q):
    """The e with 2**e <= q < 2**(e+1), for a positive rational q."""
    n, d = q.numerator, q.denominator
    e = n.bit_length() - d.bit_length()
    if e >= 0:
        if n < (d << e):
            e -= 1
    elif (n << -e) < d:
        e -= 1
    return e


def dyadic(m, e):
    """m * 2**e as a Fraction."""
    return Fraction(m << e) if e >= 0 else Fraction(m, 1 << -e)


def round_rational(q, precision, min_quantum):
    """q rounded to `precision` significant bits, ties to even; the quantum
    (the value of the last place) never goes below 2**min_quantum, which is
    what gives subnormals. min_quantum None: unbounded exponent."""
    if q == 0:
        return q
    sign = -1 if q < 0 else 1
    a = abs(q)
    quantum = floor_log2(a) - (precision - 1)
    if min_quantum is not None and quantum < min_quantum:
        quantum = min_quantum
    n, d = a.numerator, a.denominator
    if quantum >= 0:
        d <<= quantum
    else:
        n <<= -quantum
    whole, rest = divmod(n, d)
    if 2 * rest > d or (2 * rest == d and whole & 1):
        whole += 1
    return dyadic(sign * whole, quantum)


class Format:
    def __init__(self, name, precision, min_quantum, overflow_at):
        self.name = name
        self.precision = precision
        self.min_quantum = min_quantum
        self.overflow_at = overflow_at  # 2**emax+1; None: never overflows

    def round(self, x):
        if x.kind != "fin":
            return x
        if x.q == 0:
            return x
        r = round_rational(x.q, self.precision, self.min_quantum)
        if self.overflow_at is not None and abs(r) >= self.overflow_at:
            return inf(x.q < 0)
        # A tiny value that rounds to zero keeps its sign.
        return fin(r, x.q < 0)


F32 = Format("binary32", 24, -149, Fraction(2) ** 128)
F64 = Format("binary64", 53, -1074, Fraction(2) ** 1024)
EXT = Format("extended", 64, None, None)

# Extended-precision operations: the exact result rounded once to 64 bits.


def x_add(x, y):
    return EXT.round(exact_add(x, y))


def x_sub(x, y):
    return EXT.round(exact_sub(x, y))


def x_mul(x, y):
    return EXT.round(exact_mul(x, y))


def x_div(x, y):
    return EXT.round(exact_div(x, y))


def f32(x):
    return F32.round(x)


def isqrt_floor_rational(q, shift):
    """floor(sqrt(q) * 2**shift) and whether that is exact, for q >= 0."""
    n, d = q.numerator, q.denominator
    scaled_n = n << (2 * shift) if shift >= 0 else n
    scaled_d = d if shift >= 0 else d << (-2 * shift)
    t, rest = divmod(scaled_n, scaled_d)
    root = math.isqrt(t)
    exact = rest == 0 and root * root == t
    return root, exact


def sqrt_f32(x):
    """The correctly rounded binary32 square root of x."""
    if x.is_nan():
        return NAN
    if x.kind == "inf":
        return NAN if x.neg else x
    if x.q == 0:
        return x  # sqrt(-0) is -0
    if x.q < 0:
        return NAN
    # A root of a positive finite float is always a normal float, so only
    # the precision matters. Take 2 guard bits beyond 24 and a sticky bit.
    e = floor_log2(x.q) // 2  # 2**e <= sqrt(q) < 2**(e+2)
    shift = 26 - e + 1
    root, exact = isqrt_floor_rational(x.q, shift)
    drop = root.bit_length() - 24
    kept, low = root >> drop, root & ((1 << drop) - 1)
    half = 1 << (drop - 1)
    if low > half or (low == half and (not exact or kept & 1)):
        kept += 1
    return fin(dyadic(kept, drop - shift))


# ---------------------------------------------------------------------------
# binary32 bit patterns.


def to_bits(x):
    """The binary32 pattern of a value that is already representable."""
    sign = 0x80000000 if x.neg else 0
    if x.kind == "nan":
        return 0x7FC00000
    if x.kind == "inf":
        return sign | 0x7F800000
    a = abs(x.q)
    if a == 0:
        return sign
    e = floor_log2(a)
    if e < -126:
        mant = a * 2**149
        assert mant.denominator == 1 and mant < 2**23
        return sign | int(mant)
    mant = a * Fraction(2) ** (23 - e)
    assert mant.denominator == 1 and 2**23 <= mant < 2**24 and e <= 127
    return sign | ((e + 127) << 23) | (int(mant) - 2**23)


def from_bits(pattern):
    neg = bool(pattern & 0x80000000)
    exponent = (pattern >> 23) & 0xFF
    mant = pattern & 0x7FFFFF
    if exponent == 0xFF:
        return NAN if mant else inf(neg)
    if exponent == 0:
        q = Fraction(mant, 2**149)
    else:
        q = Fraction(mant + 2**23) * Fraction(2) ** (exponent - 150)
    return fin(-q if neg else q, neg)


def decimal_coordinate(text):
    """A coordinate as the reader makes it: the decimal text converted to the
    nearest double, then rounded to float."""
    return f32(F64.round(fin(Fraction(text))))


# ---------------------------------------------------------------------------
# The geometry, from the description of each step.

ZERO = fin(0)


def dist(first, second):
    """Differences second - first in extended precision (not rounded to
    float); a running sum of their squares rounded to float after each term;
    the float square root of that sum."""
    d = [x_sub(second[i], first[i]) for i in range(3)]
    s = f32(x_mul(d[0], d[0]))
    s = f32(x_add(s, x_mul(d[1], d[1])))
    s = f32(x_add(s, x_mul(d[2], d[2])))
    return sqrt_f32(s)


def squared_side(p, q):
    """Differences p - q each rounded to float; the sum of their squares,
    x, y, z from the left in extended precision, rounded once to float."""
    d = [f32(x_sub(p[i], q[i])) for i in range(3)]
    total = x_mul(d[0], d[0])
    total = x_add(total, x_mul(d[1], d[1]))
    total = x_add(total, x_mul(d[2], d[2]))
    return f32(total)


def cosine(first, vertex, third):
    """The cosine k of Points2Angle before the clamp (steps 1 to 6)."""
    a = squared_side(first, vertex)
    b = squared_side(vertex, third)
    c = squared_side(third, first)
    n = f32(x_sub(x_add(a, b), c))
    r = sqrt_f32(f32(x_mul(a, b)))
    return f32(x_div(n, x_mul(fin(2), r)))


U = f32(x_add(fin(1), from_bits(0x38D1B717)))  # 1 + Extra in float
assert to_bits(U) == 0x3F800347


def clamp_class(k):
    """What the clamp does with k: "keep" (unchanged, NaN included),
    "to+1", "to-1", or "fatal" (beyond the tolerance). A cosine exactly at
    +-U is clamped too: the caller wants an angle, and the bound is the
    tolerance itself."""
    if k.is_nan():
        return "keep"
    if k.kind == "inf":
        return "fatal"
    q, u = k.q, U.q
    if 1 < q <= u:
        return "to+1"
    if -u <= q < -1:
        return "to-1"
    if q > u or q < -u:
        return "fatal"
    return "keep"


def pl_h(c, n, ca):
    """The amide hydrogen of N from the previous C and the CA."""
    l1 = dist(c, n)
    l2 = dist(ca, n)
    u1 = [f32(x_div(x_sub(n[i], c[i]), l1)) for i in range(3)]
    u2 = [f32(x_div(x_sub(n[i], ca[i]), l2)) for i in range(3)]
    s = [f32(x_add(u1[i], u2[i])) for i in range(3)]
    length = dist([ZERO, ZERO, ZERO], s)
    return [f32(x_add(n[i], f32(x_div(s[i], length)))) for i in range(3)]


# ---------------------------------------------------------------------------
# Deterministic cases. The generator is its own: Python's `random` promises
# a stable stream only for random(), and floats must not enter here anyway.


class SplitMix64:
    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFFFFFFFFFF

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & 0xFFFFFFFFFFFFFFFF
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & 0xFFFFFFFFFFFFFFFF
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & 0xFFFFFFFFFFFFFFFF
        return z ^ (z >> 31)

    def below(self, n):
        return self.next() % n

    def between(self, lo, hi):
        """An integer from lo to hi inclusive."""
        return lo + self.below(hi - lo + 1)

    def sign(self):
        return -1 if self.next() & 1 else 1

    def chance(self, percent):
        return self.below(100) < percent


def float_from_parts(sign, significand, exponent):
    """sign * significand * 2**exponent rounded to float."""
    return f32(fin(Fraction(sign * significand) * Fraction(2) ** exponent))


def random_magnitude(rng, lo_exp, hi_exp):
    """A float with a random 24-bit significand and a binary exponent from
    lo_exp to hi_exp, with a random sign."""
    significand = rng.between(2**23, 2**24 - 1)
    return float_from_parts(rng.sign(), significand, rng.between(lo_exp, hi_exp) - 23)


def thousandths_text(m):
    """The 3-decimal text of m / 1000."""
    return f"{'-' if m < 0 else ''}{abs(m) // 1000}.{abs(m) % 1000:03d}"


def decimal_text(rng, thousandths):
    """A 3-decimal coordinate text within +-thousandths/1000."""
    return thousandths_text(rng.between(-thousandths, thousandths))


def shifted(point, offset):
    """point + offset for each axis, rounded to float."""
    return [f32(x_add(point[i], offset[i])) for i in range(3)]


def gen_protein(rng):
    """Three unrelated points with 3-decimal coordinates within +-999."""
    return [[decimal_coordinate(decimal_text(rng, 999999)) for _ in range(3)] for _ in range(3)]


def gen_backbone(rng):
    """C, N, CA (or N, H, O) a bond apart near a centre within +-999, all
    3-decimal coordinates, as a real structure gives them."""
    centre = [rng.between(-999000, 999000) for _ in range(3)]

    def near(spread):
        return [
            decimal_coordinate(thousandths_text(centre[i] + rng.between(-spread, spread)))
            for i in range(3)
        ]

    return [near(1500), [decimal_coordinate(thousandths_text(v)) for v in centre], near(3000)]


def gen_wide(rng):
    """Coordinates of wildly different magnitudes in one case, so that the
    differences and sums lose bits even in extended precision: each of its
    own magnitude from about 1e-30 to 1e30 (most squares then overflow
    float), the same below 1e18 (all squares fit), or one large value per
    axis shared by the points with perturbations from 1e-30 up."""
    pick = rng.below(3)
    if pick == 0:
        return [[random_magnitude(rng, -100, 99) for _ in range(3)] for _ in range(3)]
    if pick == 1:
        return [[random_magnitude(rng, -100, 59) for _ in range(3)] for _ in range(3)]
    base = [random_magnitude(rng, -20, 59) for _ in range(3)]
    return [
        [base[i] if rng.chance(25) else f32(x_add(base[i], random_magnitude(rng, -100, 20)))
         for i in range(3)]
        for _ in range(3)
    ]


def gen_huge(rng):
    """Magnitudes from 1e19 to 3e38, where float overflows but extended does
    not: unrelated points (their squares overflow), or points near one huge
    centre, one to millions of float steps away, so that some sides fit
    in float and others do not."""
    if rng.chance(40):
        return [[random_magnitude(rng, 63, 127) for _ in range(3)] for _ in range(3)]
    exponent = rng.between(63, 80)
    centre = [random_magnitude(rng, exponent, exponent) for _ in range(3)]
    # Sides of 2**50 to 2**66 (squares below or just beyond the float
    # range), but never below the centre's float step.
    side = max(rng.between(50, 66), exponent - 20)
    return [
        shifted(centre, [random_magnitude(rng, side - 3, side) for _ in range(3)])
        for _ in range(3)
    ]


def subnormal_or_zero(rng):
    if rng.chance(10):
        return fin(0, rng.chance(50))
    return from_bits((0x80000000 if rng.chance(50) else 0) | rng.between(1, 0x7FFFFF))


def gen_subnormal(rng):
    """Subnormals: coordinates that are subnormal, zero or the smallest
    normals (every square underflows); sides of about 1e-20 (subnormal
    squares, a * b underflows to 0); a short side with a subnormal square
    beside a normal one; or subnormal and zero axes beside normal ones (unit
    vectors and hydrogens with subnormal components)."""
    pick = rng.below(4)
    if pick == 0:
        return [
            [random_magnitude(rng, -126, -120) if rng.chance(10) else subnormal_or_zero(rng)
             for _ in range(3)]
            for _ in range(3)
        ]
    if pick == 3:
        normal_axis = rng.below(3)
        return [
            [decimal_coordinate(decimal_text(rng, 9999)) if i == normal_axis or rng.chance(20)
             else subnormal_or_zero(rng) for i in range(3)]
            for _ in range(3)
        ]
    vertex = [subnormal_or_zero(rng) for _ in range(3)]
    near = [shifted(vertex, [random_magnitude(rng, -70, -64) for _ in range(3)]) for _ in range(2)]
    if pick == 2:
        near[1] = shifted(vertex, [random_magnitude(rng, -30, 2) for _ in range(3)])
    return [near[0], vertex, near[1]] if rng.chance(50) else [near[1], vertex, near[0]]


def gen_collinear(rng):
    """Three points almost on one line, with very unequal sides, so that the
    rounded cosine lands near +-1 and often beyond it. `through` puts the
    vertex between the ends (cosine near -1)."""
    vertex = [decimal_coordinate(decimal_text(rng, 999999)) for _ in range(3)]
    direction = [Fraction(rng.between(-1000, 1000), 1000) for _ in range(3)]
    if all(v == 0 for v in direction):
        direction[0] = Fraction(1)
    through = rng.chance(50)
    long_side = Fraction(rng.between(1, 1000)) * Fraction(10) ** rng.between(0, 2)
    short_side = long_side / (Fraction(10) ** rng.between(1, 5)) / rng.between(1, 9)

    def along(t):
        return [f32(fin(vertex[i].q + t * direction[i])) for i in range(3)]

    first = along(long_side)
    third = along(-short_side if through else short_side)
    return [first, vertex, third] if rng.chance(50) else [third, vertex, first]


def gen_coincident(rng):
    """An end point within a few float steps of the vertex, the other far:
    the short side's rounding dominates the cosine, or the side vanishes."""
    vertex = [random_magnitude(rng, -10, 10) for _ in range(3)]
    close = []
    for i in range(3):
        step = rng.between(-3, 3)
        close.append(_nudge(vertex[i], step))
    far = shifted(vertex, [random_magnitude(rng, -5, 12) for _ in range(3)])
    return [close, vertex, far] if rng.chance(50) else [far, vertex, close]


def _nudge(x, steps):
    """The float `steps` units in the last place away from x."""
    pattern = to_bits(x)
    if pattern & 0x80000000:
        steps = -steps
    return from_bits((pattern + steps) & 0xFFFFFFFF)


def order_cases():
    """Sides whose sum of squares depends on the grouping. With differences
    (1 + 2**-23, 2**-12 - 2**-35, 2**-32 - 2**-56) the exact sum lies
    2**-64 + 2**-70 - 2**-87 above a float midpoint: added x, y, z from the
    left, the extended sums drop both small parts and land on the midpoint
    (ties to even: down); adding the two small squares first keeps them
    (up). Each of the six axis orders is put on each of the three sides, so
    that every grouping but the left one, and a single rounding of the exact
    sum, gives another float on some case."""
    values = (
        Fraction(1) + Fraction(1, 2**23),
        Fraction(1, 2**12) - Fraction(1, 2**35),
        Fraction(1, 2**32) - Fraction(1, 2**56),
    )
    orders = ((0, 1, 2), (0, 2, 1), (1, 0, 2), (1, 2, 0), (2, 0, 1), (2, 1, 0))
    differences = [[values[order.index(axis)] for axis in range(3)] for order in orders]
    _assert_groupings_differ(differences)
    other = [Fraction(1, 4), Fraction(-3, 2), Fraction(5, 8)]
    origin = [Fraction(0)] * 3
    cases = []
    for d in differences:
        # The constructed side is first - vertex, vertex - third, or
        # third - first; every coordinate is a float, so it is exact.
        for first, vertex, third in (
            (d, origin, other),
            (other, origin, [-v for v in d]),
            (origin, other, d),
        ):
            points = [[f32(fin(v)) for v in p] for p in (first, vertex, third)]
            assert [[v.q for v in p] for p in points] == [first, vertex, third]
            cases.append(("order", points))
    for precision in NARROWER_OR_WIDER:
        reference = [to_bits(cosine(*p)) for _, p in cases]
        with extended_precision(precision):
            assert reference != [to_bits(cosine(*p)) for _, p in cases], precision
    return cases


def _assert_groupings_differ(differences):
    def squares(d):
        return [x_mul(fin(v), fin(v)) for v in d]

    groupings = {
        "x + (y + z)": lambda q: f32(x_add(q[0], x_add(q[1], q[2]))),
        "(x + z) + y": lambda q: f32(x_add(x_add(q[0], q[2]), q[1])),
        "exact": lambda q: f32(exact_add(exact_add(q[0], q[1]), q[2])),
    }
    for name, grouping in groupings.items():
        assert any(
            squared_side([fin(v) for v in d], [ZERO] * 3).q != grouping(squares(d)).q
            for d in differences
        ), name


class extended_precision:
    """Within `with extended_precision(p):` the extended format has p bits:
    53 for a compiler whose long double is double, 113 for one with a
    binary128 long double. Used only to prove that chosen cases tell those
    apart; every result written comes from the 64-bit model."""

    def __init__(self, precision):
        self.precision = precision

    def __enter__(self):
        self.saved, EXT.precision = EXT.precision, self.precision

    def __exit__(self, *exc):
        EXT.precision = self.saved


NARROWER_OR_WIDER = (53, 113)


def differs_under(precision, fn, *args):
    """Whether fn gives other bits with a `precision`-bit extended format
    than with the 64-bit one."""
    reference = [to_bits(v) for v in _as_list(fn(*args))]
    with extended_precision(precision):
        return [to_bits(v) for v in _as_list(fn(*args))] != reference


def _as_list(x):
    return x if isinstance(x, list) else [x]


def precision_cases():
    """dist and pl_h cases that a 53-bit or a 113-bit intermediate would
    get wrong. C = -4097 and N = t on one axis: N - C = 4097 + t, and
    4097**2 lies exactly halfway between two floats, so whether t survives
    the subtraction and the square decides the rounding. t = 2**-45 is lost
    in 53 bits and kept in 64; t = 2**-60 is lost in 64 and kept in 113. An
    even square dy**2 on the next axis moves the sum until its two possible
    roundings have square roots that round apart; the first such dy is
    taken, for each axis and each t."""
    ca = [Fraction(3, 2), Fraction(-3, 4), Fraction(1, 2)]
    cases = []
    for t, precision in ((Fraction(1, 2**45), 53), (Fraction(1, 2**60), 113)):
        for axis in range(3):
            for dy in range(2, 400, 2):
                c, n = [Fraction(0)] * 3, [Fraction(0)] * 3
                c[axis], c[(axis + 1) % 3], n[axis] = Fraction(-4097), Fraction(dy), t
                points = [[f32(fin(v)) for v in p] for p in (c, n, ca)]
                if differs_under(precision, dist, points[0], points[1]) and differs_under(
                    precision, pl_h, *points
                ):
                    cases.append(("precision", points))
                    break
            else:
                raise SystemExit(f"no precision case for t = {t}, axis {axis}")
    return cases


EXAMPLES = [
    # Documented examples: a right angle, a straight angle, coinciding ends,
    # the placements of a right angle and of a real C-N-CA geometry, the
    # collinear placement, the two degenerate sides, and negative zeros.
    ("1", "0", "0", "0", "0", "0", "0", "1", "0"),
    ("1", "0", "0", "0", "0", "0", "-1", "0", "0"),
    ("1", "2", "3", "0", "0", "0", "1", "2", "3"),
    ("0", "2", "0", "0", "0", "0", "2", "0", "0"),
    ("-0.55", "1.22", "0", "0", "0", "0", "1.458", "0", "0"),
    ("1", "0", "0", "0", "0", "0", "2", "0", "0"),
    ("-1", "0", "0", "0", "0", "0", "1", "0", "0"),
    ("0", "0", "0", "0", "0", "0", "1", "0", "0"),
    ("0", "1", "0", "1", "0", "0", "1", "0", "0"),
    ("-0", "-0", "-0", "0", "0", "0", "3", "4", "0"),
]


def evaluate(points):
    p0, p1, p2 = points
    k = cosine(p0, p1, p2)
    return {
        "dist": [dist(p0, p1), dist(p1, p2), dist(p2, p0)],
        "k": k,
        "clamp": clamp_class(k),
        "h": pl_h(p0, p1, p2),
    }


def case_line(tag, points, result):
    words = [tag]
    words += [f"{to_bits(v):08X}" for p in points for v in p]
    words += [f"{to_bits(v):08X}" for v in result["dist"]]
    words.append(f"{to_bits(result['k']):08X}")
    words.append(result["clamp"])
    words += [f"{to_bits(v):08X}" for v in result["h"]]
    return " ".join(words)


HEADER = """\
# Exact reference results of the geometry arithmetic, one case a line.
# Written by tools/geometry_reference.py; regenerate, never edit by hand:
#   python3 tools/geometry_reference.py --write tests/data/geometry_reference.txt
# Columns, binary32 bit patterns in hex:
#   tag  P0 x y z  P1 x y z  P2 x y z
#   dist(P0,P1) dist(P1,P2) dist(P2,P0)
#   k = cosine at P1 of P0-P1-P2 before the clamp  clamp = keep|to+1|to-1|fatal
#   pl_h(C = P0, N = P1, CA = P2) x y z
# A NaN result is written as 7FC00000: compare only that it is a NaN.
"""

# Cases per kind; then the clamp classes that the near-collinear and the
# near-coincident searches must supply, at least this often each.
COUNTS = [
    ("protein", gen_protein, 400),
    ("backbone", gen_backbone, 600),
    ("wide", gen_wide, 400),
    ("huge", gen_huge, 300),
    ("subnormal", gen_subnormal, 300),
]
COLLINEAR_QUOTA = {"keep": 100, "to+1": 100, "to-1": 100, "fatal": 100}
COINCIDENT_QUOTA = {"keep": 150, "to+1": 0, "to-1": 0, "fatal": 150}
SEARCH_LIMIT = 20000


def search_classes(tag, generator, rng, quota):
    """Draws cases until each clamp class has its quota; each class keeps
    only its first `quota` cases. Exact hits of +-U are kept on top."""
    need = dict(quota)
    kept = []
    for _ in range(SEARCH_LIMIT):
        if not any(need.values()):
            break
        points = generator(rng)
        k = cosine(*points)
        cls = clamp_class(k)
        at_bound = k.kind == "fin" and abs(k.q) == U.q
        if need[cls] > 0 or at_bound:
            if not at_bound:
                need[cls] -= 1
            kept.append(("bound" if at_bound else tag, points))
    missing = {c: n for c, n in need.items() if n}
    if missing:
        raise SystemExit(f"{tag}: the search found too few cases: {missing}")
    return kept


def bound_cases():
    """Cosines exactly at +U and -U: near-collinear triples whose rounding
    error is about Extra, found by a bounded search on two fixed seeds."""
    found = []
    for seed, through in ((0xB0B0, False), (0xB0B1, True)):
        rng = SplitMix64(seed)
        for _ in range(SEARCH_LIMIT):
            vertex = [decimal_coordinate(decimal_text(rng, 99999)) for _ in range(3)]
            direction = [Fraction(rng.between(1, 1000), 1000) for _ in range(3)]
            long_side = Fraction(rng.between(500, 900))
            short_side = long_side / rng.between(1000, 4000)
            first = [f32(fin(vertex[i].q + long_side * direction[i])) for i in range(3)]
            t = -short_side if through else short_side
            third = [f32(fin(vertex[i].q + t * direction[i])) for i in range(3)]
            k = cosine(first, vertex, third)
            if k.kind == "fin" and abs(k.q) == U.q:
                found.append(("bound", [first, vertex, third]))
                break
        else:
            raise SystemExit(f"no cosine at the bound for seed {seed:#x}")
    return found


def generate():
    cases = []
    for text in EXAMPLES:
        coords = [decimal_coordinate(t) if t != "-0" else fin(0, True) for t in text]
        cases.append(("example", [coords[0:3], coords[3:6], coords[6:9]]))
    rng = SplitMix64(20240611)
    for tag, generator, count in COUNTS:
        cases += [(tag, generator(rng)) for _ in range(count)]
    cases += search_classes("collinear", gen_collinear, rng, COLLINEAR_QUOTA)
    cases += search_classes("coincident", gen_coincident, rng, COINCIDENT_QUOTA)
    cases += bound_cases()
    cases += order_cases()
    cases += precision_cases()
    lines = [case_line(tag, points, evaluate(points)) for tag, points in cases]
    return HEADER + "\n".join(lines) + "\n"


def check_examples():
    """The documented results that the model must reproduce by itself."""

    def pts(*values):
        v = [decimal_coordinate(str(x)) for x in values]
        return v[0:3], v[3:6], v[6:9]

    assert to_bits(cosine(*pts(1, 0, 0, 0, 0, 0, 0, 1, 0))) == 0x00000000
    assert cosine(*pts(1, 0, 0, 0, 0, 0, -1, 0, 0)).q == -1
    assert cosine(*pts(1, 2, 3, 0, 0, 0, 1, 2, 3)).q == 1
    assert dist(*pts(0, 0, 0, 3, 4, 0, 0, 0, 0)[0:2]).q == 5
    h = pl_h(*pts(0, 2, 0, 0, 0, 0, 2, 0, 0))
    assert [to_bits(v) for v in h] == [0xBF3504F3, 0xBF3504F3, 0]
    h = pl_h(*pts("-0.55", "1.22", 0, 0, 0, 0, "1.458", 0, 0))
    assert [f"{float(v.q):.7f}" for v in h] == ["-0.5426850", "-0.8399363", "0.0000000"]
    assert [float(v.q) for v in pl_h(*pts(1, 0, 0, 0, 0, 0, 2, 0, 0))] == [-1, 0, 0]
    assert all(v.is_nan() for v in pl_h(*pts(-1, 0, 0, 0, 0, 0, 1, 0, 0)))
    assert cosine(*pts(1, 1, 1, 1, 1, 1, 0, 5, 0)).is_nan()


# ---------------------------------------------------------------------------
# Checks of the rounding primitives against the machine's own arithmetic.


def check_against_machine(samples):
    rng = SplitMix64(99)
    for _ in range(samples):
        # binary64 -> binary32 through struct (a C cast), subnormals included.
        pattern = rng.next()
        value = struct.unpack("<d", struct.pack("<Q", pattern))[0]
        if math.isnan(value):
            continue
        mine = f32(fin(Fraction(value), math.copysign(1, value) < 0))
        try:
            machine = struct.unpack("<I", struct.pack("<f", value))[0]
        except OverflowError:
            machine = 0xFF800000 if value < 0 else 0x7F800000
        assert to_bits(mine) == machine, (value, hex(to_bits(mine)), hex(machine))
        # Exact rationals -> binary64: a quotient of two random integers.
        num, den = rng.between(1, 2**80), rng.between(1, 2**70)
        assert F64.round(fin(Fraction(num, den))).q == Fraction(num / den)
        # The float square root: the double root rounded to float is the
        # correctly rounded float root (53 >= 2 * 24 + 2).
        s = from_bits(rng.between(0, 0x7F7FFFFF))
        expect = struct.unpack("<f", struct.pack("<f", math.sqrt(float(s.q))))[0]
        assert sqrt_f32(s).q == Fraction(expect), (s, expect)
    check_extended_against_libm(rng, samples)


class _LongDouble(ctypes.c_longdouble):
    """A subclass, so that ctypes returns the 80-bit value unconverted."""


def _to_long_double(q):
    """The x87 80-bit image of an extended-representable rational."""
    out = _LongDouble()
    raw = bytearray(16)
    if q != 0:
        a = abs(q)
        e = floor_log2(a)
        mant = a * Fraction(2) ** (63 - e)
        assert mant.denominator == 1
        raw[0:8] = int(mant).to_bytes(8, "little")
        raw[8:10] = ((e + 16383) | (0x8000 if q < 0 else 0)).to_bytes(2, "little")
    ctypes.memmove(ctypes.addressof(out), bytes(raw), 16)
    return out


def _from_long_double(value):
    raw = bytes(value)
    mant = int.from_bytes(raw[0:8], "little")
    top = int.from_bytes(raw[8:10], "little")
    q = Fraction(mant) * Fraction(2) ** ((top & 0x7FFF) - 16383 - 63)
    return -q if top & 0x8000 else q


def check_extended_against_libm(rng, samples):
    """fmal(x, y, z) rounds x * y + z once to extended: it checks the
    64-bit rounding, ties included, on exact rationals."""
    name = ctypes.util.find_library("m")
    if ctypes.sizeof(ctypes.c_longdouble) != 16 or name is None:
        print("extended check skipped: no x87 long double here", file=sys.stderr)
        return
    fmal = ctypes.CDLL(name).fmal
    fmal.restype = _LongDouble
    fmal.argtypes = [ctypes.c_longdouble] * 3
    one = Fraction(1)
    ties = [
        (one, one, Fraction(1, 2**64)),  # halfway, even below: stays 1
        (one + Fraction(1, 2**63), one, Fraction(1, 2**64)),  # halfway, odd below
        (one, one, Fraction(3, 2**65)),  # just beyond halfway
    ]
    for _ in range(samples):
        x = EXT.round(fin(Fraction(rng.next() | 1, 2 ** rng.between(0, 120)))).q
        y = EXT.round(fin(Fraction(rng.sign() * rng.next(), 2 ** rng.between(0, 120)))).q
        z = EXT.round(fin(Fraction(rng.sign() * rng.next(), 2 ** rng.between(0, 200)))).q
        ties.append((x, y, z))
    for x, y, z in ties:
        mine = EXT.round(fin(x * y + z)).q
        machine = _from_long_double(fmal(_to_long_double(x), _to_long_double(y), _to_long_double(z)))
        assert mine == machine, (x, y, z)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--write", metavar="FILE", help="write the case file")
    mode.add_argument("--check", metavar="FILE", help="verify the model and the file")
    args = parser.parse_args()
    check_examples()
    if args.write:
        with open(args.write, "w", encoding="ascii", newline="\n") as out:
            out.write(generate())
        return 0
    check_against_machine(3000)
    with open(args.check, encoding="ascii", newline="") as f:
        stored = f.read()
    if stored != generate():
        print(f"{args.check} differs from what the generator writes now", file=sys.stderr)
        return 1
    print(f"{args.check}: up to date")
    return 0


if __name__ == "__main__":
    sys.exit(main())
