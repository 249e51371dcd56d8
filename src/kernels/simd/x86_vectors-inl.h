// Thin x86 vectors of signed 16-bit lanes (and of the bytes of 8-bit
// samples), the few operations the packed kernels and the 8-bit conversions
// use, for a 128-bit type (SSE2) and a 256-bit one (AVX2). Kernels are
// written once over these and compiled once per level.
//
// Included only inside the region of simd_target_begin.h, within
// TRELVANE_SIMD_NS and an unnamed namespace. Every 256-bit operation works
// within each 128-bit half, as the 128-bit one does on its whole, unless its
// comment says otherwise.
//
// Memory holds positions of four 16-bit lanes (8 bytes): a V128 carries one
// or two, a V256 four. All loads and stores are unaligned.

struct V128 {
    __m128i raw;
};

// Positions per step of the widest vector of this level.
#if defined(TRELVANE_SIMD_AVX2)
struct V256 {
    __m256i raw;
};
constexpr int kWidestPositions = 4;
#else
constexpr int kWidestPositions = 2;
#endif

// The vector that carries P positions.
template <int P>
struct VecForPositions {
    using type = V128;
};
#if defined(TRELVANE_SIMD_AVX2)
template <>
struct VecForPositions<4> {
    using type = V256;
};
#endif
template <int P>
using Vec = typename VecForPositions<P>::type;

// ---- Memory: P = 1 uses the low 64 bits (the rest zero on load).

template <int P>
inline Vec<P> Load(const int16_t* p) {
    const void* raw = p;
    if constexpr (P == 1) {
        return {_mm_loadl_epi64(static_cast<const __m128i*>(raw))};
    } else if constexpr (P == 2) {
        return {_mm_loadu_si128(static_cast<const __m128i*>(raw))};
    } else {
        return {_mm256_loadu_si256(static_cast<const __m256i*>(raw))};
    }
}

template <int P>
inline void Store(int16_t* p, Vec<P> v) {
    void* raw = p;
    if constexpr (P == 1) {
        _mm_storel_epi64(static_cast<__m128i*>(raw), v.raw);
    } else if constexpr (P == 2) {
        _mm_storeu_si128(static_cast<__m128i*>(raw), v.raw);
    } else {
        _mm256_storeu_si256(static_cast<__m256i*>(raw), v.raw);
    }
}

// ---- Constants.

// Every 32-bit lane set to v.
template <class V>
inline V Splat32(int32_t v) {
    if constexpr (sizeof(V) == sizeof(__m128i)) {
        return {_mm_set1_epi32(v)};
    } else {
        return {_mm256_set1_epi32(v)};
    }
}

template <class V>
inline V Zero() {
    return Splat32<V>(0);
}

// (first, second) in every pair of 16-bit lanes, for MulAdd.
template <class V>
inline V PairPattern(int16_t first, int16_t second) {
    const uint32_t pair =
        static_cast<uint16_t>(first) | (static_cast<uint32_t>(static_cast<uint16_t>(second)) << 16);
    return Splat32<V>(static_cast<int32_t>(pair));
}

// Every 16-bit lane set to v.
template <class V>
inline V Splat16(int16_t v) {
    return PairPattern<V>(v, v);
}

// Every position (four 16-bit lanes) set to the one at p.
template <class V>
inline V SplatPosition(const int16_t* p) {
    int64_t position;
    __builtin_memcpy(&position, p, sizeof position);
    if constexpr (sizeof(V) == sizeof(__m128i)) {
        return {_mm_set1_epi64x(position)};
    } else {
        return {_mm256_set1_epi64x(position)};
    }
}

// ---- Lane-wise operations, one definition per width.

#define TRELVANE_BINARY_OP(Name, sse2Op, avx2Op)                                   \
    inline V128 Name(V128 a, V128 b) { return {sse2Op(a.raw, b.raw)}; }            \
    TRELVANE_AVX2_ONLY(inline V256 Name(V256 a, V256 b) { return {avx2Op(a.raw, b.raw)}; })

#define TRELVANE_SHIFT_OP(Name, sse2Op, avx2Op)                                    \
    template <int K>                                                               \
    inline V128 Name(V128 a) {                                                     \
        return {sse2Op(a.raw, K)};                                                 \
    }                                                                              \
    TRELVANE_AVX2_ONLY(template <int K> inline V256 Name(V256 a) { return {avx2Op(a.raw, K)}; })

#if defined(TRELVANE_SIMD_AVX2)
#define TRELVANE_AVX2_ONLY(...) __VA_ARGS__
inline __m256i Avx2Less16(__m256i a, __m256i b) { return _mm256_cmpgt_epi16(b, a); }
#else
#define TRELVANE_AVX2_ONLY(...)
#endif

