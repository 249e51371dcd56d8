// Where the filtered frames go: standard output, or a file (an OutputFile,
// written unseen and put in place at the end) that is created only when the
// first frame is ready to be written, or when the input has ended cleanly
// without one. So a run that fails before its first frame writes nothing.
//
// The output knows where its last complete frame ends; after a failure a
// regular file is cut back there, so it never ends inside a frame.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "io/output_file.h"

namespace trelvane::cli {

class FrameOutput {
public:
    // path "-": the descriptor fd, which stays open; otherwise the file at
    // path (replaced by a complete output only with overwrite), and fd is
    // unused.
    FrameOutput(std::string path, int fd, bool overwrite = false);
    ~FrameOutput();
    FrameOutput(const FrameOutput&) = delete;
    FrameOutput& operator=(const FrameOutput&) = delete;

    // Bytes written once, at the start of the output (the y4m stream header).
    void SetPrologue(std::string bytes) { prologue_ = std::move(bytes); }

    // Opens the file if that has not been done and writes the prologue.
    // Returns 0 or an errno; openFailed() tells the two failures apart.
    int Open();
    bool openFailed() const { return openFailed_; }
    const std::string& path() const { return path_; }

    // Writes part of a frame, opening the output first if need be; 0 or an
    // errno. EndFrame marks the end of a complete frame.
    int Write(const void* data, size_t bytes);
    void EndFrame() { complete_ = written_; }

    // After a failure: cuts a regular file back to its last complete frame.
    // True when the output is a regular file that now ends there.
    bool CutBack();

    // Puts a file in place (see OutputFile::Place); a file with no complete
    // frame after a failure is removed instead (name empty). Standard output
    // is left as it is.
    OutputFile::Placement Finish(bool complete);

    // Closes the output; a file not put in place by Finish is removed.
    // 0 or the errno of a failed close.
    int Close();

private:
    std::string path_;
    std::optional<OutputFile> file_;
    std::string prologue_;
    int fd_ = -1;
    bool owned_ = false;     // fd_ was opened here
    bool opened_ = false;
    bool openFailed_ = false;
    bool regular_ = false;   // a regular file, which can be cut back
    off_t base_ = 0;         // where the output starts in the file
    int64_t written_ = 0;    // bytes written
    int64_t complete_ = 0;   // bytes up to the end of the last complete frame
};

}  // namespace trelvane::cli
