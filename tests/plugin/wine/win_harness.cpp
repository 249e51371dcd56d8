// Guarded memory, a relocated DLL, small-stack threads and fault reports for the stand-in hosts.
#include "plugin/wine/win_harness.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace trelvane::wine {

namespace {

size_t PageSize() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

}  // namespace

GuardedBlock::GuardedBlock(size_t bytes, bool atEnd) : bytes_(bytes) {
    const size_t page = PageSize();
    const size_t inner = (bytes + page - 1) / page * page;
    region_ = VirtualAlloc(nullptr, inner + 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    if (region_ == nullptr) return;
    auto* base = static_cast<uint8_t*>(region_);
    DWORD old = 0;
    if (inner > 0 && VirtualProtect(base + page, inner, PAGE_READWRITE, &old) == 0) return;
    data_ = atEnd ? base + page + inner - bytes : base + page;
}

GuardedBlock::~GuardedBlock() {
    if (region_ != nullptr) VirtualFree(region_, 0, MEM_RELEASE);
}

RelocatedDll::RelocatedDll(const std::string& path) {
    // ImageBase and SizeOfImage from the file's own headers.
    std::ifstream file(path, std::ios::binary);
    std::vector<char> head(4096);
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(head.data());
    if (!file || dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0 ||
        static_cast<size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS) > head.size()) {
        error_ = "cannot read the PE headers of " + path;
        return;
    }
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(head.data() + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR_MAGIC) {
        error_ = path + " is not a PE image for this processor";
        return;
    }
    preferred_ = static_cast<uintptr_t>(nt->OptionalHeader.ImageBase);
    imageSize_ = nt->OptionalHeader.SizeOfImage;
    blocker_ = VirtualAlloc(reinterpret_cast<void*>(preferred_), imageSize_, MEM_RESERVE, PAGE_NOACCESS);
    // Something else there already forces the relocation as well.
    module_ = LoadLibraryW(Widen(path).c_str());
    if (module_ == nullptr) {
        error_ = "LoadLibraryW(" + path + ") failed with error " + std::to_string(GetLastError());
    }
}

RelocatedDll::~RelocatedDll() {
    if (module_ != nullptr) FreeLibrary(module_);
    if (blocker_ != nullptr) VirtualFree(blocker_, 0, MEM_RELEASE);
}

bool RelocatedDll::Contains(const void* p) const {
    const auto base = reinterpret_cast<uintptr_t>(module_);
    const auto at = reinterpret_cast<uintptr_t>(p);
    return module_ != nullptr && at >= base && at - base < imageSize_;
}

void* RelocatedDll::Export(const char* name) const {
    return module_ == nullptr ? nullptr : reinterpret_cast<void*>(GetProcAddress(module_, name));
}

namespace {

DWORD WINAPI RunFunction(void* fn) {
    (*static_cast<const std::function<void()>*>(fn))();
    return 0;
}

}  // namespace

bool RunOnThread(size_t stackBytes, const std::function<void()>& fn) {
    HANDLE thread = CreateThread(nullptr, stackBytes, RunFunction, const_cast<std::function<void()>*>(&fn),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) return false;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
}

namespace {

uintptr_t gFaultBase = 0;
size_t gFaultSize = 0;
const char* gFaultName = "";

// The last word on an exception nothing handled: one line, then the process
// ends with the exception's code as its status (Wine would otherwise start
// its debugger, which ends with status 0).
LONG WINAPI ReportFault(EXCEPTION_POINTERS* info) {
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    const auto at = reinterpret_cast<uintptr_t>(info->ExceptionRecord->ExceptionAddress);
    if (at - gFaultBase < gFaultSize) {
        std::fprintf(stderr, "exception %#lx at %s RVA %#llx\n", static_cast<unsigned long>(code), gFaultName,
                     static_cast<unsigned long long>(at - gFaultBase));
    } else {
        std::fprintf(stderr, "exception %#lx at %#llx, outside %s\n", static_cast<unsigned long>(code),
                     static_cast<unsigned long long>(at), gFaultName);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void ReportFaultsIn(const RelocatedDll& dll, const char* name) {
    SetUnhandledExceptionFilter(ReportFault);
    gFaultBase = reinterpret_cast<uintptr_t>(dll.module());
    gFaultSize = dll.imageSize();
    gFaultName = name;
}

uint64_t CommittedBytes() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    uint64_t committed = 0;
    MEMORY_BASIC_INFORMATION region;
    for (auto* p = static_cast<const uint8_t*>(info.lpMinimumApplicationAddress);
         p < info.lpMaximumApplicationAddress && VirtualQuery(p, &region, sizeof region) != 0; p += region.RegionSize) {
        if (region.State == MEM_COMMIT) committed += region.RegionSize;
    }
    return committed;
}

std::wstring Widen(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? static_cast<size_t>(n) : 1u, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), n);
    wide.resize(wide.empty() ? 0 : wide.size() - 1);
    return wide;
}

}  // namespace trelvane::wine