// 16-bit lanes: saturating and wrapping add and subtract, min, max, the low
// and high halves of the 32-bit product (signed, and the high half unsigned).
TRELVANE_BINARY_OP(AddSat, _mm_adds_epi16, _mm256_adds_epi16)
TRELVANE_BINARY_OP(SubSat, _mm_subs_epi16, _mm256_subs_epi16)
TRELVANE_BINARY_OP(Add16, _mm_add_epi16, _mm256_add_epi16)
TRELVANE_BINARY_OP(Sub16, _mm_sub_epi16, _mm256_sub_epi16)
TRELVANE_BINARY_OP(Min16, _mm_min_epi16, _mm256_min_epi16)
TRELVANE_BINARY_OP(Max16, _mm_max_epi16, _mm256_max_epi16)
TRELVANE_BINARY_OP(MulLo16, _mm_mullo_epi16, _mm256_mullo_epi16)
TRELVANE_BINARY_OP(MulHi16, _mm_mulhi_epi16, _mm256_mulhi_epi16)
TRELVANE_BINARY_OP(MulHiUnsigned16, _mm_mulhi_epu16, _mm256_mulhi_epu16)
// All ones where a < b, per 16-bit lane.
TRELVANE_BINARY_OP(Less16, _mm_cmplt_epi16, Avx2Less16)
// Pairs of 16-bit lanes multiplied and summed exactly into 32 bits.
TRELVANE_BINARY_OP(MulAdd, _mm_madd_epi16, _mm256_madd_epi16)
TRELVANE_BINARY_OP(Add32, _mm_add_epi32, _mm256_add_epi32)
// Two sets of 32-bit lanes to 16 bits with signed saturation, and of 16-bit
// lanes to bytes with unsigned saturation (a's first).
TRELVANE_BINARY_OP(PackSat32, _mm_packs_epi32, _mm256_packs_epi32)
TRELVANE_BINARY_OP(PackUnsigned16, _mm_packus_epi16, _mm256_packus_epi16)
// Interleaves of the low or high halves, in units of 8, 16, 32 or 64 bits.
TRELVANE_BINARY_OP(ZipLo8, _mm_unpacklo_epi8, _mm256_unpacklo_epi8)
TRELVANE_BINARY_OP(ZipHi8, _mm_unpackhi_epi8, _mm256_unpackhi_epi8)
TRELVANE_BINARY_OP(ZipLo16, _mm_unpacklo_epi16, _mm256_unpacklo_epi16)
TRELVANE_BINARY_OP(ZipHi16, _mm_unpackhi_epi16, _mm256_unpackhi_epi16)
TRELVANE_BINARY_OP(ZipLo32, _mm_unpacklo_epi32, _mm256_unpacklo_epi32)
TRELVANE_BINARY_OP(ZipHi32, _mm_unpackhi_epi32, _mm256_unpackhi_epi32)
TRELVANE_BINARY_OP(ZipLo64, _mm_unpacklo_epi64, _mm256_unpacklo_epi64)
TRELVANE_BINARY_OP(ZipHi64, _mm_unpackhi_epi64, _mm256_unpackhi_epi64)
TRELVANE_BINARY_OP(And, _mm_and_si128, _mm256_and_si256)
TRELVANE_BINARY_OP(Or, _mm_or_si128, _mm256_or_si256)
TRELVANE_BINARY_OP(Xor, _mm_xor_si128, _mm256_xor_si256)
// ~a & b.
TRELVANE_BINARY_OP(AndNot, _mm_andnot_si128, _mm256_andnot_si256)

// Arithmetic right shifts of 32- and 16-bit lanes, logical ones, and left
// shifts.
TRELVANE_SHIFT_OP(ShiftRight32, _mm_srai_epi32, _mm256_srai_epi32)
TRELVANE_SHIFT_OP(ShiftRight16, _mm_srai_epi16, _mm256_srai_epi16)
TRELVANE_SHIFT_OP(ShiftRightLogical32, _mm_srli_epi32, _mm256_srli_epi32)
TRELVANE_SHIFT_OP(ShiftRightLogical16, _mm_srli_epi16, _mm256_srli_epi16)
TRELVANE_SHIFT_OP(ShiftLeft32, _mm_slli_epi32, _mm256_slli_epi32)
TRELVANE_SHIFT_OP(ShiftLeft16, _mm_slli_epi16, _mm256_slli_epi16)

#undef TRELVANE_BINARY_OP
#undef TRELVANE_SHIFT_OP
#undef TRELVANE_AVX2_ONLY

// |v| per 16-bit lane (-32768 stays -32768).
inline V128 Abs16(V128 v) { return Max16(v, Sub16(Zero<V128>(), v)); }
#if defined(TRELVANE_SIMD_AVX2)
inline V256 Abs16(V256 v) { return {_mm256_abs_epi16(v.raw)}; }
#endif

