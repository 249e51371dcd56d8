// Guarded memory, a relocated DLL, small-stack threads and fault reports for the stand-in hosts.
#include "plugin/wine/win_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace trelvane::wine {

namespace {

// GuardedBlock rounds to this page size and fences with it.
size_t PageSize() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

}  // namespace

GuardedBlock::GuardedBlock(size_t bytes, bool atEnd) : bytes_(bytes) {
    const size_t page = PageSize();
    // The size is rounded up to whole pages. With 4096-byte pages, 5000 bytes give inner 8192 and
    // a region of 16384 bytes, whose first and last pages stay PAGE_NOACCESS.
    const size_t inner = (bytes + page - 1) / page * page;
    region_ = VirtualAlloc(nullptr, inner + 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    if (region_ == nullptr) return;
    auto* base = static_cast<uint8_t*>(region_);
    DWORD old = 0;
    // Only the middle pages become read-write. If that fails, data_ stays null. With bytes 0
    // nothing is opened, and the two guard pages touch.
    if (inner > 0 && VirtualProtect(base + page, inner, PAGE_READWRITE, &old) == 0) return;
    // Continuing the example, atEnd puts the start at base + 4096 + 8192 - 5000 = base + 7288, so
    // the byte after the last one is the first byte of the upper guard page. Otherwise the first
    // byte follows the lower guard page.
    data_ = atEnd ? base + page + inner - bytes : base + page;
}

GuardedBlock::~GuardedBlock() {
    // A size of 0 with MEM_RELEASE frees the whole reservation, guard pages included.
    if (region_ != nullptr) VirtualFree(region_, 0, MEM_RELEASE);
}

RelocatedDll::RelocatedDll(const std::string& path) {
    // ImageBase and SizeOfImage from the file's own headers.
    std::ifstream file(path, std::ios::binary);
    // Only the first 4096 bytes are read, so the DOS header and the NT headers it points at must
    // lie inside them. A file shorter than that fails the stream check below.
    std::vector<char> head(4096);
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(head.data());
    // e_lfanew must be positive, and the whole IMAGE_NT_HEADERS it locates must fit in the bytes
    // read before it is dereferenced.
    if (!file || dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0 ||
        static_cast<size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS) > head.size()) {
        error_ = "cannot read the PE headers of " + path;
        return;
    }
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(head.data() + dos->e_lfanew);
    // IMAGE_NT_OPTIONAL_HDR_MAGIC is the 32- or 64-bit magic that matches this build, so an image
    // of the other word size is refused here.
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR_MAGIC) {
        error_ = path + " is not a PE image for this processor";
        return;
    }
    preferred_ = static_cast<uintptr_t>(nt->OptionalHeader.ImageBase);
    imageSize_ = nt->OptionalHeader.SizeOfImage;
    // The reservation is held until the destructor, so the range stays taken while the DLL is
    // loaded. blocker_ is null when the range could not be reserved.
    blocker_ = VirtualAlloc(reinterpret_cast<void*>(preferred_), imageSize_, MEM_RESERVE, PAGE_NOACCESS);
    // Something else there already forces the relocation as well.
    module_ = LoadLibraryW(Widen(path).c_str());
    if (module_ == nullptr) {
        error_ = "LoadLibraryW(" + path + ") failed with error " + std::to_string(GetLastError());
    }
}

RelocatedDll::~RelocatedDll() {
    // The module is unloaded before its preferred range is released.
    if (module_ != nullptr) FreeLibrary(module_);
    if (blocker_ != nullptr) VirtualFree(blocker_, 0, MEM_RELEASE);
}

bool RelocatedDll::Contains(const void* p) const {
    const auto base = reinterpret_cast<uintptr_t>(module_);
    const auto at = reinterpret_cast<uintptr_t>(p);
    // The subtraction is unsigned, so an address below base wraps to a huge value, and one
    // comparison rejects both ends.
    return module_ != nullptr && at >= base && at - base < imageSize_;
}

void* RelocatedDll::Export(const char* name) const {
    return module_ == nullptr ? nullptr : reinterpret_cast<void*>(GetProcAddress(module_, name));
}

namespace {

template <typename T>
T* InImage(HMODULE module, DWORD rva) {
    return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(module) + rva);
}

const IMAGE_DATA_DIRECTORY& Directory(HMODULE module, int entry) {
    const auto* dos = InImage<IMAGE_DOS_HEADER>(module, 0);
    return InImage<IMAGE_NT_HEADERS>(module, static_cast<DWORD>(dos->e_lfanew))->OptionalHeader.DataDirectory[entry];
}

}  // namespace

