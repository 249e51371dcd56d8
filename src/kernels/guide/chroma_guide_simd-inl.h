// The guided chroma kernels over the vectors of x86_vectors-inl.h, written
// once and compiled once per level (chroma_guide_sse2.cpp,
// chroma_guide_avx2.cpp): the portable form's arithmetic lane for lane in
// 16-bit lanes, the window's division one in single precision, which is
// exact for every sum the window can form.
//
// Included only by chroma_guide_simd.inc, inside the level's region and
// namespace.

using Widest = Vec<kWidestPositions>;
constexpr int kLanes = static_cast<int>(sizeof(Widest) / sizeof(int16_t));

inline Widest Lanes(const int16_t* p) { return Load<kWidestPositions>(p); }
inline Widest AbsDiff(Widest a, Widest b) { return Abs16(Sub16(a, b)); }
// All ones where a > b.
inline Widest Greater(Widest a, Widest b) { return Less16(b, a); }

void CombRow(int16_t* dst, const int16_t* const rows[3], const int16_t* const luma[3], int n, const CombGate& gate) {
    const Widest lumaGate = Splat16<Widest>(gate.luma);
    const Widest chromaGate = Splat16<Widest>(gate.chroma);
    const Widest two = Splat16<Widest>(2);
    // A tail shorter than a vector is done by one more vector that ends at
    // the row's end, overlapping the one before: the outputs are apart from
    // the sources, so those samples are written twice alike.
    for (int step = 0; n >= kLanes && step < n; step += kLanes) {
        const int k = step + kLanes <= n ? step : n - kLanes;
        const Widest u = Lanes(rows[0] + k), c = Lanes(rows[1] + k), d = Lanes(rows[2] + k);
        const Widest g = Lanes(luma[1] + k);
        const Widest closed = Or(Or(Greater(AbsDiff(Lanes(luma[0] + k), g), lumaGate),
                                    Greater(AbsDiff(Lanes(luma[2] + k), g), lumaGate)),
                                 Greater(AbsDiff(u, d), chromaGate));
        const Widest combed = ShiftRight16<2>(Add16(Add16(u, d), Add16(Add16(c, c), two)));
        Store<kWidestPositions>(dst + k, IfThenElse(closed, c, combed));
    }
    if (n < kLanes) trelvane::CombRow(dst, rows, luma, n, gate);
}

// sum (|sum| <= 48 * kGuideMaxThreshold) over the window's divisor (49 ..
// 98), rounded halves away from zero: x = 2 |sum| + divisor / 2 fits 16
// unsigned bits, and floor(x / divisor) is had exactly in 32-bit lanes.
inline Widest Quotient(Widest sum, Widest divisor) {
    const Widest sign = ShiftRight16<15>(sum);
    const Widest magnitude = Sub16(Xor(sum, sign), sign);
    const Widest x = Add16(Add16(magnitude, magnitude), ShiftRight16<1>(divisor));
    const Widest zero = Zero<Widest>();
    const Widest q = PackSat32(DivideSmall32(ZipLo16(x, zero), ZipLo16(divisor, zero)),
                               DivideSmall32(ZipHi16(x, zero), ZipHi16(divisor, zero)));
    return Sub16(Xor(q, sign), sign);
}

