// The packed kernels over the vectors of x86_vectors-inl.h, written once and
// compiled once per level (packed_sse2.cpp, packed_avx2.cpp): the same
// per-lane results as the portable model.
//
// Memory keeps the QuadLine interleave. The gather, the filters, the
// rotations and the blends walk their positions in one way (ForPositions):
// whole vectors of the level's width, then one of two positions where the
// level is wider, then a lone position in the low half. The interpolation
// takes the same steps between its clamped ends, and the AVX2 scatter writes
// eight pixels of a row at a time.
//
// Included only by packed_simd.inc, inside the level's region and namespace.

// step.template operator()<P>(p) over positions 0 .. count-1, P positions at
// a time.
template <class Step>
inline void ForPositions(int count, const Step& step) {
    int p = 0;
    for (; p + kWidestPositions <= count; p += kWidestPositions) {
        step.template operator()<kWidestPositions>(p);
    }
    if constexpr (kWidestPositions > 2) {
        if (p + 2 <= count) {
            step.template operator()<2>(p);
            p += 2;
        }
    }
    if (p < count) step.template operator()<1>(p);
}

template <class V>
inline V Pattern(QuadTapPair c) {
    return PairPattern<V>(c.first, c.second);
}

// Floor-shifts the exact sums of the lower and the upper lane pairs and packs
// them, saturated, back into positions.
template <int Shift, class V>
inline V ShiftPack(V low, V high) {
    return PackSat32(ShiftRight32<Shift>(low), ShiftRight32<Shift>(high));
}

// first * a + second * b per lane, exactly in 32 bits, for the lower lanes
// of each 128-bit half (positions 0 and 2) and for the upper ones (1 and 3).
template <class V>
inline V MulAddLow(V a, V b, V pattern) {
    return MulAdd(ZipLo16(a, b), pattern);
}
template <class V>
inline V MulAddHigh(V a, V b, V pattern) {
    return MulAdd(ZipHi16(a, b), pattern);
}

// ---- Gather and scatter: cb and cr of a pixel moved as one 32-bit unit.

const unsigned char* ChromaBytes(const PIXEL_YC* px) {
    return reinterpret_cast<const unsigned char*>(px) + offsetof(PIXEL_YC, cb);
}

unsigned char* ChromaBytes(PIXEL_YC* px) {
    return reinterpret_cast<unsigned char*>(px) + offsetof(PIXEL_YC, cb);
}

static_assert(offsetof(PIXEL_YC, cr) == offsetof(PIXEL_YC, cb) + 2);
static_assert(sizeof(PIXEL_YC) == 6);

constexpr int L = kQuadLanes;

// The cb of the four rows' pixel in the low 64 bits, their cr in the high 64.
inline V128 ChromaPosition(const PIXEL_YC* const (&rows)[L], int pixel) {
    V128 v[L];
    for (int k = 0; k < L; ++k) {
        int32_t pair;
        __builtin_memcpy(&pair, ChromaBytes(rows[k] + pixel), sizeof pair);
        v[k] = {_mm_cvtsi32_si128(pair)};
    }
    return ZipLo32(ZipLo16(v[0], v[1]), ZipLo16(v[2], v[3]));
}

// The four rows' pixel as ChromaPosition gives it, in a V128; in a V256,
// pixel `pixel` in the low half and pixel `pixel` + 4 in the high half (the
// second pixel's unit broadcast from memory and blended over the first's,
// both loads alone).
inline V128 ChromaPositions(const PIXEL_YC* const (&rows)[L], int pixel, V128) {
    return ChromaPosition(rows, pixel);
}

#if defined(TRELVANE_SIMD_AVX2)
inline V256 ChromaPositions(const PIXEL_YC* const (&rows)[L], int pixel, V256) {
    V256 v[L];
    for (int k = 0; k < L; ++k) {
        int32_t first;
        int32_t second;
        __builtin_memcpy(&first, ChromaBytes(rows[k] + pixel), sizeof first);
        __builtin_memcpy(&second, ChromaBytes(rows[k] + pixel + 4), sizeof second);
        v[k] = Blend32<0x0F>(V256{_mm256_set1_epi32(second)}, V256{_mm256_castsi128_si256(_mm_cvtsi32_si128(first))});
    }
    return ZipLo32(ZipLo16(v[0], v[1]), ZipLo16(v[2], v[3]));
}
#endif

