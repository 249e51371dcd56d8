// The chroma shift over the vectors of x86_vectors-inl.h, written once and
// compiled once per level (chroma_shift_sse2.cpp, chroma_shift_avx2.cpp).
// Each output pairs its four source samples as (s0, s1) and (s2, s3) and
// multiply-adds them with the taps (t0, t1) and (t2, t3): the same exact
// 32-bit sums as the portable form, rounded and saturated as it does.
//
// Included only by chroma_shift_simd.inc, inside the level's region and
// namespace.

using Widest = Vec<kWidestPositions>;
constexpr int kLanes = static_cast<int>(sizeof(Widest) / sizeof(int16_t));

// Saturate16((t0 a + t1 b + t2 c + t3 d + 8192) >> 14) per lane. The
// interleaves work within 128-bit halves, and so does the pack that puts
// the low and high sums back in order.
inline Widest Interpolate(Widest a, Widest b, Widest c, Widest d, const ShiftTaps& taps) {
    const Widest t01 = PairPattern<Widest>(taps.taps[0], taps.taps[1]);
    const Widest t23 = PairPattern<Widest>(taps.taps[2], taps.taps[3]);
    const Widest half = Splat32<Widest>(1 << (kShiftTapBits - 1));
    const Widest lo = Add32(Add32(MulAdd(ZipLo16(a, b), t01), MulAdd(ZipLo16(c, d), t23)), half);
    const Widest hi = Add32(Add32(MulAdd(ZipHi16(a, b), t01), MulAdd(ZipHi16(c, d), t23)), half);
    return PackSat32(ShiftRight32<kShiftTapBits>(lo), ShiftRight32<kShiftTapBits>(hi));
}

void ShiftLine(int16_t* dst, const int16_t* src, int n, const ShiftTaps& taps) {
    if (n <= 0) return;
    int inFrom = 0, inTo = 0;
    ShiftInterior(n, taps, inFrom, inTo);
    int k = inFrom;
    for (; k + kLanes <= inTo; k += kLanes) {
        const int16_t* s = src + (k + taps.whole - 1);
        const Widest v = Interpolate(Load<kWidestPositions>(s), Load<kWidestPositions>(s + 1), Load<kWidestPositions>(s + 2),
                                     Load<kWidestPositions>(s + 3), taps);
        Store<kWidestPositions>(dst + k, v);
    }
    ShiftLinePart(dst, src, n, taps, 0, inFrom);
    ShiftLinePart(dst, src, n, taps, k, n);
}

void BlendFourLines(int16_t* dst, const int16_t* const lines[4], int n, const ShiftTaps& taps) {
    int k = 0;
    for (; k + kLanes <= n; k += kLanes) {
        const Widest v = Interpolate(Load<kWidestPositions>(lines[0] + k), Load<kWidestPositions>(lines[1] + k),
                                     Load<kWidestPositions>(lines[2] + k), Load<kWidestPositions>(lines[3] + k), taps);
        Store<kWidestPositions>(dst + k, v);
    }
    if (k < n) {
        const int16_t* const rest[4] = {lines[0] + k, lines[1] + k, lines[2] + k, lines[3] + k};
        trelvane::BlendFourLines(dst + k, rest, n - k, taps);
    }
}
