// The chroma code conversions over the vectors of x86_vectors-inl.h, for the
// samples of both scales (Codes8, Codes10 below), written once and compiled
// once per level (chroma_codes_sse2.cpp, chroma_codes_avx2.cpp).
//
// A row is walked in blocks of as many samples as the vector has 16-bit
// lanes (8, or 16 with AVX2; rows shorter than that in 128-bit blocks, or one
// sample at a time). The last block ends on the last sample, overlapping the
// one before: it converts some samples again into the same values. Samples
// with bytes between them are loaded with those bytes, so a whole block
// would read past the last sample; the blocks before the last stop short of
// it, and the last one is loaded from the other end of each group of `Step`
// bytes, ending on the last sample's last byte exactly.
//
// Included only by chroma_codes_simd.inc, inside the level's region and
// namespace.

using Widest = Vec<kWidestPositions>;

template <class V>
constexpr int kSamples = static_cast<int>(sizeof(V) / sizeof(int16_t));

constexpr int L = kQuadLanes;

// block.template operator()<V, Byte>(i) for blocks of kSamples<V> samples
// from sample i, with the samples at byte Byte of their group of Step bytes;
// one(i) for each sample where the row is too short for any block.
template <int Bytes, int Step, class Block, class One>
inline void ForBlocks(int count, const Block& block, const One& one) {
    constexpr int kSpare = Step > Bytes ? 1 : 0;
    const auto run = [&]<class V>() {
        constexpr int n = kSamples<V>;
        int i = 0;
        for (; i + n + kSpare <= count; i += n) block.template operator()<V, 0>(i);
        if (i < count) block.template operator()<V, Step - Bytes>(count - n);
    };
    if (count >= kSamples<Widest> + kSpare) return run.template operator()<Widest>();
    if constexpr (kWidestPositions > 2) {
        if (count >= kSamples<V128> + kSpare) return run.template operator()<V128>();
    }
    for (int i = 0; i < count; ++i) one(i);
}

template <class V>
inline V LoadSamples(const int16_t* p) {
    return Load<kSamples<V> / L>(p);
}

template <class V>
inline void StoreSamples(int16_t* p, V v) {
    Store<kSamples<V> / L>(p, v);
}

// ---- Moves shared by both scales.

// The Bytes-wide sample at byte Byte of every group of Step bytes of v, in
// the group's low bits (groups of 2 or 4 bytes).
template <int Step, int Bytes, int Byte, class V>
inline V GroupSamples(V v) {
    if constexpr (Step == 2) {
        if constexpr (Byte == 0) return And(v, Splat16<V>(0xFF));
        else return ShiftRightLogical16<8>(v);
    } else if constexpr (Bytes == 1) {
        if constexpr (Byte == 0) return And(v, Splat32<V>(0xFF));
        else return ShiftRightLogical32<24>(v);
    } else {
        // Sign-extended, so that the signed packing keeps all 16 bits.
        if constexpr (Byte == 0) return ShiftRight32<16>(ShiftLeft32<16>(v));
        else return ShiftRight32<16>(v);
    }
}

// Samples in the low bits of the groups of one V, merged into the group
// bytes that are not samples.
template <int Step, int Bytes, int Byte, class V>
inline void MergeGroups(uint8_t* group, V samples) {
    constexpr int kBits = 8 * Byte;
    constexpr unsigned kSample = Bytes == 1 ? 0xFFu : 0xFFFFu;
    V mask, placed;
    if constexpr (Step == 2) {
        mask = Splat16<V>(static_cast<int16_t>(kSample << kBits));
        placed = ShiftLeft16<kBits>(samples);
    } else {
        mask = Splat32<V>(static_cast<int32_t>(kSample << kBits));
        placed = ShiftLeft32<kBits>(samples);
    }
    StoreBytes(group, Or(AndNot(mask, LoadBytes<V>(group)), placed));
}

// Two vectors of 32-bit lanes packed to 16 bits with signed saturation, in
// order: the 256-bit pack leaves runs of four in the order 0, 2 | 1, 3.
inline V128 PackInOrder(V128 a, V128 b) { return PackSat32(a, b); }
#if defined(TRELVANE_SIMD_AVX2)
inline V256 PackInOrder(V256 a, V256 b) { return PermuteQuarters<0xD8>(PackSat32(a, b)); }
#endif