// The 16 edge positions of both lines, all equal to one gathered position.
inline void FillEdge(int16_t* crLine, int16_t* cbLine, V128 position) {
    const V128 cb = ZipLo64(position, position);
    const V128 cr = ZipHi64(position, position);
    for (int p = 0; p < kQuadEdge; p += 2) {
        Store<2>(cbLine + L * p, cb);
        Store<2>(crLine + L * p, cr);
    }
}

void GatherChromaQuad(int16_t* crLine, int16_t* cbLine, const PIXEL_YC* first, int count,
                      int pitch) {
    if (count <= 0) return;
    const PIXEL_YC* rows[L];
    for (int k = 0; k < L; ++k) rows[k] = first + static_cast<ptrdiff_t>(k) * pitch;
    FillEdge(crLine, cbLine, ChromaPosition(rows, 0));
    int16_t* const crBody = crLine + L * kQuadEdge;
    int16_t* const cbBody = cbLine + L * kQuadEdge;
    // Positions i and i + 1 (P = 2), or i, i + 1 | i + 2, i + 3 (P = 4),
    // from the cb | cr of each half's positions.
    ForPositions(count, [&]<int P>(int i) {
        if constexpr (P == 1) {
            const V128 a = ChromaPosition(rows, 2 * i);
            Store<1>(cbBody + L * i, a);
            Store<1>(crBody + L * i, ZipHi64(a, a));
        } else {
            const Vec<P> a = ChromaPositions(rows, 2 * i, Vec<P>{});
            const Vec<P> b = ChromaPositions(rows, 2 * i + 2, Vec<P>{});
            Store<P>(cbBody + L * i, ZipLo64(a, b));
            Store<P>(crBody + L * i, ZipHi64(a, b));
        }
    });
    FillEdge(crBody + L * count, cbBody + L * count, ChromaPosition(rows, 2 * (count - 1)));
}

// pixelChroma holds (cb, cr) of the four rows' pixel in its four 32-bit lanes.
inline void StoreChroma(PIXEL_YC* const (&rows)[L], int pixel, V128 pixelChroma) {
    __m128i v = pixelChroma.raw;
    for (int k = 0; k < L; ++k) {
        const int32_t pair = _mm_cvtsi128_si32(v);
        __builtin_memcpy(ChromaBytes(rows[k] + pixel), &pair, sizeof pair);
        v = _mm_srli_si128(v, 4);
    }
}

#if defined(TRELVANE_SIMD_AVX2)
// Byte indices for ShuffleBytes that take word i of the result from word
// w_i of the source (a negative w_i: zero).
inline V128 WordIndices(int w0, int w1, int w2, int w3, int w4, int w5, int w6, int w7) {
    const auto low = [](int w) { return static_cast<char>(w < 0 ? -128 : 2 * w); };
    const auto high = [](int w) { return static_cast<char>(w < 0 ? -128 : 2 * w + 1); };
    return {_mm_setr_epi8(low(w0), high(w0), low(w1), high(w1), low(w2), high(w2), low(w3), high(w3), low(w4),
                          high(w4), low(w5), high(w5), low(w6), high(w6), low(w7), high(w7))};
}

// Eight pixels of a row from their (cb, cr) units in order: the 48 bytes
// are rewritten 16 at a time, the units shuffled onto their words and
// blended over the loaded ones, so y is written back as it was.
inline void StoreEightPixels(PIXEL_YC* px, V256 units) {
    unsigned char* const bytes = reinterpret_cast<unsigned char*>(px);
    const V128 low = LowerHalf(units);   // cb0 cr0 .. cb3 cr3
    const V128 high = UpperHalf(units);  // cb4 cr4 .. cb7 cr7
    // y0 cb0 cr0 y1 cb1 cr1 y2 cb2 | cr2 y3 cb3 cr3 y4 cb4 cr4 y5 | cb5 cr5 y6 cb6 cr6 y7 cb7 cr7
    const V128 a = ShuffleBytes(low, WordIndices(-1, 0, 1, -1, 2, 3, -1, 4));
    const V128 b = ShuffleBytes(AlignRight<10>(high, low), WordIndices(0, -1, 1, 2, -1, 3, 4, -1));
    const V128 c = ShuffleBytes(high, WordIndices(2, 3, -1, 4, 5, -1, 6, 7));
    StoreBytes(bytes, Blend16<0xB6>(LoadBytes<V128>(bytes), a));
    StoreBytes(bytes + 16, Blend16<0x6D>(LoadBytes<V128>(bytes + 16), b));
    StoreBytes(bytes + 32, Blend16<0xDB>(LoadBytes<V128>(bytes + 32), c));
}

