// The 8-bit conversions over the vectors of x86_vectors-inl.h, written once
// and compiled once per level (chroma8_sse2.cpp, chroma8_avx2.cpp).
//
// A row is walked in blocks of as many samples as the vector has 16-bit
// lanes (8, or 16 with AVX2; rows shorter than that in 128-bit blocks, or one
// sample at a time). The last block ends on the last sample, overlapping the
// one before: it converts some samples again into the same values. Samples
// more than a byte apart are loaded with the bytes between them, so a whole
// block would read past the last sample's byte; the blocks before the last
// stop short of it, and the last one is loaded from the other end of each
// group of `Step` bytes, ending on the last sample's byte exactly.
//
// Included only by chroma8_simd.inc, inside the level's region and namespace.

using Widest = Vec<kWidestPositions>;

template <class V>
constexpr int kSamples = static_cast<int>(sizeof(V) / sizeof(int16_t));

constexpr int L = kQuadLanes;

// block.template operator()<V, Byte>(i) for blocks of kSamples<V> samples
// from sample i, with the samples at byte Byte of their group of Step bytes;
// one(i) for each sample where the row is too short for any block.
template <int Step, class Block, class One>
inline void ForBlocks(int count, const Block& block, const One& one) {
    constexpr int kSpare = Step > 1 ? 1 : 0;
    const auto run = [&]<class V>() {
        constexpr int n = kSamples<V>;
        int i = 0;
        for (; i + n + kSpare <= count; i += n) block.template operator()<V, 0>(i);
        if (i < count) block.template operator()<V, Step - 1>(count - n);
    };
    if (count >= kSamples<Widest> + kSpare) {
        run.template operator()<Widest>();
    } else if (kSamples<Widest> > kSamples<V128> && count >= kSamples<V128> + kSpare) {
        run.template operator()<V128>();
    } else {
        for (int i = 0; i < count; ++i) one(i);
    }
}

// ---- Arithmetic, per 16-bit lane.

// ((c - 128) * 4681 + 164) >> 8 as 18 a + ((73 a + 164) >> 8), a = c - 128:
// 4681 a is 256 * 18 a + 73 a, and 73 a + 164 fits 16 bits.
template <class V>
inline V ToYc48(V codes) {
    const V a = Sub16(codes, Splat16<V>(128));
    const V below = ShiftRight16<8>(Add16(MulLo16(a, Splat16<V>(73)), Splat16<V>(164)));
    return Add16(MulLo16(a, Splat16<V>(18)), below);
}

// (((v + 2048) * 7 + 66) >> 7) + 16 is (7 v + 16450) >> 7, as 16-bit codes
// that the packing to bytes clamps to 0..255. Values from -2352 down give
// codes below 0 and from 2313 up codes of 255 and more, so they are clamped
// to those first; between them 7 v + 16450 fits 16 bits.
template <class V>
inline V FromYc48Codes(V v) {
    const V bounded = Min16(Max16(v, Splat16<V>(-2352)), Splat16<V>(2313));
    return ShiftRight16<7>(Add16(MulLo16(bounded, Splat16<V>(7)), Splat16<V>(16450)));
}

// ---- A row's samples as bytes in order (the low kSamples<V> bytes of a
// V128), and back.

template <class V>
inline V LoadSamples(const int16_t* p) {
    return Load<kSamples<V> / L>(p);
}

template <class V>
inline void StoreSamples(int16_t* p, V v) {
    Store<kSamples<V> / L>(p, v);
}

// kSamples<V> bytes widened to the 16-bit lanes of V.
inline V128 Widen(V128 bytes, V128) { return ZipLo8(bytes, Zero<V128>()); }
#if defined(TRELVANE_SIMD_AVX2)
inline V256 Widen(V128 bytes, V256) { return WidenBytes16(bytes); }
#endif

// 16-bit codes to bytes (clamped to 0..255), in order.
inline V128 Narrow(V128 codes) { return PackUnsigned16(codes, codes); }
#if defined(TRELVANE_SIMD_AVX2)
inline V128 Narrow(V256 codes) { return LowerHalf(PermuteQuarters<0x08>(PackUnsigned16(codes, codes))); }
#endif

// Codes packed from two vectors of 32-bit lanes, to bytes in order: the
// 256-bit pack leaves runs of four in the order 0, 2 | 1, 3.
inline V128 NarrowPacked(V128 codes) { return Narrow(codes); }
#if defined(TRELVANE_SIMD_AVX2)
inline V128 NarrowPacked(V256 codes) {
    const V256 bytes = PackUnsigned16(codes, codes);
    return LowerHalf(Permute32(bytes, {_mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)}));
}
#endif