// ---- 8-bit samples: a row's kSamples<V> codes as bytes in order, the low
// bytes of a V128.

// kSamples<V> bytes widened to the 16-bit lanes of V, and back (clamped to
// 0..255).
inline V128 WidenBytes(V128 bytes, V128) { return ZipLo8(bytes, Zero<V128>()); }
inline V128 NarrowToBytes(V128 codes) { return PackUnsigned16(codes, codes); }
#if defined(TRELVANE_SIMD_AVX2)
inline V256 WidenBytes(V128 bytes, V256) { return WidenBytes16(bytes); }
inline V128 NarrowToBytes(V256 codes) { return LowerHalf(PermuteQuarters<0x08>(PackUnsigned16(codes, codes))); }
#endif

// kSamples<V> bytes zero-extended to the 32-bit lanes of two vectors.
inline void BytesTo32(V128 bytes, V128& low, V128& high) {
    const V128 words = ZipLo8(bytes, Zero<V128>());
    low = ZipLo16(words, Zero<V128>());
    high = ZipHi16(words, Zero<V128>());
}
#if defined(TRELVANE_SIMD_AVX2)
inline void BytesTo32(V128 bytes, V256& low, V256& high) {
    low = WidenBytes32(bytes);
    high = WidenBytes32(ZipHi64(bytes, bytes));
}
#endif

// The bytes of four rows as kSamples<V> positions of 16-bit lanes, lane k
// from row k, in four vectors: interleaved as bytes, then widened.
inline void BytesToPositions(const V128 (&rows)[L], V128 (&out)[L]) {
    const V128 rows01 = ZipLo8(rows[0], rows[1]);
    const V128 rows23 = ZipLo8(rows[2], rows[3]);
    const V128 first = ZipLo16(rows01, rows23);  // positions 0..3 as bytes
    const V128 second = ZipHi16(rows01, rows23);
    const V128 zero = Zero<V128>();
    out[0] = ZipLo8(first, zero);
    out[1] = ZipHi8(first, zero);
    out[2] = ZipLo8(second, zero);
    out[3] = ZipHi8(second, zero);
}

#if defined(TRELVANE_SIMD_AVX2)
inline void BytesToPositions(const V128 (&rows)[L], V256 (&out)[L]) {
    const V128 low01 = ZipLo8(rows[0], rows[1]);
    const V128 low23 = ZipLo8(rows[2], rows[3]);
    const V128 high01 = ZipHi8(rows[0], rows[1]);
    const V128 high23 = ZipHi8(rows[2], rows[3]);
    out[0] = WidenBytes16(ZipLo16(low01, low23));
    out[1] = WidenBytes16(ZipHi16(low01, low23));
    out[2] = WidenBytes16(ZipLo16(high01, high23));
    out[3] = WidenBytes16(ZipHi16(high01, high23));
}
#endif

// And back: kSamples<V> positions of codes as the four rows' bytes. Three
// rounds of byte interleaves take positions p and p + 4 of a 128-bit run of
// eight apart, then p and p + 2, then p and p + 1.
inline void PositionsToBytes(const V128 (&codes)[L], V128 (&rows)[L]) {
    const V128 x = PackUnsigned16(codes[0], codes[1]);
    const V128 y = PackUnsigned16(codes[2], codes[3]);
    const V128 a = ZipLo8(x, y);
    const V128 b = ZipHi8(x, y);
    const V128 c = ZipLo8(a, b);
    const V128 d = ZipHi8(a, b);
    const V128 rows01 = ZipLo8(c, d);
    const V128 rows23 = ZipHi8(c, d);
    rows[0] = rows01;
    rows[1] = ZipHi64(rows01, rows01);
    rows[2] = rows23;
    rows[3] = ZipHi64(rows23, rows23);
}