std::vector<std::string> RelocatedDll::ExportNames() const {
    std::vector<std::string> names;
    const IMAGE_DATA_DIRECTORY& dir = Directory(module_, IMAGE_DIRECTORY_ENTRY_EXPORT);
    if (module_ == nullptr || dir.Size == 0) return names;
    const auto* exports = InImage<IMAGE_EXPORT_DIRECTORY>(module_, dir.VirtualAddress);
    // AddressOfNames is an array of NumberOfNames RVAs, each pointing to a zero-terminated name
    // inside the image.
    const auto* rvas = InImage<DWORD>(module_, exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) names.emplace_back(InImage<char>(module_, rvas[i]));
    // An export by ordinal alone has no name: show it as such.
    for (DWORD i = exports->NumberOfNames; i < exports->NumberOfFunctions; ++i) names.emplace_back("#ordinal");
    return names;
}

void* RelocatedDll::PatchImport(const char* dll, const char* name, void* replacement) {
    if (module_ == nullptr) return nullptr;
    const IMAGE_DATA_DIRECTORY& dir = Directory(module_, IMAGE_DIRECTORY_ENTRY_IMPORT);
    // The descriptor array ends at an entry whose Name is 0. An image without an import directory
    // stops before any entry is read.
    for (auto* entry = InImage<IMAGE_IMPORT_DESCRIPTOR>(module_, dir.VirtualAddress); dir.Size != 0 && entry->Name != 0;
         ++entry) {
        if (lstrcmpiA(InImage<char>(module_, entry->Name), dll) != 0) continue;
        const auto* lookup = InImage<IMAGE_THUNK_DATA>(
            module_, entry->OriginalFirstThunk != 0 ? entry->OriginalFirstThunk : entry->FirstThunk);
        auto* slot = InImage<IMAGE_THUNK_DATA>(module_, entry->FirstThunk);
        // lookup and slot advance together, so the n-th name belongs to the n-th address-table
        // slot.
        for (; lookup->u1.AddressOfData != 0; ++lookup, ++slot) {
            if (IMAGE_SNAP_BY_ORDINAL(lookup->u1.Ordinal)) continue;
            const auto* byName = InImage<IMAGE_IMPORT_BY_NAME>(module_, static_cast<DWORD>(lookup->u1.AddressOfData));
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
            void* const previous = reinterpret_cast<void*>(slot->u1.Function);
            DWORD protection = 0;
            // The address table can be read-only after loading, so only this slot is made
            // writable, and its previous protection is restored right after.
            VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &protection);
            slot->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, protection, &protection);
            // Only the first matching import is patched.
            return previous;
        }
    }
    return nullptr;
}

namespace {

struct Job {
    const std::function<void()>* fn;
    HANDLE start;
    const bool* go;  // false when not every thread could be made
};

DWORD WINAPI RunJob(void* arg) {
    const Job& job = *static_cast<const Job*>(arg);
    // Every thread blocks here until RunTogether signals the event, and only then reads go.
    WaitForSingleObject(job.start, INFINITE);
    if (*job.go) (*job.fn)();
    return 0;
}

}  // namespace

bool RunOnThread(size_t stackBytes, const std::function<void()>& fn) { return RunTogether({fn}, stackBytes); }