// Pixels i .. i + 7 of the four rows from positions i .. i + 7.
inline void ScatterEight(PIXEL_YC* const (&rows)[L], const int16_t* crLine, const int16_t* cbLine, int i) {
    const V256 cb0 = Load<4>(cbLine + L * i);
    const V256 cb1 = Load<4>(cbLine + L * (i + 4));
    const V256 cr0 = Load<4>(crLine + L * i);
    const V256 cr1 = Load<4>(crLine + L * (i + 4));
    // Lane k of a position as the 32-bit unit (cb, cr) of row k: positions
    // i | i + 2, i + 1 | i + 3, i + 4 | i + 6, i + 5 | i + 7.
    const V256 u0 = ZipLo16(cb0, cr0);
    const V256 u1 = ZipHi16(cb0, cr0);
    const V256 u2 = ZipLo16(cb1, cr1);
    const V256 u3 = ZipHi16(cb1, cr1);
    // Rows 0 and 1 (2 and 3) of two positions in each half; then each row's
    // units in the order i, i + 1, i + 4, i + 5 | i + 2, i + 3, i + 6, i + 7,
    // whose middle quarters trade places.
    const V256 rows01a = ZipLo32(u0, u1);
    const V256 rows23a = ZipHi32(u0, u1);
    const V256 rows01b = ZipLo32(u2, u3);
    const V256 rows23b = ZipHi32(u2, u3);
    StoreEightPixels(rows[0] + i, PermuteQuarters<0xD8>(ZipLo64(rows01a, rows01b)));
    StoreEightPixels(rows[1] + i, PermuteQuarters<0xD8>(ZipHi64(rows01a, rows01b)));
    StoreEightPixels(rows[2] + i, PermuteQuarters<0xD8>(ZipLo64(rows23a, rows23b)));
    StoreEightPixels(rows[3] + i, PermuteQuarters<0xD8>(ZipHi64(rows23a, rows23b)));
}
#endif

void ScatterChromaQuad(PIXEL_YC* first, const int16_t* crLine, const int16_t* cbLine, int count,
                       int pitch) {
    // Nothing to write: not even the row addresses are formed (first may be null).
    if (count <= 0) return;
    PIXEL_YC* rows[L];
    for (int k = 0; k < L; ++k) rows[k] = first + static_cast<ptrdiff_t>(k) * pitch;
    int i = 0;
#if defined(TRELVANE_SIMD_AVX2)
    for (; i + 8 <= count; i += 8) ScatterEight(rows, crLine, cbLine, i);
#endif
    for (; i + 2 <= count; i += 2) {
        const V128 cb = Load<2>(cbLine + L * i);
        const V128 cr = Load<2>(crLine + L * i);
        StoreChroma(rows, i, ZipLo16(cb, cr));
        StoreChroma(rows, i + 1, ZipHi16(cb, cr));
    }
    if (i < count) {
        StoreChroma(rows, i, ZipLo16(Load<1>(cbLine + L * i), Load<1>(crLine + L * i)));
    }
}

// ---- Filters.

template <int P>
inline Vec<P> Fold(const int16_t* centre, int distance) {
    return AddSat(Load<P>(centre + L * distance), Load<P>(centre - L * distance));
}