#if defined(TRELVANE_SIMD_AVX2)
// The halves hold positions 0..3 and 8..11, 4..7 and 12..15 after the
// packing; the in-half interleaves leave each row's 32-bit runs of four in
// the order 0, 2 | 1, 3 (and the next row's after them in each half).
inline void PositionsToBytes(const V256 (&codes)[L], V128 (&rows)[L]) {
    const V256 x = PermuteQuarters<0xD8>(PackUnsigned16(codes[0], codes[1]));
    const V256 y = PermuteQuarters<0xD8>(PackUnsigned16(codes[2], codes[3]));
    const V256 a = ZipLo8(x, y);
    const V256 b = ZipHi8(x, y);
    const V256 c = ZipLo8(a, b);
    const V256 d = ZipHi8(a, b);
    const V256 order{_mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)};
    const V256 rows01 = Permute32(ZipLo8(c, d), order);
    const V256 rows23 = Permute32(ZipHi8(c, d), order);
    rows[0] = LowerHalf(rows01);
    rows[1] = UpperHalf(rows01);
    rows[2] = LowerHalf(rows23);
    rows[3] = UpperHalf(rows23);
}
#endif

// The 8-bit scale: ((c - 128) * 4681 + 164) >> 8 is 18 a + ((73 a + 164)
// >> 8) with a = c - 128 (4681 a is 256 * 18 a + 73 a, and 73 a + 164 fits
// 16 bits); (((v + 2048) * 7 + 66) >> 7) + 16 is (7 v + 16450) >> 7, whose
// values from -2352 down are codes below 0 and from 2313 up codes of 255
// and more, so v is clamped to those first (between them 7 v + 16450 fits
// 16 bits) and the packing to bytes clamps the rest.
struct Codes8 {
    static constexpr int kBytes = 1;
    template <class V>
    using Row = V128;

    static int16_t Sample(const uint8_t* p) { return Chroma8ToYc48Sample(*p); }
    static void StoreSample(uint8_t* p, int16_t v) { *p = Chroma8FromYc48Sample(v); }

    template <class V>
    static V ToYc48(V codes) {
        const V a = Sub16(codes, Splat16<V>(128));
        const V below = ShiftRight16<8>(Add16(MulLo16(a, Splat16<V>(73)), Splat16<V>(164)));
        return Add16(MulLo16(a, Splat16<V>(18)), below);
    }

    template <class V>
    static V FromYc48(V v) {
        const V bounded = Min16(Max16(v, Splat16<V>(-2352)), Splat16<V>(2313));
        return ShiftRight16<7>(Add16(MulLo16(bounded, Splat16<V>(7)), Splat16<V>(16450)));
    }

    template <class V>
    static bool Valid(V) {
        return true;
    }

    template <class V, int Step, int Byte>
    static V128 Load(const uint8_t* p) {
        const uint8_t* const group = p - Byte;
        if constexpr (Step == 1) {
            if constexpr (kSamples<V> == kSamples<V128>) {
                return LoadLow64(p);
            } else {
                return LoadBytes<V128>(p);
            }
        } else if constexpr (Step == 2) {
            return NarrowToBytes(GroupSamples<2, 1, Byte>(LoadBytes<V>(group)));
        } else {
            const V a = GroupSamples<4, 1, Byte>(LoadBytes<V>(group));
            const V b = GroupSamples<4, 1, Byte>(LoadBytes<V>(group + sizeof(V)));
            return NarrowToBytes(PackInOrder(a, b));
        }
    }

    template <class V, int Step, int Byte>
    static void Store(uint8_t* p, V128 bytes) {
        uint8_t* const group = p - Byte;
        if constexpr (Step == 1) {
            if constexpr (kSamples<V> == kSamples<V128>) {
                StoreLow64(p, bytes);
            } else {
                StoreBytes(p, bytes);
            }
        } else if constexpr (Step == 2) {
            MergeGroups<2, 1, Byte>(group, WidenBytes(bytes, V{}));
        } else {
            V low, high;
            BytesTo32(bytes, low, high);
            MergeGroups<4, 1, Byte>(group, low);
            MergeGroups<4, 1, Byte>(group + sizeof(V), high);
        }
    }

    template <class V>
    static V Widen(V128 bytes) {
        return WidenBytes(bytes, V{});
    }

    template <class V>
    static V128 Narrow(V codes) {
        return NarrowToBytes(codes);
    }

    template <class V>
    static void Positions(const V128 (&rows)[L], V (&out)[L]) {
        BytesToPositions(rows, out);
    }

    template <class V>
    static void Rows(const V (&codes)[L], V128 (&rows)[L]) {
        PositionsToBytes(codes, rows);
    }
};

// ---- 10-bit samples: a row's kSamples<V> codes as the 16-bit lanes of a V.

