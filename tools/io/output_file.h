// An output file that no reader sees half-written: written as a new file in
// the folder of its name, with no name of its own where the file system allows
// (so that nothing is left behind even if the tool is killed), and put in
// place only when the run is over. A complete file goes onto its name, which
// it replaces only when asked to; an incomplete one goes onto its name when
// nothing is there, else beside it as NAME.partial.EXT. Devices and FIFOs are
// written directly, as they are.
#pragma once

#include <string>

namespace trelvane::cli {

class OutputFile {
public:
    // overwrite: an existing file at `path` may be replaced by a complete one.
    OutputFile(std::string path, bool overwrite);
    // A file that was not put in place is removed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens what is written into; 0 or an errno (EISDIR for a folder).
    int Create();
    int fd() const { return fd_; }
    // Written directly: a device or a FIFO, which is never replaced.
    bool direct() const { return direct_; }
    const std::string& path() const { return path_; }

    struct Placement {
        int error = 0;      // errno of a failed flush to disk or rename
        std::string name;   // where the file now is
        bool beside = false;  // not at the path: beside it, under `name`
    };
    // Flushes the file to disk, closes it and puts it in place; on an error
    // the file is removed. `complete`: the run wrote everything.
    Placement Place(bool complete);
    // Closes and removes the file (nothing of it stays).
    void Discard();

private:
    // The file under `name`, failing with EEXIST when something is there.
    int LinkAs(const std::string& name);
    // The file under `name`, replacing what is there.
    int ReplaceOnto(const std::string& name);
    int CloseFd();

    std::string path_;
    bool overwrite_;
    std::string target_;  // path_ with its symbolic links followed
    std::string temp_;    // the file's own name, when it has one
    bool unnamed_ = false;  // a file with no name yet (O_TMPFILE)
    int fd_ = -1;
    bool direct_ = false;
};

// "restored.partial.mkv" for "restored.mkv", "out.partial" for "out";
// attempt n > 1 adds "-n" ("restored.partial-2.mkv").
std::string BesideName(const std::string& path, const std::string& infix, int attempt);

}  // namespace trelvane::cli