template <int P, int Pairs>
inline void LowPassStep(int16_t* dst, const int16_t* centre, const QuadFilterTaps<Pairs>& taps) {
    using V = Vec<P>;
    V low = Splat32<V>(kQuadFilterRound);
    V high = low;
    for (int i = 0; i < Pairs; ++i) {
        const int d = 2 * (Pairs - 1 - i);
        V inner;
        if (d > 0) {
            inner = Fold<P>(centre, d);
        } else {
            inner = Load<P>(centre);
            if (taps.doubledCentre) inner = AddSat(inner, inner);
        }
        const V outer = Fold<P>(centre, d + 1);
        const V pattern = Pattern<V>(taps.pairs[i]);
        low = Add32(low, MulAddLow(inner, outer, pattern));
        // A lone position has no upper lanes to sum.
        if constexpr (P > 1) high = Add32(high, MulAddHigh(inner, outer, pattern));
    }
    Store<P>(dst, ShiftPack<kQuadFilterShift>(low, high));
}

template <int Pairs>
inline void QuadLowPass(int16_t* dst, const int16_t* src, int count,
                        const QuadFilterTaps<Pairs>& taps) {
    ForPositions(count, [=, &taps]<int P>(int p) { LowPassStep<P>(dst + L * p, src + L * p, taps); });
}

void LowPass640Quad(int16_t* dst, const int16_t* src, int count) {
    QuadLowPass(dst, src, count, kLowPass640QuadTaps);
}

void LowPass720Quad(int16_t* dst, const int16_t* src, int count) {
    QuadLowPass(dst, src, count, kLowPass720QuadTaps);
}

void WideLowPassQuad(int16_t* dst, const int16_t* src, int count) {
    QuadLowPass(dst, src, count, kWideLowPassQuadTaps);
}

// ---- Rotations and blends: element-wise over whole positions; the count
// mod 4 values after them go through the scalar kernels.

// One rotated output line for the (second, first) pairs of the positions.
template <class V>
inline V Rotated(V first, V second, QuadTapPair c) {
    const V pattern = Pattern<V>(c);
    const V round = Splat32<V>(kRotationRound);
    return ShiftPack<kRotationShift>(Add32(MulAddLow(second, first, pattern), round),
                                     Add32(MulAddHigh(second, first, pattern), round));
}

inline void RotateQuad(int16_t* a, int16_t* b, int count, QuadTapPair toA, QuadTapPair toB,
                       void (*scalar)(int16_t*, int16_t*, int)) {
    if (count <= 0) return;
    ForPositions(count / L, [=]<int P>(int p) {
        const Vec<P> first = Load<P>(a + L * p);
        const Vec<P> second = Load<P>(b + L * p);
        Store<P>(a + L * p, Rotated(first, second, toA));
        Store<P>(b + L * p, Rotated(first, second, toB));
    });
    const int grouped = count / L * L;
    scalar(a + grouped, b + grouped, count - grouped);
}

void RotateToIQQuad(int16_t* crLine, int16_t* cbLine, int count) {
    RotateQuad(crLine, cbLine, count, kIFromCbCr, kQFromCbCr, RotateToIQ);
}

void RotateFromIQQuad(int16_t* iLine, int16_t* qLine, int count) {
    RotateQuad(iLine, qLine, count, kCrFromQI, kCbFromQI, RotateFromIQ);
}

// (factor * d) >> 6 per lane, saturated: the exact 32-bit product is rebuilt
// from its low and high halves.
template <class V>
inline V ScaledDifference(V d, V factor) {
    const V low = MulLo16(d, factor);
    const V high = MulHi16(d, factor);
    return ShiftPack<kBlendShift>(ZipLo16(low, high), ZipHi16(low, high));
}

// The 16-bit coring: magnitude (-32768 stays -32768), below = magnitude - t;
// where below < 0 the ramp magnitude + 4 below, floored at 0; the sign of d
// put back. No branch: the cases are chosen by compare masks.
template <class V>
inline V CoredDifference(V d, V threshold) {
    const V zero = Zero<V>();
    const V sign = ShiftRight16<15>(d);
    const V magnitude = Sub16(Xor(d, sign), sign);
    const V below = Sub16(magnitude, threshold);
    const V ramp = Max16(Add16(magnitude, ShiftLeft16<2>(below)), zero);
    const V k = IfThenElse(Less16(below, zero), ramp, magnitude);
    return Sub16(Xor(k, sign), sign);
}