bool RunTogether(const std::vector<std::function<void()>>& jobs, size_t stackBytes) {
    // The event is manual-reset, so one SetEvent releases every waiting thread and stays signaled.
    HANDLE start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool go = false;
    std::vector<Job> args;
    // args is filled completely before any thread starts, so the Job addresses handed to the
    // threads do not move.
    for (const auto& fn : jobs) args.push_back({&fn, start, &go});
    std::vector<HANDLE> threads;
    for (Job& job : args) {
        // With STACK_SIZE_PARAM_IS_A_RESERVATION, stackBytes is the reserved stack size. A value
        // of 0 takes the default.
        HANDLE t = CreateThread(nullptr, stackBytes, RunJob, &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        // Creation stops at the first failure. Threads already made keep waiting on the event.
        if (t == nullptr) break;
        threads.push_back(t);
    }
    // go is written before SetEvent, so each thread sees the final value. If 3 of 4 threads were
    // made, go is false and those three return without running their jobs.
    go = threads.size() == jobs.size();
    SetEvent(start);
    // The wait happens even when go is false, so args and go outlive every thread that reads them.
    WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
    for (HANDLE t : threads) CloseHandle(t);
    CloseHandle(start);
    return go;
}

namespace {

// These stay zero until ReportFaultsIn is called, so any earlier fault is reported as outside.
uintptr_t gFaultBase = 0;
size_t gFaultSize = 0;
const char* gFaultName = "";

// The last word on an exception nothing handled: one line, then the process
// ends with the exception's code as its status (Wine would otherwise start
// its debugger, which ends with status 0).
LONG WINAPI ReportFault(EXCEPTION_POINTERS* info) {
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    const auto at = reinterpret_cast<uintptr_t>(info->ExceptionRecord->ExceptionAddress);
    // Example: with base 0x10000000 and size 0x50000, a fault at 0x10001234 prints RVA 0x1234. A
    // fault at 0x0FFFFFF0 wraps to a huge difference and takes the second branch.
    if (at - gFaultBase < gFaultSize) {
        std::fprintf(stderr, "exception %#lx at %s RVA %#llx\n", static_cast<unsigned long>(code), gFaultName,
                     static_cast<unsigned long long>(at - gFaultBase));
    } else {
        std::fprintf(stderr, "exception %#lx at %#llx, outside %s\n", static_cast<unsigned long>(code),
                     static_cast<unsigned long long>(at), gFaultName);
    }
    // The process ends right after the filter returns, so both streams are flushed here to keep
    // output that is still buffered.
    std::fflush(stdout);
    std::fflush(stderr);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void ReportFaultsIn(const RelocatedDll& dll, const char* name) {
    SetUnhandledExceptionFilter(ReportFault);
    // These globals are what ReportFault reads to turn an address into an RVA.
    gFaultBase = reinterpret_cast<uintptr_t>(dll.module());
    gFaultSize = dll.imageSize();
    gFaultName = name;
}

uint64_t CommittedBytes() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    uint64_t committed = 0;
    MEMORY_BASIC_INFORMATION region;
    // The walk goes from the lowest to the highest application address, stepping by each region's
    // size, and stops if VirtualQuery returns 0.
    for (auto* p = static_cast<const uint8_t*>(info.lpMinimumApplicationAddress);
         p < info.lpMaximumApplicationAddress && VirtualQuery(p, &region, sizeof region) != 0; p += region.RegionSize) {
        // Only committed regions count. Reserved and free ones are skipped.
        if (region.State == MEM_COMMIT) committed += region.RegionSize;
    }
    return committed;
}

double MedianMilliseconds(int calls, const std::function<void()>& one) {
    // This warm-up call is not timed.
    one();
    std::vector<double> runs;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i) one();
        // Each run contributes its average per call.
        runs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                       calls);
    }
    std::sort(runs.begin(), runs.end());
    // index 2 of the five sorted runs is the median. Runs of 1.2, 1.0, 3.5, 1.1 and 1.3 give 1.2,
    // so one slow run does not move it.
    return runs[2];
}

int HostMain(int argc, char** argv, std::string& dllPath, int (*timeFrames)(int frames)) {
    // --time is checked before InitGoogleTest, so GoogleTest never sees these arguments.
    if (argc >= 3 && std::strcmp(argv[1], "--time") == 0) {
        dllPath = argv[2];
        // A FRAMES argument that is not a number gives atoi's 0.
        return timeFrames(argc >= 4 ? std::atoi(argv[3]) : 200);
    }
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest removes the flags it recognizes and lowers argc, so 2 means exactly the DLL
    // path is left.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s [gtest flags] DLL\n       %s --time DLL [FRAMES]\n", argv[0], argv[0]);
        return 2;
    }
    dllPath = argv[1];
    return RUN_ALL_TESTS();
}

std::wstring Widen(const std::string& text, unsigned codePage) {
    // A length of -1 makes the count include the terminating null.
    const int n = MultiByteToWideChar(codePage, 0, text.c_str(), -1, nullptr, 0);
    // When conversion fails, n is 0, and the one-character buffer resizes to an empty result.
    std::wstring wide(n > 0 ? static_cast<size_t>(n) : 1u, L'\0');
    if (n > 0) MultiByteToWideChar(codePage, 0, text.c_str(), -1, wide.data(), n);
    // This drops the terminator that the conversion wrote.
    wide.resize(wide.empty() ? 0 : wide.size() - 1);
    return wide;
}

}  // namespace trelvane::wine