// Positions p, p + 1 of each 128-bit half from the interleaves below, in
// order: (0 1 | 8 9), (2 3 | 10 11), (4 5 | 12 13), (6 7 | 14 15) with AVX2.
inline void PositionsInOrder(V128 (&)[L]) {}
// And the positions of four vectors arranged for the interleaves back.
inline void PositionsForRows(V128 (&)[L]) {}
#if defined(TRELVANE_SIMD_AVX2)
inline void PositionsInOrder(V256 (&v)[L]) {
    const V256 x[L] = {v[0], v[1], v[2], v[3]};
    v[0] = JoinLowHalves(x[0], x[1]);
    v[1] = JoinLowHalves(x[2], x[3]);
    v[2] = JoinHighHalves(x[0], x[1]);
    v[3] = JoinHighHalves(x[2], x[3]);
}

inline void PositionsForRows(V256 (&v)[L]) {
    const V256 x[L] = {v[0], v[1], v[2], v[3]};
    v[0] = JoinLowHalves(x[0], x[2]);
    v[1] = JoinHighHalves(x[0], x[2]);
    v[2] = JoinLowHalves(x[1], x[3]);
    v[3] = JoinHighHalves(x[1], x[3]);
}
#endif

// 16-bit samples (in order) zero-extended to the 32-bit lanes of two
// vectors, in order.
inline V128 SamplesForWidening(V128 v) { return v; }
#if defined(TRELVANE_SIMD_AVX2)
inline V256 SamplesForWidening(V256 v) { return PermuteQuarters<0xD8>(v); }
#endif

// The 10-bit scale, for codes 0..1023: YC48 = floor((64 a + 7) / 14), a =
// c - 512, which is floor((32 c + 6) / 7) - 2341, and 32 c + 6 lies in
// 6..32742, where the unsigned high product with 37450 (2^18 / 7 rounded up)
// shifted by 2 more is the exact quotient. Rows with larger codes (not
// 10-bit, but the tables take them) go one sample at a time. Back,
// ((7 v + 16) >> 5) + 512 with v clamped to -2340..2337, beyond which the
// codes are 0 and 1023 and within which 7 v + 16 fits 16 bits.
struct Codes10 {
    static constexpr int kBytes = 2;
    template <class V>
    using Row = V;

    static int16_t Sample(const uint8_t* p) { return Chroma10ToYc48Sample(LoadSample<2>(p, 0)); }
    static void StoreSample(uint8_t* p, int16_t v) { trelvane::StoreSample<2>(p, 0, Chroma10FromYc48Sample(v)); }

    template <class V>
    static V ToYc48(V codes) {
        const V scaled = Add16(ShiftLeft16<5>(codes), Splat16<V>(6));
        const V quotient = ShiftRightLogical16<2>(MulHiUnsigned16(scaled, Splat16<V>(static_cast<int16_t>(37450))));
        return Sub16(quotient, Splat16<V>(2341));
    }

    template <class V>
    static V FromYc48(V v) {
        const V bounded = Min16(Max16(v, Splat16<V>(-2340)), Splat16<V>(2337));
        const V scaled = Add16(MulLo16(bounded, Splat16<V>(7)), Splat16<V>(16));
        return Add16(ShiftRight16<5>(scaled), Splat16<V>(512));
    }

    template <class V>
    static bool Valid(V codes) {
        return AllZero(And(codes, Splat16<V>(~0x3FF)));
    }

    template <class V, int Step, int Byte>
    static V Load(const uint8_t* p) {
        const uint8_t* const group = p - Byte;
        if constexpr (Step == 2) {
            return LoadBytes<V>(p);
        } else {
            const V a = GroupSamples<4, 2, Byte>(LoadBytes<V>(group));
            const V b = GroupSamples<4, 2, Byte>(LoadBytes<V>(group + sizeof(V)));
            return PackInOrder(a, b);
        }
    }

    template <class V, int Step, int Byte>
    static void Store(uint8_t* p, V samples) {
        uint8_t* const group = p - Byte;
        if constexpr (Step == 2) {
            StoreBytes(p, samples);
        } else {
            const V ordered = SamplesForWidening(samples);
            MergeGroups<4, 2, Byte>(group, ZipLo16(ordered, Zero<V>()));
            MergeGroups<4, 2, Byte>(group + sizeof(V), ZipHi16(ordered, Zero<V>()));
        }
    }