template <bool Cored>
inline void BlendPositions(int16_t* f, const int16_t* x, int count, int strength, int noise) {
    const int16_t factor = Low16(WrapMul(2, strength));
    const int16_t threshold = Low16(noise);
    ForPositions(count / L, [=]<int P>(int p) {
        using V = Vec<P>;
        const V target = Load<P>(f + L * p);
        V d = SubSat(Load<P>(x + L * p), target);
        if constexpr (Cored) d = CoredDifference(d, Splat16<V>(threshold));
        Store<P>(f + L * p, AddSat(target, ScaledDifference(d, Splat16<V>(factor))));
    });
}

void BlendDetailQuad(int16_t* f, const int16_t* x, int count, int strength) {
    if (count <= 0) return;
    BlendPositions<false>(f, x, count, strength, 0);
    const int grouped = count / L * L;
    BlendDetail(f + grouped, x + grouped, count - grouped, strength);
}

void BlendDetailCoredQuad(int16_t* f, const int16_t* x, int count, int strength, int noise) {
    if (count <= 0) return;
    BlendPositions<true>(f, x, count, strength, noise);
    const int grouped = count / L * L;
    BlendDetailCored(f + grouped, x + grouped, count - grouped, strength, noise);
}

// ---- Interpolation.

// Source positions m and their odd outputs o as destination positions
// m0 o0 m1 o1 ...: one or two positions of a V128, four of a V256.
inline void StoreInterleaved(int16_t* dst, V128 m, V128 odd, int positions) {
    Store<2>(dst, ZipLo64(m, odd));
    if (positions == 2) Store<2>(dst + 2 * L, ZipHi64(m, odd));
}

#if defined(TRELVANE_SIMD_AVX2)
inline void StoreInterleaved(int16_t* dst, V256 m, V256 odd, int) {
    const V256 low = ZipLo64(m, odd);    // m0 o0 | m2 o2
    const V256 high = ZipHi64(m, odd);   // m1 o1 | m3 o3
    Store<4>(dst, JoinLowHalves(low, high));
    Store<4>(dst + 4 * L, JoinHighHalves(low, high));
}
#endif

// Source positions i .. i + P - 1 with their neighbours p = s[i-1], m = s[i],
// q = s[i+1], r = s[i+2] already clamped into the line: writes destination
// positions 2i .. 2i + 2P - 1.
template <int P>
inline void UpsampleStep(int16_t* dst, Vec<P> p, Vec<P> m, Vec<P> q, Vec<P> r) {
    using V = Vec<P>;
    const V pattern = Pattern<V>(kUpsampleOuterInner);
    const V round = Splat32<V>(kUpsampleRound);
    const V low = Add32(Add32(MulAddLow(p, m, pattern), round), MulAddLow(r, q, pattern));
    V high = low;
    if constexpr (P > 1) {
        high = Add32(Add32(MulAddHigh(p, m, pattern), round), MulAddHigh(r, q, pattern));
    }
    StoreInterleaved(dst, m, ShiftPack<kUpsampleShift>(low, high), P);
}

inline const int16_t* ClampedPosition(const int16_t* src, int i, int n) {
    return src + L * (i < 0 ? 0 : (i > n - 1 ? n - 1 : i));
}

inline void UpsampleClamped(int16_t* dst, const int16_t* src, int i, int n) {
    UpsampleStep<1>(dst + 2 * L * i, Load<1>(ClampedPosition(src, i - 1, n)), Load<1>(src + L * i),
                    Load<1>(ClampedPosition(src, i + 1, n)),
                    Load<1>(ClampedPosition(src, i + 2, n)));
}

void UpsampleChroma2xQuad(int16_t* dst, const int16_t* src, int n) {
    if (n <= 0) return;
    // Position 0 and the last three need clamped neighbours; those between
    // are taken a whole vector at a time, then two, with every neighbour
    // inside the line.
    UpsampleClamped(dst, src, 0, n);
    int i = 1;
    const auto inside = [&]<int P>() {
        for (; i + P + 1 <= n - 1; i += P) {
            const int16_t* s = src + L * i;
            UpsampleStep<P>(dst + 2 * L * i, Load<P>(s - L), Load<P>(s), Load<P>(s + L), Load<P>(s + 2 * L));
        }
    };
    inside.template operator()<kWidestPositions>();
    if constexpr (kWidestPositions > 2) inside.template operator()<2>();
    for (; i < n; ++i) UpsampleClamped(dst, src, i, n);
}
