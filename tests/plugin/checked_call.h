// A 32-bit call into the plug-in DLL at a chosen stack offset, with the
// calling convention and the state a Windows function must preserve checked
// (checked_call.S): the callee-saved registers, the direction flag, the FPU
// control word and MXCSR. Shared by the suite's own loader and the Wine host.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace trelvane::test {

// The record checked_call.S reads and fills; offsets fixed by the assembly.
struct CheckedCall {
    uint32_t fn;
    uint32_t offset;  // stack pointer modulo 16 at the call instruction
    const uint32_t* args;
    uint32_t argc;
    uint32_t sentinels[4];  // ebx, esi, edi, ebp before the call
    uint32_t after[4];      // the same registers after it
    uint32_t popped;        // argument bytes the callee removed
    uint32_t eflags;
    uint16_t fpuBefore;
    uint16_t fpuAfter;
    uint32_t mxcsrBefore;
    uint32_t mxcsrAfter;
};
static_assert(sizeof(void*) != 4 || sizeof(CheckedCall) == 68, "checked_call.S reads fixed offsets");

}  // namespace trelvane::test

extern "C" uint32_t CallChecked(trelvane::test::CheckedCall* call);

namespace trelvane::test {

// Calls fn at the offset with 32-bit arguments. `pops` is what the callee
// must remove itself (0 for cdecl, 4 * arguments for stdcall). Returns eax;
// `problems` receives one line for each rule the callee broke, empty when
// it kept them all.
inline uint32_t CallWithChecks(uint32_t fn, uint32_t offset, std::initializer_list<uint32_t> args, uint32_t pops,
                               std::string& problems) {
    CheckedCall call{};
    call.fn = fn;
    call.offset = offset;
    call.args = args.begin();
    call.argc = static_cast<uint32_t>(args.size());
    // Values no code would leave by chance, different for every register.
    static constexpr uint32_t kSentinels[4] = {0xB1C0FFEE, 0x51DE5AFE, 0xD1CE0DD5, 0xEB9F4A11};
    static constexpr const char* kNames[4] = {"ebx", "esi", "edi", "ebp"};
    for (int i = 0; i < 4; ++i) call.sentinels[i] = kSentinels[i] ^ offset;
    const uint32_t result = CallChecked(&call);
    problems.clear();
    for (int i = 0; i < 4; ++i) {
        if (call.after[i] != call.sentinels[i]) problems += std::string(kNames[i]) + " not preserved\n";
    }
    if (call.popped != pops) {
        problems += "removed " + std::to_string(call.popped) + " argument bytes, not " + std::to_string(pops) + "\n";
    }
    if ((call.eflags & 0x400u) != 0) problems += "direction flag left set\n";
    if (call.fpuAfter != call.fpuBefore) problems += "FPU control word changed\n";
    // Only MXCSR's controls must survive (rounding, flush to zero, the
    // exception masks); its low six bits are sticky status flags.
    if (((call.mxcsrAfter ^ call.mxcsrBefore) & 0xFFC0u) != 0) problems += "MXCSR controls changed\n";
    return result;
}

}  // namespace trelvane::test