    template <class V>
    static V Widen(V samples) {
        return samples;
    }

    template <class V>
    static V Narrow(V codes) {
        return codes;
    }

    // Rows 0 and 1 (2 and 3) side by side, then whole positions.
    template <class V>
    static void Positions(const V (&rows)[L], V (&out)[L]) {
        const V low01 = ZipLo16(rows[0], rows[1]);
        const V low23 = ZipLo16(rows[2], rows[3]);
        const V high01 = ZipHi16(rows[0], rows[1]);
        const V high23 = ZipHi16(rows[2], rows[3]);
        out[0] = ZipLo32(low01, low23);
        out[1] = ZipHi32(low01, low23);
        out[2] = ZipLo32(high01, high23);
        out[3] = ZipHi32(high01, high23);
        PositionsInOrder(out);
    }

    // Positions p and p + 2 interleaved, then p and p + 1: lanes 0 and 1 of
    // four positions, lanes 2 and 3; rows from the two halves of eight.
    template <class V>
    static void Rows(const V (&codes)[L], V (&rows)[L]) {
        V c[L] = {codes[0], codes[1], codes[2], codes[3]};
        PositionsForRows(c);
        const V a = ZipLo16(c[0], c[1]);
        const V b = ZipHi16(c[0], c[1]);
        const V e = ZipLo16(c[2], c[3]);
        const V f = ZipHi16(c[2], c[3]);
        const V lanes01 = ZipLo16(a, b);
        const V lanes23 = ZipHi16(a, b);
        const V next01 = ZipLo16(e, f);
        const V next23 = ZipHi16(e, f);
        rows[0] = ZipLo64(lanes01, next01);
        rows[1] = ZipHi64(lanes01, next01);
        rows[2] = ZipLo64(lanes23, next23);
        rows[3] = ZipHi64(lanes23, next23);
    }
};

// ---- The conversions, for either scale.

// The samples of a block one at a time: those of a block with codes the
// vectors do not take.
template <class Codes, int Step>
inline void ToYc48One(int16_t* dst, const uint8_t* src, int i) {
    dst[i] = Codes::Sample(src + Step * i);
}

template <class Codes, int Step>
void ToYc48Rows(int16_t* dst, const uint8_t* src, int count) {
    ForBlocks<Codes::kBytes, Step>(
        count,
        [=]<class V, int Byte>(int i) {
            const V codes = Codes::template Widen<V>(Codes::template Load<V, Step, Byte>(src + Step * i));
            if (Codes::Valid(codes)) {
                StoreSamples(dst + i, Codes::ToYc48(codes));
            } else {
                for (int j = i; j < i + kSamples<V>; ++j) ToYc48One<Codes, Step>(dst, src, j);
            }
        },
        [=](int i) { ToYc48One<Codes, Step>(dst, src, i); });
}

template <class Codes, int Step>
void FromYc48Rows(uint8_t* dst, const int16_t* src, int count) {
    ForBlocks<Codes::kBytes, Step>(
        count,
        [=]<class V, int Byte>(int i) {
            Codes::template Store<V, Step, Byte>(dst + Step * i,
                                                 Codes::Narrow(Codes::FromYc48(LoadSamples<V>(src + i))));
        },
        [=](int i) { Codes::StoreSample(dst + Step * i, src[i]); });
}

// The 16 edge positions on either side of a body of count positions.
inline void FillEdges(int16_t* line, int count) {
    int16_t* const body = line + L * kQuadEdge;
    const Widest first = SplatPosition<Widest>(body);
    const Widest last = SplatPosition<Widest>(body + L * (count - 1));
    for (int e = 0; e < kQuadEdge; e += kWidestPositions) {
        Store<kWidestPositions>(line + L * e, first);
        Store<kWidestPositions>(body + L * (count + e), last);
    }
}