void WindowRow(int16_t* cbOut, int16_t* crOut, const int16_t* const cb[kGuideSpan],
               const int16_t* const cr[kGuideSpan], const int16_t* const luma[kGuideSpan], int n,
               const WindowGate& gate) {
    constexpr int r = kGuideRadius;
    const Widest colourGate = Splat16<Widest>(gate.colour);
    const Widest lumaGate = Splat16<Widest>(gate.luma);
    const Widest top = Splat16<Widest>(gate.maxCode);
    const Widest window = Splat16<Widest>(kGuideWindow);
    // The tail as in CombRow: a last vector that ends at the row's end.
    for (int step = 0; n >= kLanes && step < n; step += kLanes) {
        const int k = step + kLanes <= n ? step : n - kLanes;
        const Widest b0 = Lanes(cb[r] + k), r0 = Lanes(cr[r] + k), g0 = Lanes(luma[r] + k);
        Widest sb = Zero<Widest>(), sr = Zero<Widest>(), misses = Zero<Widest>();
        for (int dy = 0; dy < kGuideSpan; ++dy) {
            const int16_t* const pb = cb[dy] + k - r;
            const int16_t* const pr = cr[dy] + k - r;
            const int16_t* const pg = luma[dy] + k - r;
            for (int dx = 0; dx < kGuideSpan; ++dx) {
                if (dy == r && dx == r) continue;  // the centre adds nothing and always counts
                const Widest db = Sub16(Lanes(pb + dx), b0);
                const Widest dr = Sub16(Lanes(pr + dx), r0);
                const Widest miss = Or(Greater(Add16(Abs16(db), Abs16(dr)), colourGate),
                                       Greater(AbsDiff(Lanes(pg + dx), g0), lumaGate));
                sb = Add16(sb, AndNot(miss, db));
                sr = Add16(sr, AndNot(miss, dr));
                misses = Add16(misses, miss);  // each miss adds -1
            }
        }
        // max(2 count, 49), the count being 49 less the misses.
        const Widest count = Add16(window, misses);
        const Widest divisor = Max16(Add16(count, count), window);
        const Widest b = Add16(b0, Quotient(sb, divisor));
        const Widest c = Add16(r0, Quotient(sr, divisor));
        Store<kWidestPositions>(cbOut + k, Min16(Max16(b, Zero<Widest>()), top));
        Store<kWidestPositions>(crOut + k, Min16(Max16(c, Zero<Widest>()), top));
    }
    if (n < kLanes) trelvane::WindowRow(cbOut, crOut, cb, cr, luma, n, gate);
}

// One plane's snapped codes: `to` where `take`, if the centre lies within
// the plane's step between `left` and `right` (slack either way).
inline Widest Snapped(Widest centre, Widest left, Widest right, Widest to, Widest take, Widest slack) {
    const Widest outside = Or(Less16(centre, Sub16(Min16(left, right), slack)),
                              Greater(centre, Add16(Max16(left, right), slack)));
    return IfThenElse(AndNot(outside, take), to, centre);
}

void SnapRow(int16_t* cbOut, int16_t* crOut, const int16_t* cb, const int16_t* cr, const int16_t* luma, int n,
             const SnapGate& gate) {
    constexpr int r = kGuideRadius;
    const Widest edge = Splat16<Widest>(gate.edge), near = Splat16<Widest>(gate.near);
    const Widest run = Splat16<Widest>(gate.run), step = Splat16<Widest>(gate.step);
    const Widest slack = Splat16<Widest>(gate.slack);
    // The tail as in CombRow: a last vector that ends at the row's end.
    const Widest ones = Splat16<Widest>(-1);
    for (int at = 0; n >= kLanes && at < n; at += kLanes) {
        const int k = at + kLanes <= n ? at : n - kLanes;
        const Widest yl = Lanes(luma + k - r), yr = Lanes(luma + k + r);
        const Widest bl = Lanes(cb + k - r), br = Lanes(cb + k + r);
        const Widest rl = Lanes(cr + k - r), rr = Lanes(cr + k + r);
        const Widest small = Or(Less16(AbsDiff(yl, yr), edge), Less16(Add16(AbsDiff(bl, br), AbsDiff(rl, rr)), step));
        if (AllZero(AndNot(small, ones))) {
            // No luma and colour step across any of these samples, as on
            // most of a picture: nothing moves.
            Store<kWidestPositions>(cbOut + k, Lanes(cb + k));
            Store<kWidestPositions>(crOut + k, Lanes(cr + k));
            continue;
        }
        const Widest g = Lanes(luma + k);
        // All ones where the left side's luma is the closer.
        const Widest toLeft = Less16(AbsDiff(g, yl), AbsDiff(g, yr));
        Widest leftRun = Zero<Widest>(), rightRun = Zero<Widest>();
        for (int j = 1; j <= r; ++j) {
            leftRun = Max16(leftRun, AbsDiff(Lanes(luma + k - j), g));
            rightRun = Max16(rightRun, AbsDiff(Lanes(luma + k + j), g));
        }
        const Widest flat = And(And(Less16(AbsDiff(Lanes(luma + k - 1), g), near),
                                    Less16(AbsDiff(Lanes(luma + k + 1), g), near)),
                                Less16(IfThenElse(toLeft, leftRun, rightRun), run));
        const Widest take = AndNot(small, flat);
        Store<kWidestPositions>(cbOut + k, Snapped(Lanes(cb + k), bl, br, IfThenElse(toLeft, bl, br), take, slack));
        Store<kWidestPositions>(crOut + k, Snapped(Lanes(cr + k), rl, rr, IfThenElse(toLeft, rl, rr), take, slack));
    }
    if (n < kLanes) trelvane::SnapRow(cbOut, crOut, cb, cr, luma, n, gate);
}
