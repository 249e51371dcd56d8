// What the stand-in hosts under Wine need of Windows beyond loading the DLL:
// memory fenced by inaccessible pages, the DLL's preferred address taken
// first so that the loader must relocate it, threads with a small stack, and
// a line naming the fault when the DLL's code crashes.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace trelvane::wine {

// `bytes` of read-write memory with an inaccessible page on each side,
// placed so that its last byte (atEnd) or its first byte lies against one of
// them: a write or read one byte past the end, or before the start, faults.
// Placed at the end, the start is only as aligned as the size makes it.
class GuardedBlock {
public:
    GuardedBlock(size_t bytes, bool atEnd);
    ~GuardedBlock();
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;

    uint8_t* data() const { return data_; }
    size_t size() const { return bytes_; }

private:
    void* region_ = nullptr;
    uint8_t* data_ = nullptr;
    size_t bytes_ = 0;
};

// A DLL loaded with LoadLibraryW while the address range its file asks for
// (ImageBase, SizeOfImage) is reserved by this host, so that the loader has
// to place it elsewhere and apply every base relocation. error() says what
// failed; relocated() whether the DLL landed away from its preferred base.
class RelocatedDll {
public:
    explicit RelocatedDll(const std::string& path);
    ~RelocatedDll();
    RelocatedDll(const RelocatedDll&) = delete;
    RelocatedDll& operator=(const RelocatedDll&) = delete;

    HMODULE module() const { return module_; }
    const std::string& error() const { return error_; }
    uintptr_t preferredBase() const { return preferred_; }
    size_t imageSize() const { return imageSize_; }
    bool relocated() const { return module_ != nullptr && reinterpret_cast<uintptr_t>(module_) != preferred_; }
    // Whether p points into the loaded image.
    bool Contains(const void* p) const;
    // The address of an export, or null.
    void* Export(const char* name) const;
    // The names of every export, from the image's export directory.
    std::vector<std::string> ExportNames() const;
    // Points the image's import of dll!name at `replacement` (its import
    // address table, as tools that watch a DLL's heap do) and returns the
    // address it held; null when the image does not import it by name.
    void* PatchImport(const char* dll, const char* name, void* replacement);

private:
    HMODULE module_ = nullptr;
    void* blocker_ = nullptr;
    uintptr_t preferred_ = 0;
    size_t imageSize_ = 0;
    std::string error_;
};

// Runs fn on a new thread whose stack is `stackBytes` (reserved, as the
// host's own threads have it) and waits for it. False when the thread
// could not be made.
bool RunOnThread(size_t stackBytes, const std::function<void()>& fn);

// Runs every job on a thread of its own, all released at the same moment,
// and waits for them all. False when a thread could not be made (the jobs
// then do not run).
bool RunTogether(const std::vector<std::function<void()>>& jobs, size_t stackBytes = 0);

// From now on an exception that nothing handles (an access violation, a
// stack overflow, an illegal instruction) prints one line with its address,
// relative to the DLL's image when it lies there, and ends the process with
// the exception's code as its status.
void ReportFaultsIn(const RelocatedDll& dll, const char* name);

// The memory this process has committed, in bytes, region by region as
// VirtualQuery sees them (Wine's GlobalMemoryStatusEx does not follow
// allocations).
uint64_t CommittedBytes();

// Milliseconds per call of `one` (called once first to warm up): the
// median of five runs of `calls` calls each.
double MedianMilliseconds(int calls, const std::function<void()>& one);

// The stand-in hosts' command line. "--time DLL [FRAMES]" sets dllPath and
// returns timeFrames(FRAMES, default 200); otherwise the tests run, with the
// DLL's path the one argument left after GoogleTest's flags.
int HostMain(int argc, char** argv, std::string& dllPath, int (*timeFrames)(int frames));

// UTF-16 of text in a code page (UTF-8 unless given).
std::wstring Widen(const std::string& text, unsigned codePage = CP_UTF8);

}  // namespace trelvane::wine
