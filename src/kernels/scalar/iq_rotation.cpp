// The scalar I/Q rotations and detail blends over whole lines.
#include "kernels/scalar/iq_rotation.h"

namespace trelvane {

// Each sample pair is rotated in place; both outputs come from the original pair, read before
// either is written. count <= 0 does nothing.
void RotateToIQ(int16_t* cr, int16_t* cb, int count) {
    for (int i = 0; i < count; ++i) RotateToIQSample(cr[i], cb[i]);
}

void RotateFromIQ(int16_t* iLine, int16_t* qLine, int count) {
    for (int i = 0; i < count; ++i) RotateFromIQSample(iLine[i], qLine[i]);
}

void BlendDetail(int16_t* line, const int16_t* detail, int count, int strength) {
    // Doubled once per line with a wrapping multiply, so a host strength outside its range cannot
    // overflow.
    const int32_t twiceStrength = WrapMul(2, strength);
    for (int i = 0; i < count; ++i) line[i] = BlendSample(line[i], detail[i], twiceStrength);
}

void BlendDetailCored(int16_t* line, const int16_t* detail, int count, int strength, int noise) {
    const int32_t twiceStrength = WrapMul(2, strength);
    for (int i = 0; i < count; ++i) line[i] = BlendCoredSample(line[i], detail[i], twiceStrength, noise);
}

}  // namespace trelvane