// floor(a / b) per 32-bit lane, through single-precision division: exact
// for 0 <= a < 2^16 and 0 < b < 2^8, where the quotient's float error stays
// far below its distance from the next whole number.
inline V128 DivideSmall32(V128 a, V128 b) {
    return {_mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(a.raw), _mm_cvtepi32_ps(b.raw)))};
}
#if defined(TRELVANE_SIMD_AVX2)
inline V256 DivideSmall32(V256 a, V256 b) {
    return {_mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(a.raw), _mm256_cvtepi32_ps(b.raw)))};
}
#endif

// Whether every bit of v is zero.
inline bool AllZero(V128 v) { return _mm_movemask_epi8(_mm_cmpeq_epi8(v.raw, _mm_setzero_si128())) == 0xFFFF; }
#if defined(TRELVANE_SIMD_AVX2)
inline bool AllZero(V256 v) { return _mm256_testz_si256(v.raw, v.raw) != 0; }
#endif

// yes where mask is all ones, no where it is zero (masks from compares).
inline V128 IfThenElse(V128 mask, V128 yes, V128 no) {
    return Or(And(mask, yes), AndNot(mask, no));
}
#if defined(TRELVANE_SIMD_AVX2)
inline V256 IfThenElse(V256 mask, V256 yes, V256 no) {
    return {_mm256_blendv_epi8(no.raw, yes.raw, mask.raw)};
}
#endif

// ---- Bytes: whole vectors and halves of them, unaligned.

template <class V>
inline V LoadBytes(const uint8_t* p) {
    const void* raw = p;
    if constexpr (sizeof(V) == sizeof(__m128i)) {
        return {_mm_loadu_si128(static_cast<const __m128i*>(raw))};
    } else {
        return {_mm256_loadu_si256(static_cast<const __m256i*>(raw))};
    }
}

inline void StoreBytes(uint8_t* p, V128 v) {
    void* raw = p;
    _mm_storeu_si128(static_cast<__m128i*>(raw), v.raw);
}

// The low 64 bits, the rest zero; and the low or high 64 bits stored.
inline V128 LoadLow64(const uint8_t* p) {
    const void* raw = p;
    return {_mm_loadl_epi64(static_cast<const __m128i*>(raw))};
}

inline void StoreLow64(uint8_t* p, V128 v) {
    void* raw = p;
    _mm_storel_epi64(static_cast<__m128i*>(raw), v.raw);
}

#if defined(TRELVANE_SIMD_AVX2)
inline void StoreBytes(uint8_t* p, V256 v) {
    void* raw = p;
    _mm256_storeu_si256(static_cast<__m256i*>(raw), v.raw);
}

// ---- Across the 128-bit halves (AVX2 only).

inline V128 LowerHalf(V256 v) { return {_mm256_castsi256_si128(v.raw)}; }
inline V128 UpperHalf(V256 v) { return {_mm256_extracti128_si256(v.raw, 1)}; }

// 64-bit quarters picked by the four 2-bit fields of Order, lowest first.
template <int Order>
inline V256 PermuteQuarters(V256 v) {
    return {_mm256_permute4x64_epi64(v.raw, Order)};
}

// The low (high) halves of a and b side by side.
inline V256 JoinLowHalves(V256 a, V256 b) { return {_mm256_permute2x128_si256(a.raw, b.raw, 0x20)}; }
inline V256 JoinHighHalves(V256 a, V256 b) { return {_mm256_permute2x128_si256(a.raw, b.raw, 0x31)}; }

// 32-bit lanes picked by the lanes of index.
inline V256 Permute32(V256 v, V256 index) { return {_mm256_permutevar8x32_epi32(v.raw, index.raw)}; }

// Sixteen bytes zero-extended to 16-bit lanes, and the low eight to 32-bit
// lanes.
inline V256 WidenBytes16(V128 bytes) { return {_mm256_cvtepu8_epi16(bytes.raw)}; }
inline V256 WidenBytes32(V128 bytes) { return {_mm256_cvtepu8_epi32(bytes.raw)}; }

// ---- 128-bit byte shuffles the AVX2 level has (SSSE3, SSE4.1).

// Byte i from byte indices[i] of v, or zero where that index is negative.
inline V128 ShuffleBytes(V128 v, V128 indices) { return {_mm_shuffle_epi8(v.raw, indices.raw)}; }
// The 16 bytes from byte Bytes of the 32-byte run low, high.
template <int Bytes>
inline V128 AlignRight(V128 high, V128 low) {
    return {_mm_alignr_epi8(high.raw, low.raw, Bytes)};
}
// 16-bit lane i from b where bit i of Mask is set, else from a; 32-bit
// lanes of V256 likewise.
template <int Mask>
inline V128 Blend16(V128 a, V128 b) {
    return {_mm_blend_epi16(a.raw, b.raw, Mask)};
}
template <int Mask>
inline V256 Blend32(V256 a, V256 b) {
    return {_mm256_blend_epi32(a.raw, b.raw, Mask)};
}
#endif