// The byte at Byte of every group of Step bytes of v, in the group's low
// bits (groups of 2 or 4 bytes).
template <int Step, int Byte, class V>
inline V GroupBytes(V v) {
    if constexpr (Step == 2) {
        if constexpr (Byte == 0) return And(v, Splat16<V>(0xFF));
        else return ShiftRightLogical16<8>(v);
    } else {
        if constexpr (Byte == 0) return And(v, Splat32<V>(0xFF));
        else return ShiftRightLogical32<24>(v);
    }
}

// The kSamples<V> samples from p (the byte at Byte of a group of Step).
template <class V, int Step, int Byte>
inline V128 RowBytes(const uint8_t* p) {
    const uint8_t* const group = p - Byte;
    if constexpr (Step == 1) {
        if constexpr (kSamples<V> == kSamples<V128>) {
            return LoadLow64(p);
        } else {
            return LoadBytes<V128>(p);
        }
    } else if constexpr (Step == 2) {
        return Narrow(GroupBytes<2, Byte>(LoadBytes<V>(group)));
    } else {
        const V a = GroupBytes<4, Byte>(LoadBytes<V>(group));
        const V b = GroupBytes<4, Byte>(LoadBytes<V>(group + sizeof(V)));
        return NarrowPacked(PackSat32(a, b));
    }
}

// Bytes of codes, spread to the 16- or 32-bit groups of one V and merged
// into the group bytes that are not samples.
template <int Step, int Byte, class V>
inline void MergeGroups(uint8_t* group, V samples) {
    constexpr int kBits = 8 * Byte;
    V mask, placed;
    if constexpr (Step == 2) {
        mask = Splat16<V>(static_cast<int16_t>(0xFFu << kBits));
        placed = ShiftLeft16<kBits>(samples);
    } else {
        mask = Splat32<V>(static_cast<int32_t>(0xFFu << kBits));
        placed = ShiftLeft32<kBits>(samples);
    }
    StoreBytes(group, Or(AndNot(mask, LoadBytes<V>(group)), placed));
}

// kSamples<V> bytes zero-extended to the 32-bit lanes of two vectors.
inline void WidenTo32(V128 bytes, V128& low, V128& high) {
    const V128 words = ZipLo8(bytes, Zero<V128>());
    low = ZipLo16(words, Zero<V128>());
    high = ZipHi16(words, Zero<V128>());
}
#if defined(TRELVANE_SIMD_AVX2)
inline void WidenTo32(V128 bytes, V256& low, V256& high) {
    low = WidenBytes32(bytes);
    high = WidenBytes32(ZipHi64(bytes, bytes));
}
#endif

template <class V, int Step, int Byte>
inline void StoreRowBytes(uint8_t* p, V128 bytes) {
    uint8_t* const group = p - Byte;
    if constexpr (Step == 1) {
        if constexpr (kSamples<V> == kSamples<V128>) {
            StoreLow64(p, bytes);
        } else {
            StoreBytes(p, bytes);
        }
    } else if constexpr (Step == 2) {
        MergeGroups<2, Byte>(group, Widen(bytes, V{}));
    } else {
        V low, high;
        WidenTo32(bytes, low, high);
        MergeGroups<4, Byte>(group, low);
        MergeGroups<4, Byte>(group + sizeof(V), high);
    }
}

// ---- Four rows and packed positions.