// The row addresses are copied first: the vector stores may alias anything,
// so addresses read through `rows` would be read again after each store.
template <class Codes, int Step>
void ToQuadLineRows(int16_t* line, const uint8_t* const (&rows)[L], int count) {
    if (count <= 0) return;
    const uint8_t* const r[L] = {rows[0], rows[1], rows[2], rows[3]};
    int16_t* const body = line + L * kQuadEdge;
    const auto one = [body, &r](int i) {
        for (int k = 0; k < L; ++k) body[L * i + k] = Codes::Sample(r[k] + Step * i);
    };
    ForBlocks<Codes::kBytes, Step>(
        count,
        [body, &r, &one]<class V, int Byte>(int i) {
            typename Codes::template Row<V> samples[L];
            for (int k = 0; k < L; ++k) samples[k] = Codes::template Load<V, Step, Byte>(r[k] + Step * i);
            V positions[L];
            Codes::Positions(samples, positions);
            if (Codes::Valid(Or(Or(positions[0], positions[1]), Or(positions[2], positions[3])))) {
                for (int j = 0; j < L; ++j) {
                    StoreSamples(body + L * i + kSamples<V> * j, Codes::ToYc48(positions[j]));
                }
            } else {
                for (int j = i; j < i + kSamples<V>; ++j) one(j);
            }
        },
        one);
    FillEdges(line, count);
}

template <class Codes, int Step>
void FromQuadRows(uint8_t* const (&rows)[L], const int16_t* src, int count) {
    uint8_t* const r[L] = {rows[0], rows[1], rows[2], rows[3]};
    ForBlocks<Codes::kBytes, Step>(
        count,
        [src, &r]<class V, int Byte>(int i) {
            V codes[L];
            for (int j = 0; j < L; ++j) codes[j] = Codes::FromYc48(LoadSamples<V>(src + L * i + kSamples<V> * j));
            typename Codes::template Row<V> samples[L];
            Codes::Rows(codes, samples);
            for (int k = 0; k < L; ++k) Codes::template Store<V, Step, Byte>(r[k] + Step * i, samples[k]);
        },
        [src, &r](int i) {
            for (int k = 0; k < L; ++k) Codes::StoreSample(r[k] + Step * i, src[L * i + k]);
        });
}

// Steps of one, two and four samples' bytes in vectors
// (each.template operator()<Step>()); any other in the portable form
// (other()).
template <class Codes, class Each, class Other>
inline void ByStep(int step, const Each& each, const Other& other) {
    constexpr int b = Codes::kBytes;
    if (step == b) return each.template operator()<b>();
    if (step == 2 * b) return each.template operator()<2 * b>();
    if constexpr (b == 1) {
        if (step == 4) return each.template operator()<4>();
    }
    other();
}

// The table entries of a scale, with its portable forms for other steps.
template <class Codes, CodesToYc48Fn PortableTo, CodesFromYc48Fn PortableFrom, CodesToQuadLineFn PortableToQuad,
          CodesFromQuadFn PortableFromQuad>
struct Conversions {
    static void ToYc48(int16_t* dst, const uint8_t* src, int count, int step) {
        ByStep<Codes>(step, [=]<int Step>() { ToYc48Rows<Codes, Step>(dst, src, count); },
                      [=] { PortableTo(dst, src, count, step); });
    }

    static void FromYc48(uint8_t* dst, const int16_t* src, int count, int step) {
        ByStep<Codes>(step, [=]<int Step>() { FromYc48Rows<Codes, Step>(dst, src, count); },
                      [=] { PortableFrom(dst, src, count, step); });
    }

    static void ToQuadLine(int16_t* line, const uint8_t* const (&rows)[L], int count, int step) {
        ByStep<Codes>(step, [&]<int Step>() { ToQuadLineRows<Codes, Step>(line, rows, count); },
                      [&] { PortableToQuad(line, rows, count, step); });
    }

    static void FromQuad(uint8_t* const (&rows)[L], const int16_t* src, int count, int step) {
        ByStep<Codes>(step, [&]<int Step>() { FromQuadRows<Codes, Step>(rows, src, count); },
                      [&] { PortableFromQuad(rows, src, count, step); });
    }

    static void Use(ChromaCodeKernels& kernels) {
        kernels.toYc48 = ToYc48;
        kernels.fromYc48 = FromYc48;
        kernels.toQuadLine = ToQuadLine;
        kernels.fromQuad = FromQuad;
    }
};

using Chroma8Conversions =
    Conversions<Codes8, Chroma8ToYc48, Chroma8FromYc48, Chroma8ToQuadLine, Chroma8FromQuad>;
using Chroma10Conversions =
    Conversions<Codes10, Chroma10ToYc48, Chroma10FromYc48, Chroma10ToQuadLine, Chroma10FromQuad>;
