// The output file: written unseen beside its name, put in place when finished.
#include "io/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

namespace trelvane::cli {

namespace {

// A name no file in the folder has yet: ".NAME.trelvane-XXXXXXXX".
std::string HiddenName(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    const unsigned n = seed ^ (static_cast<unsigned>(::getpid()) << 12) ^ (counter++ * 2654435761u);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", n);
    std::string name = ".";
    name += target.filename().string();
    name += ".trelvane-";
    name += suffix;
    return (target.parent_path() / name).string();
}

// The folder a file at `target` is created in.
std::string FolderOf(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

}  // namespace

std::string BesideName(const std::string& path, const std::string& infix, int attempt) {
    const std::filesystem::path p(path);
    std::string name = p.stem().string();
    name += '.';
    name += infix;
    if (attempt > 1) {
        name += '-';
        name += std::to_string(attempt);
    }
    name += p.extension().string();
    std::filesystem::path beside = p;
    beside.replace_filename(name);
    return beside.string();
}

OutputFile::OutputFile(std::string path, bool overwrite) : path_(std::move(path)), overwrite_(overwrite) {}

OutputFile::~OutputFile() { Discard(); }

int OutputFile::Create() {
    struct stat st{};
    if (::stat(path_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return EISDIR;
        if (!S_ISREG(st.st_mode)) {
            // A device or a FIFO: written as it is, as any program would.
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
            direct_ = fd_ >= 0;
            return fd_ >= 0 ? 0 : errno;
        }
    }
    // The new file goes where a symbolic link at the path points.
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::weakly_canonical(path_, ec);
    target_ = ec ? path_ : target.string();
    const std::string folder = FolderOf(target_);
    // A file without a name, linked in when finished, if the file system
    // (and /proc, through which it is linked) allows.
    if (::access("/proc/self/fd", X_OK) == 0) {
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        unnamed_ = fd_ >= 0;
        if (unnamed_) return 0;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    }
    for (int tries = 0; tries < 100; ++tries) {
        temp_ = HiddenName(target_);
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) return 0;
        if (errno != EEXIST) break;
    }
    const int e = errno;
    temp_.clear();
    return e;
}

int OutputFile::LinkAs(const std::string& name) {
    if (unnamed_) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    }
    if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
        temp_.clear();
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without renameat2's flags: a hard link cannot replace
    // anything either.
    if (::link(temp_.c_str(), name.c_str()) != 0) return errno;
    ::unlink(temp_.c_str());
    temp_.clear();
    return 0;
}

int OutputFile::ReplaceOnto(const std::string& name) {
    if (unnamed_) {
        // A name first, then the rename that swaps it in at once.
        int e = EEXIST;
        std::string hidden;
        for (int tries = 0; tries < 100 && e == EEXIST; ++tries) {
            hidden = HiddenName(name);
            e = LinkAs(hidden);
        }
        if (e != 0) return e;
        unnamed_ = false;
        temp_ = hidden;
    }
    if (::rename(temp_.c_str(), name.c_str()) != 0) return errno;
    temp_.clear();
    return 0;
}

int OutputFile::CloseFd() {
    if (fd_ < 0) return 0;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
}

OutputFile::Placement OutputFile::Place(bool complete) {
    Placement placed;
    placed.name = path_;
    if (fd_ < 0) return placed;
    if (direct_) {
        placed.error = CloseFd();
        return placed;
    }
    // Written through to the disk before it takes the name, so that no
    // crash can leave a name on a file without its contents.
    if (::fsync(fd_) != 0) {
        placed.error = errno;
        Discard();
        return placed;
    }
    if (complete && overwrite_) {
        placed.error = ReplaceOnto(target_);
    } else {
        placed.error = LinkAs(target_);
        // Something is at the path: a partial result, or a name taken while
        // the run went on, stays beside it.
        for (int attempt = 1; placed.error == EEXIST && attempt < 1000; ++attempt) {
            placed.name = BesideName(path_, complete ? "new" : "partial", attempt);
            placed.beside = true;
            placed.error = LinkAs(placed.name);
        }
    }
    if (placed.error != 0) {
        Discard();
        return placed;
    }
    // The file now has its name; an unnamed one's descriptor is all that is
    // left to close.
    if (const int e = CloseFd(); e != 0) placed.error = e;
    return placed;
}

void OutputFile::Discard() {
    CloseFd();
    unnamed_ = false;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

}  // namespace trelvane::cli