// The bytes of four rows (kSamples<V> each) as kSamples<V> positions of
// 16-bit lanes, lane k from row k, in four vectors.
inline void Positions(const V128 (&rows)[L], V128 (&out)[L]) {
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
inline void Positions(const V128 (&rows)[L], V256 (&out)[L]) {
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

// And back: kSamples<V> positions of codes, in four vectors, as the four
// rows' bytes. The three rounds of byte interleaves take positions p and
// p + 4 of a 128-bit run of eight apart, then p and p + 2, then p and p + 1.
inline void TransposeBytes(V128 x, V128 y, V128& rows01, V128& rows23) {
    const V128 a = ZipLo8(x, y);
    const V128 b = ZipHi8(x, y);
    const V128 c = ZipLo8(a, b);
    const V128 d = ZipHi8(a, b);
    rows01 = ZipLo8(c, d);
    rows23 = ZipHi8(c, d);
}

inline void RowsOf(const V128 (&codes)[L], V128 (&rows)[L]) {
    V128 rows01, rows23;
    TransposeBytes(PackUnsigned16(codes[0], codes[1]), PackUnsigned16(codes[2], codes[3]), rows01, rows23);
    rows[0] = rows01;
    rows[1] = ZipHi64(rows01, rows01);
    rows[2] = rows23;
    rows[3] = ZipHi64(rows23, rows23);
}

#if defined(TRELVANE_SIMD_AVX2)
// The halves hold positions 0..3 and 8..11, 4..7 and 12..15 after the
// packing; the in-half transpose leaves each row's 32-bit runs of four in
// the order 0, 2 | 1, 3 (and the next row's after them in each half).
inline void RowsOf(const V256 (&codes)[L], V128 (&rows)[L]) {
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

// ---- The conversions.

template <int Step>
void ToYc48Rows(int16_t* dst, const uint8_t* src, int count) {
    ForBlocks<Step>(
        count,
        [=]<class V, int Byte>(int i) {
            StoreSamples(dst + i, ToYc48(Widen(RowBytes<V, Step, Byte>(src + Step * i), V{})));
        },
        [=](int i) { dst[i] = Chroma8ToYc48Sample(src[Step * i]); });
}

template <int Step>
void FromYc48Rows(uint8_t* dst, const int16_t* src, int count) {
    ForBlocks<Step>(
        count,
        [=]<class V, int Byte>(int i) {
            StoreRowBytes<V, Step, Byte>(dst + Step * i, Narrow(FromYc48Codes(LoadSamples<V>(src + i))));
        },
        [=](int i) { dst[Step * i] = Chroma8FromYc48Sample(src[i]); });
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
template <int Step>
void ToQuadLineRows(int16_t* line, const uint8_t* const (&rows)[L], int count) {
    if (count <= 0) return;
    const uint8_t* const r[L] = {rows[0], rows[1], rows[2], rows[3]};
    int16_t* const body = line + L * kQuadEdge;
    ForBlocks<Step>(
        count,
        [body, &r]<class V, int Byte>(int i) {
            V128 bytes[L];
            for (int k = 0; k < L; ++k) bytes[k] = RowBytes<V, Step, Byte>(r[k] + Step * i);
            V positions[L];
            Positions(bytes, positions);
            for (int j = 0; j < L; ++j) StoreSamples(body + L * i + kSamples<V> * j, ToYc48(positions[j]));
        },
        [body, &r](int i) {
            for (int k = 0; k < L; ++k) body[L * i + k] = Chroma8ToYc48Sample(r[k][Step * i]);
        });
    FillEdges(line, count);
}

template <int Step>
void FromQuadRows(uint8_t* const (&rows)[L], const int16_t* src, int count) {
    uint8_t* const r[L] = {rows[0], rows[1], rows[2], rows[3]};
    ForBlocks<Step>(
        count,
        [src, &r]<class V, int Byte>(int i) {
            V codes[L];
            for (int j = 0; j < L; ++j) codes[j] = FromYc48Codes(LoadSamples<V>(src + L * i + kSamples<V> * j));
            V128 bytes[L];
            RowsOf(codes, bytes);
            for (int k = 0; k < L; ++k) StoreRowBytes<V, Step, Byte>(r[k] + Step * i, bytes[k]);
        },
        [src, &r](int i) {
            for (int k = 0; k < L; ++k) r[k][Step * i] = Chroma8FromYc48Sample(src[L * i + k]);
        });
}

// Steps 1, 2 and 4 in vectors (each.template operator()<Step>()); any other
// in the portable form (other()).
template <class Each, class Other>
inline void ByStep(int step, const Each& each, const Other& other) {
    switch (step) {
        case 1: return each.template operator()<1>();
        case 2: return each.template operator()<2>();
        case 4: return each.template operator()<4>();
        default: return other();
    }
}

void ToYc48(int16_t* dst, const uint8_t* src, int count, int step) {
    ByStep(step, [=]<int Step>() { ToYc48Rows<Step>(dst, src, count); },
           [=] { Chroma8ToYc48(dst, src, count, step); });
}

void FromYc48(uint8_t* dst, const int16_t* src, int count, int step) {
    ByStep(step, [=]<int Step>() { FromYc48Rows<Step>(dst, src, count); },
           [=] { Chroma8FromYc48(dst, src, count, step); });
}

void ToQuadLine(int16_t* line, const uint8_t* const (&rows)[L], int count, int step) {
    ByStep(step, [&]<int Step>() { ToQuadLineRows<Step>(line, rows, count); },
           [&] { Chroma8ToQuadLine(line, rows, count, step); });
}

void FromQuad(uint8_t* const (&rows)[L], const int16_t* src, int count, int step) {
    ByStep(step, [&]<int Step>() { FromQuadRows<Step>(rows, src, count); },
           [&] { Chroma8FromQuad(rows, src, count, step); });
}
